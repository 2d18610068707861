#include "bluetooth_hal/watch/extensions/sar_handler.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::zandrel::watch::extensions::sar {
namespace {

constexpr char kTag[] = "bluetooth_hal.extensions.sar";

void Log(bluetooth_hal::util::LogSeverity severity, const std::string& text) {
  bluetooth_hal::util::Log(severity, kTag, text);
}
using Severity = bluetooth_hal::util::LogSeverity;

std::string CapsText(uint8_t br, uint8_t edr, uint8_t ble) {
  char text[48];
  std::snprintf(text, sizeof(text), "<br=%d, edr=%d, ble=%d>", br, edr, ble);
  return text;
}

// The C library's decimal conversion, kept to 8 bits.
uint8_t Byte(const std::string& field) { return static_cast<uint8_t>(std::atoi(field.c_str())); }

}  // namespace

std::vector<std::string> SplitString(const std::string& text, char delimiter) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find(delimiter, start);
    if (end == std::string::npos) {
      fields.push_back(text.substr(start));
      break;
    }
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

BluetoothSarHandler::BluetoothSarHandler() { Register(); }

BluetoothSarHandler::~BluetoothSarHandler() { Unregister(); }

uint8_t BluetoothSarHandler::ScopeCap(int8_t cap, bool high_resolution) {
  uint8_t value;
  if (cap < 0) {
    Log(Severity::kWarning, "ScopeCap: cap " + std::to_string(cap) + " is negative, set to 0");
    value = 0;
  } else if (cap > kMaxCap) {
    Log(Severity::kWarning,
        "ScopeCap: cap " + std::to_string(cap) + " is greater than 80, set to 80");
    value = kMaxCap;
  } else {
    value = static_cast<uint8_t>(cap);
  }
  return high_resolution ? value : static_cast<uint8_t>(value / 4);
}

hci::HalPacket BluetoothSarHandler::BuildCommand(const TechCaps& chain0, const TechCaps& chain1,
                                                 const std::array<uint8_t, 6>& beamforming,
                                                 bool high_resolution) {
  std::vector<uint8_t> packet{0x01, kSarOpcode & 0xFF, kSarOpcode >> 8, 0x0F, 0x01, 0x02, 0x00};
  packet.reserve(19);
  const auto add = [&](uint8_t cap) {
    packet.push_back(ScopeCap(static_cast<int8_t>(cap), high_resolution));
  };
  for (uint8_t cap : chain0) add(cap);
  for (uint8_t cap : chain1) add(cap);
  for (uint8_t cap : beamforming) add(cap);
  return hci::HalPacket(std::move(packet));
}

bool BluetoothSarHandler::SetBluetoothTechBasedTxPowerCap(int8_t br, int8_t edr, int8_t ble) {
  return SendCaps(
      TechCaps{static_cast<uint8_t>(br), static_cast<uint8_t>(edr), static_cast<uint8_t>(ble)});
}

bool BluetoothSarHandler::SendCaps(const TechCaps& caps) {
  const std::string text = CapsText(caps[0], caps[1], caps[2]);
  if (!IsBluetoothEnabled()) {
    Log(Severity::kError,
        "SetBluetoothTechBasedTxPowerCap: BT off, unable to set power cap " + text);
    return false;
  }
  Log(Severity::kInfo, "SetBluetoothTechBasedTxPowerCap: Setting power cap " + text);
  bool high_resolution;
  {
    std::lock_guard lock(mutex_);
    high_resolution = high_resolution_;
  }
  const hci::HalPacket packet = BuildCommand(
      caps, caps, {caps[0], caps[1], caps[2], caps[0], caps[1], caps[2]}, high_resolution);
  if (!SendCommand(packet)) {
    Log(Severity::kError, "SetBluetoothTechBasedTxPowerCap: Failed to send HCI command.");
    return false;
  }
  return true;
}

bool BluetoothSarHandler::SetBluetoothAreaCode(int32_t area_code) {
  if (!IsBluetoothEnabled()) {
    Log(Severity::kError,
        "SetBluetoothAreaCode: BT off, unable to set area code " + std::to_string(area_code));
    return false;
  }
  std::optional<TechCaps> caps;
  {
    std::lock_guard lock(mutex_);
    if (area_code == 0) {
      Log(Severity::kInfo, "SetBluetoothAreaCode: Setting default region power to the BT chip");
      caps = default_power_;
    } else if (!region_table_enabled_) {
      Log(Severity::kError, "SetBluetoothAreaCode: Sar Table is not enabled");
      return false;
    } else if (auto entry = region_table_.find(area_code); entry != region_table_.end()) {
      caps = entry->second;
    } else {
      Log(Severity::kError, "SetBluetoothAreaCode: Area code not found");
      return false;
    }
  }
  return SendCaps(*caps);
}

void BluetoothSarHandler::InitializeWithConfigAndProperty() {
  bluetooth_hal::util::AndroidBaseWrapper& properties =
      bluetooth_hal::util::AndroidBaseWrapper::GetWrapper();
  std::lock_guard lock(mutex_);
  high_resolution_ = config::HalConfigLoader::GetLoader().IsSarBackoffHighResolutionEnabled();
  region_table_enabled_ = properties.GetBoolProperty(kRegionTableEnabledProperty, false);

  const std::string default_power = properties.GetProperty(kDefaultPowerProperty, "");
  if (default_power.empty()) {
    Log(Severity::kError,
        "InitializeWithConfigAndProperty: No default region_table in the property");
  } else if (const std::vector<std::string> fields = SplitString(default_power, ',');
             fields.size() == 3) {
    default_power_ = {Byte(fields[0]), Byte(fields[1]), Byte(fields[2])};
  } else {
    Log(Severity::kError,
        "BuildDefaultPowerFromProperty: the size of default Max Power is not correct");
  }

  const std::string table = properties.GetProperty(kRegionTableProperty, "");
  if (table.empty()) {
    Log(Severity::kError, "InitializeWithConfigAndProperty: No region table in the property");
    return;
  }
  const std::vector<std::string> fields = SplitString(table, ',');
  if (fields.empty() || fields.size() % 4 != 0) {
    Log(Severity::kError,
        "BuildCountryCodeTableFromProperty: the size of the region table is not correct");
    return;
  }
  region_table_.clear();
  for (size_t i = 0; i < fields.size(); i += 4) {
    region_table_[std::atoi(fields[i].c_str())] = {Byte(fields[i + 1]), Byte(fields[i + 2]),
                                                   Byte(fields[i + 3])};
  }
  Log(Severity::kInfo, "BuildCountryCodeTableFromProperty: SAR power table size " +
                           std::to_string(region_table_.size()));
}

void BluetoothSarHandler::OnBluetoothEnabled() {
  Log(Severity::kDebug, "OnBluetoothEnabled");
  InitializeWithConfigAndProperty();
  if (!SetBluetoothAreaCode(0)) {
    Log(Severity::kError, "OnBluetoothEnabled: SAR Handler failed to set default power");
  }
}

void BluetoothSarHandler::OnCommandCallback(const hci::HalPacket& event) {
  const uint8_t status = event.GetCommandCompleteEventResult();
  char hex[4];
  std::snprintf(hex, sizeof(hex), "%x", status);
  Log(status == 0 ? Severity::kInfo : Severity::kWarning,
      "OnCommandCallback: Recv VSE <" + event.ToString() + "> " +
          (status == 0 ? "succeed" : "failed") + ". Status: 0x" + hex);
}

}  // namespace bluetooth_hal::zandrel::watch::extensions::sar
