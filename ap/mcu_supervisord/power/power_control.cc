#include "mcu_supervisord/power/power_control.h"

#include <android/binder_manager.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "android-base/properties.h"
#include "mcu_supervisord/base/file_utils.h"
#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/base/process_utils.h"
#include "mcu_supervisord/sync/vud_reg_set.h"
#include "pw_chrono_stl/time_source.h"
#include "pw_protobuf/encoder.h"
#include "pw_protobuf/stream_decoder.h"
#include "pw_rpc/channel.h"

namespace mcu_supervisord {
namespace {

using namespace std::chrono_literals;
using ::aidl::android::hardware::health::BatteryStatus;
using ::aidl::android::hardware::health::HealthInfo;
using ::aidl::android::hardware::health::IHealth;

constexpr int kDeepSleepAttempts = 10;
constexpr size_t kHealthAttempts = 20;
constexpr size_t kChargerWriteAttempts = 5;
constexpr uint32_t kWakeLockService =
    pw::rpc::internal::Hash("vek.services.wake_lock.WakeLockService");

const char* EventName(const Json::Value& json, bool* has_name) {
  *has_name = json.isObject() && json.isMember("name");
  if (!*has_name) {
    SUP_LOG(WARN, "Ignoring MCU event without a 'name' field");
    return "";
  }
  return json["name"].isString() ? json["name"].asCString() : "(null)";
}

}  // namespace

DeepSleepController::WakeLockCaller DeepSleepController::PoolWakeLockCaller(DataLinkPool& pool) {
  return [&pool](pw::ConstByteSpan request) -> std::optional<UnaryAnswer> {
    std::unique_ptr<ScopedConnection> connection =
        ScopedConnection::Create(pool, "WakeLockRpc", 7s, kFirmwareRpcChannel, 750);
    if (connection == nullptr) return std::nullopt;
    return CallUnary(connection->client(), connection->channel(), kWakeLockService, "WakeLockSet",
                     request, 5s);
  };
}

DeepSleepController::DeepSleepController(WakeLockCaller call, std::function<void(int)> exit)
    : call_(std::move(call)),
      exit_(exit ? std::move(exit) : [](int status) { ExitProcess(status); }) {}

DeepSleepController::~DeepSleepController() {
  if (thread_.has_value() && thread_->joinable()) thread_->detach();
}

bool DeepSleepController::setDeepSleepRpc(bool enable) {
  std::byte buffer[8];
  pw::protobuf::MemoryEncoder encoder(buffer);
  encoder.WriteUint32(1, enable ? 0 : 1);
  std::optional<UnaryAnswer> answer = call_(pw::ConstByteSpan(buffer, encoder.size()));
  if (!answer.has_value()) {
    SUP_LOG(ERROR, "Failed to open data link connection for WakeLockRpc");
    return false;
  }
  if (answer->status.IsDeadlineExceeded()) {
    SUP_LOG(ERROR, "Timed out on WakeLockSet RPC");
    return false;
  }
  if (!answer->status.ok()) {
    SUP_LOG(WARN, "Failed WakeLockSet RPC: %s", answer->status.str());
    return false;
  }
  uint32_t result = 0;
  pw::protobuf::StreamDecoder decoder(answer->payload);
  while (decoder.Next().ok()) {
    if (decoder.FieldNumber().value_or(0) == 1) result = decoder.ReadUint32().value_or(1);
  }
  if (result != 0) {
    SUP_LOG(ERROR, "Received WakeLockSet RPC FAILURE");
    return false;
  }
  return true;
}

bool DeepSleepController::setDeepSleepPellak(bool enable) {
  return WriteStringToExistingFile(enable ? "0" : "1", kPellakWakeLockNode, false);
}

bool DeepSleepController::SetOnce(bool enable) {
  SUP_LOG(INFO, "%s MCU deep sleep", enable ? "Enabling" : "Disabling");
  if (setDeepSleepRpc(enable)) return true;
  SUP_LOG(INFO, "Falling back to pellak Deep Sleep Controller");
  return setDeepSleepPellak(enable);
}

void DeepSleepController::configureDeepSleepInBackground() {
  configuring_ = true;
  if (thread_.has_value() && thread_->joinable()) thread_->detach();
  thread_.emplace([this] {
    const bool enabled = android::base::GetBoolProperty(kDeepSleepProperty, true);
    auto delay = std::chrono::seconds(1);
    for (int attempt = 0; attempt < kDeepSleepAttempts; ++attempt) {
      if (SetOnce(enabled)) {
        configuring_ = false;
        SUP_LOG(INFO, "Successfully configured deep sleep.");
        return;
      }
      pw::chrono::stl::SleepFor(delay);
      delay = std::min<std::chrono::seconds>(delay * 2, 5s);
    }
    SUP_LOG(ERROR, "Failed to configure deep sleep. Giving up after %d retries.",
            kDeepSleepAttempts);
    exit_(-1);
  });
}

void DeepSleepController::JoinForTest() {
  if (thread_.has_value() && thread_->joinable()) thread_->join();
}

void DeepSleepController::handle(const std::string&, const Json::Value& json) {
  if (configuring_) return;
  bool has_name = false;
  const std::string name = EventName(json, &has_name);
  if (!has_name || name != "PostSchedulerInit") return;
  const bool enabled = android::base::GetBoolProperty(kDeepSleepProperty, true);
  if (!SetOnce(enabled)) SUP_LOG(ERROR, "Failed to configure deep sleep");
}

class ChargerMonitor::HealthInfoCallback final
    : public ::aidl::android::hardware::health::BnHealthInfoCallback {
 public:
  explicit HealthInfoCallback(ChargerMonitor* monitor) : monitor_(monitor) {}
  ndk::ScopedAStatus healthInfoChanged(const HealthInfo& info) override {
    monitor_->OnHealthInfo(info);
    return ndk::ScopedAStatus::ok();
  }

 private:
  ChargerMonitor* const monitor_;
};

ChargerMonitor::ChargerMonitor(Hooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.get_health) {
    hooks_.get_health = []() -> std::shared_ptr<IHealth> {
      const std::string instance = std::string(IHealth::descriptor) + "/default";
      if (!AServiceManager_isDeclared(instance.c_str())) return nullptr;
      return IHealth::fromBinder(ndk::SpAIBinder(AServiceManager_waitForService(instance.c_str())));
    };
  }
  if (!hooks_.reg_set) hooks_.reg_set = VudRegSet;
  if (!hooks_.exit) hooks_.exit = [](int status) { ExitProcess(status); };
}

