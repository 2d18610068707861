#include "mcu_supervisord/sync/system_property_sync.h"

#include <chrono>

#include "android-base/properties.h"
#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/sync/vud_reg_set.h"
#include "pw_chrono_stl/time_source.h"

namespace mcu_supervisord {
namespace {

using namespace std::chrono_literals;

constexpr char kSettingsPath[] = "/settings";
constexpr auto kRetryDelay = 500ms;

bool SameValue(const settings::Value& a, const settings::Value& b) {
  if (a.which_value != b.which_value) return false;
  if (a.which_value == vek_shared_settings_Value_bool_value_tag) {
    return a.value.bool_value == b.value.bool_value;
  }
  return a.value.int32_value == b.value.int32_value;
}

// The current value of a feature setting, from its properties.
settings::Value CurrentValue(const char* name) {
  using android::base::GetBoolProperty;
  const std::string setting = name;
  if (setting == "DynamicGnssOptOut") {
    return settings::BoolValue(
        GetBoolProperty("vendor.settings_vek_proxy.exercise_tracking_gnss_opt_out", false) ||
        !GetBoolProperty("vendor.settings_vek_proxy.battery_saver_mode_on", false));
  }
  if (setting == "EnableSmartAoD") {
    return settings::BoolValue(
        GetBoolProperty("vendor.settings_vek_proxy.smart_aod_enabled", false));
  }
  if (setting == "EnableSmartTouchLevel") {
    return settings::Int32Value(static_cast<int32_t>(
        android::base::GetIntProperty("vendor.settings_vek_proxy.reduce_false_touch", 1)));
  }
  return settings::BoolValue(GetBoolProperty("vendor.settings_vek_proxy.reduce_false_crown", true));
}

}  // namespace

SystemPropertySync::SystemPropertySync(std::shared_ptr<const VekManifest> manifest,
                                       settings::SettingsClientOpener open, RegSetFunction reg_set)
    : open_(std::move(open)),
      reg_set_(reg_set ? std::move(reg_set) : RegSetFunction(VudRegSet)),
      bool_properties_{
          {"vendor.settings_vek_proxy.bedtime_mode", kSettingsPath, "bedtime_mode", std::nullopt},
          {"vendor.settings_vek_proxy.zen_mode", kSettingsPath, "zen_mode", std::nullopt},
          {"vendor.settings_vek_proxy.theater_mode_on", kSettingsPath, "theater_mode",
           std::nullopt}},
      int_property_{"persist.vendor.settings_vek_proxy.rtt_motion_sensitivity", kSettingsPath,
                    "rtt_motion_sensitivity", std::nullopt},
      vek_settings_{{"DynamicGnssOptOut", 0xb822e2e5u, false, std::nullopt},
                    {"EnableSmartAoD", 0xf4fce86au, false, std::nullopt},
                    {"EnableSmartTouchLevel", 0xba68fdabu, false, std::nullopt},
                    {"EnableSmartRsb", 0xca694687u, false, std::nullopt}} {
  for (VekSetting& setting : vek_settings_) {
    setting.gate_on = manifest != nullptr && manifest->IsFeatureEnabled(setting.gate_id);
  }
}

SystemPropertySync::~SystemPropertySync() {
  // The thread runs for the life of the process.
  std::lock_guard lock(thread_mutex_);
  if (thread_.has_value()) thread_->detach();
}

void SystemPropertySync::Start() {
  std::lock_guard lock(thread_mutex_);
  if (thread_.has_value()) return;
  thread_.emplace([this] { SyncThread(); });
}

void SystemPropertySync::SyncThread() {
  bool retry = false;
  uint32_t serial = 0;
  bool first = true;
  while (true) {
    if (retry) {
      pw::chrono::stl::SleepFor(kRetryDelay);
    } else if (first) {
      serial = android::base::GetPropertySerial();
      first = false;
    } else {
      serial = android::base::WaitForPropertySerialChange(serial);
    }
    retry = !SyncOnce();
  }
}

bool SystemPropertySync::SyncOnce() {
  bool ok = true;
  for (Property<bool>& property : bool_properties_) ok &= SyncBool(property);
  ok &= SyncInt(int_property_);
  ok &= SyncVekSettings();
  return ok;
}

bool SystemPropertySync::SyncBool(Property<bool>& property) {
  const bool value = android::base::GetBoolProperty(property.name, false);
  if (property.written == value) return true;
  const char* text = value ? "1" : "0";
  SUP_LOG(INFO, "Sending system property %s to MCU (value=%s)", property.name.c_str(), text);
  if (!reg_set_(property.path.c_str(), property.key.c_str(), text)) {
    SUP_LOG(ERROR, "Failed to update %s/%s", property.path.c_str(), property.key.c_str());
    return false;
  }
  property.written = value;
  return true;
}

bool SystemPropertySync::SyncInt(Property<int>& property) {
  const int64_t read = android::base::GetIntProperty(property.name, 0);
  if (read <= 0 || read > INT32_MAX) return true;
  const int value = static_cast<int>(read);
  if (property.written == value) return true;
  const std::string text = std::to_string(value);
  SUP_LOG(INFO, "Sending system property %s to MCU (value=%s)", property.name.c_str(),
          text.c_str());
  if (!reg_set_(property.path.c_str(), property.key.c_str(), text.c_str())) {
    SUP_LOG(ERROR, "Failed to update %s/%s", property.path.c_str(), property.key.c_str());
    return false;
  }
  property.written = value;
  return true;
}

bool SystemPropertySync::SyncVekSettings() {
  std::vector<std::pair<VekSetting*, settings::Value>> pending;
  for (VekSetting& setting : vek_settings_) {
    if (!setting.gate_on) continue;
    settings::Value value = CurrentValue(setting.name);
    if (!setting.sent.has_value() || !SameValue(*setting.sent, value)) {
      pending.emplace_back(&setting, value);
    }
  }
  if (pending.empty()) return true;
  std::unique_ptr<settings::SettingsClientInterface> client = open_("SysPropSync");
  if (client == nullptr) {
    SUP_LOG(ERROR, "Failed to open connection to sync VEK settings");
    return false;
  }
  bool ok = true;
  for (auto& [setting, value] : pending) {
    SUP_LOG(INFO, "Sending VEK setting %s to MCU", setting->name);
    pw::Result<uint32_t> answer = client->SetSetting(*settings::MakeSetting(setting->name, value));
    if (!answer.ok()) {
      SUP_LOG(ERROR, "Failed to update %s setting due to RPC error: %s", setting->name,
              answer.status().str());
      ok = false;
    } else if (*answer == settings::kSetSettingNotFound) {
      SUP_LOG(INFO, "Disabling %s setting sync since it doesn't exist", setting->name);
      setting->gate_on = false;
    } else if (*answer == 0) {
      setting->sent = value;
    } else {
      SUP_FATAL("Setting sync failed for %s due to unexpected application error: %zu",
                setting->name, static_cast<size_t>(*answer));
    }
  }
  return ok;
}

}  // namespace mcu_supervisord