ChargerMonitor::~ChargerMonitor() {
  if (thread_.has_value() && thread_->joinable()) {
    stop_ = true;
    posts_.release();
    thread_->join();
  }
}

void ChargerMonitor::Start() {
  thread_.emplace([this] { MonitorThread(); });
}

void ChargerMonitor::MonitorThread() {
  auto delay = std::chrono::seconds(1);
  size_t attempt = 0;
  while (!Setup()) {
    pw::chrono::stl::SleepFor(delay);
    delay = std::min<std::chrono::seconds>(delay * 2, 10s);
    if (++attempt == kHealthAttempts) {
      SUP_LOG(ERROR, "Failed to setup charger monitor after %zu retries. Giving up.",
              kHealthAttempts);
      hooks_.exit(0);
      return;
    }
  }
  while (true) {
    posts_.acquire();
    if (stop_) return;
    SendChargerStatus();
  }
}

bool ChargerMonitor::Setup() {
  health_ = hooks_.get_health();
  if (health_ == nullptr) {
    SUP_LOG(ERROR, "Failed to connect to health service.");
    return false;
  }
  callback_ = ndk::SharedRefBase::make<HealthInfoCallback>(this);
  ndk::ScopedAStatus status = health_->registerCallback(callback_);
  if (!status.isOk()) {
    SUP_LOG(ERROR, "Failed to register health info callback code=%d err=%d msg=\"%s\"",
            status.getExceptionCode(), status.getServiceSpecificError(),
            status.getMessage() != nullptr ? status.getMessage() : "");
    return false;
  }
  death_ = ndk::ScopedAIBinder_DeathRecipient(AIBinder_DeathRecipient_new(
      [](void* cookie) { static_cast<ChargerMonitor*>(cookie)->serviceDied(); }));
  const binder_status_t linked =
      AIBinder_linkToDeath(health_->asBinder().get(), death_.get(), this);
  // A local HAL object cannot die apart from this process.
  if (linked != STATUS_OK && linked != STATUS_INVALID_OPERATION) {
    SUP_LOG(ERROR, "Failed to link to death, status %d", linked);
    return false;
  }
  return true;
}

void ChargerMonitor::serviceDied() {
  SUP_LOG(ERROR, "health service died, exiting");
  hooks_.exit(1);
}

void ChargerMonitor::Post() { posts_.release(); }

void ChargerMonitor::OnHealthInfo(const HealthInfo& info) {
  if (info.batteryStatus == BatteryStatus::UNKNOWN) return;
  if (info.chargerAcOnline || info.chargerUsbOnline || info.chargerWirelessOnline) {
    if (!online_.exchange(true)) {
      SUP_LOG(DEBUG, "Charger %s", "online");
      Post();
    }
    return;
  }
  const bool dock = info.chargerDockOnline;
  if (online_.exchange(dock) != dock) {
    SUP_LOG(DEBUG, "Charger %s", dock ? "online" : "offline");
    Post();
  }
}

void ChargerMonitor::handle(const std::string&, const Json::Value& json) {
  bool has_name = false;
  const std::string name = EventName(json, &has_name);
  if (has_name && name == "PostSchedulerInit") Post();
}

void ChargerMonitor::SendChargerStatus() {
  const bool online = online_;
  SUP_LOG(DEBUG, "Sending charger status to MCU: %s", online ? "online" : "offline");
  for (size_t attempt = 0; attempt < kChargerWriteAttempts; ++attempt) {
    if (hooks_.reg_set("/settings", "charger_online", online ? "1" : "0")) return;
    SUP_LOG(WARN, "Failed to update /settings/charger_online (try #%zu)", attempt);
    pw::chrono::stl::SleepFor(100ms);
  }
  SUP_LOG(ERROR, "Failed to update /settings/charger_online. Giving up.");
}

}  // namespace mcu_supervisord
