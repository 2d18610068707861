#include "bluetooth_hal/extensions/cs/bluetooth_channel_sounding_handler.h"

#include <cstdio>
#include <string>

#include "android/binder_auto_utils.h"
#include "bluetooth_hal/config/cs_config_loader.h"
#include "bluetooth_hal/extensions/cs/bluetooth_channel_sounding_session.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::extensions::cs {
namespace {

constexpr char kTag[] = "bluetooth_hal.extensions.cs";
constexpr char kCalibrationProperty[] = "persist.vendor.bluetooth.cs_calibration_enabled";

using hci::HalPacket;
using util::Log;
using util::LogSeverity;

void Info(const std::string& text) { Log(LogSeverity::kInfo, kTag, text); }

uint16_t Le16(const HalPacket& packet, size_t index) {
  return static_cast<uint16_t>(packet[index] | (packet[index + 1] << 8));
}

}  // namespace

std::shared_ptr<BluetoothChannelSoundingHandler> BluetoothChannelSoundingHandler::Create() {
  auto handler = hci::HciRouterClient::Create<BluetoothChannelSoundingHandler>();
  handler->RegisterMonitors();
  return handler;
}

BluetoothChannelSoundingHandler::BluetoothChannelSoundingHandler()
    : subevent_result_monitor_(hci::HciMonitorType::kEvent, kLeMetaEvent,
                               hci::PacketDirection::kControllerToHost),
      procedure_enable_monitor_(hci::HciMonitorType::kEvent, kLeMetaEvent,
                                hci::PacketDirection::kControllerToHost) {
  subevent_result_monitor_.MonitorOffsetAsValue(3, kLeCsSubeventResult);
  procedure_enable_monitor_.MonitorOffsetAsValue(3, kLeCsProcedureEnableComplete);
  sessions_.max_load_factor(1.0);
}

BluetoothChannelSoundingHandler::~BluetoothChannelSoundingHandler() {
  UnregisterMonitor(subevent_result_monitor_);
  UnregisterMonitor(procedure_enable_monitor_);
}

void BluetoothChannelSoundingHandler::RegisterMonitors() {
  RegisterMonitor(subevent_result_monitor_, hci::MonitorMode::kMonitor);
  RegisterMonitor(procedure_enable_monitor_, hci::MonitorMode::kMonitor);
}

bool BluetoothChannelSoundingHandler::GetVendorSpecificData(VendorSpecificList* out) {
  const std::vector<HalPacket> commands =
      config::CsConfigLoader::GetLoader().GetCsCalibrationCommands();
  if (commands.empty()) {
    Log(LogSeverity::kWarning, kTag, "GetVendorSpecificData: No calibration commands are found.");
  }
  Info("GetVendorSpecificData: Send calibration commands.");
  if (util::AndroidBaseWrapper::GetWrapper().GetBoolProperty(kCalibrationProperty, true)) {
    for (const HalPacket& command : commands) SendCommand(command);
  }
  *out = std::vector<std::optional<VendorSpecificData>>{};
  std::lock_guard lock(mutex_);
  if (local_capability_.size() >= 4) {
    constexpr uint32_t kMask = 0xFFFFFFFF;
    uint8_t capability[4];
    for (int i = 0; i < 4; ++i) {
      const auto mask_byte = static_cast<uint8_t>(kMask >> (8 * i));
      Info("GetVendorSpecificData: mask_byte " + std::to_string(i) + " " +
           std::to_string(mask_byte));
      capability[i] = static_cast<uint8_t>(local_capability_[static_cast<size_t>(i)] & mask_byte);
    }
    (*out)->push_back(MakeCapabilityData(kCapabilityOffer, capability));
    (*out)->push_back(MakeCommandData({0}));
  } else {
    Info("GetVendorSpecificData: Didn't get the current value. Return default value.");
  }
  return true;
}

bool BluetoothChannelSoundingHandler::GetSupportedSessionTypes(
    std::optional<std::vector<int32_t>>* out) {
  *out = std::vector<int32_t>{0};
  return true;
}

bool BluetoothChannelSoundingHandler::GetMaxSupportedCsSecurityLevel(int32_t* out) {
  *out = 1;
  return true;
}

bool BluetoothChannelSoundingHandler::OpenSession(
    const BluetoothChannelSoundingParameters& parameters,
    const std::shared_ptr<IBluetoothChannelSoundingSessionCallback>& callback,
    std::shared_ptr<IBluetoothChannelSoundingSession>* out) {
  const VendorSpecificList& list = parameters.vendorSpecificData;
  if (list) {
    for (const auto& entry : *list) {
      if (!entry) continue;
      Info("vendorSpecificData uuid:" + ToHex(entry->characteristicUuid) +
           ", data:" + ToHex(entry->opaqueValue));
    }
  }
  if (IsUuidMatched(list) && (*list)[0]->opaqueValue[0] == kCapabilityReply) {
    HandleVendorSpecificReply(static_cast<uint32_t>(parameters.aclHandle), list, callback);
    return true;
  }
  auto session = ndk::SharedRefBase::make<BluetoothChannelSoundingSessionV1>(callback, 0);
  if (!session) return false;
  session->HandleVendorSpecificData(list);
  SessionTracker tracker{parameters, list};
  if (session->ShouldEnableFakeNotification()) {
    Info("OpenSession: Enable fake notification.");
    tracker.fake_notification = true;
  }
  const auto handle = static_cast<uint16_t>(parameters.aclHandle);
  {
    std::lock_guard lock(mutex_);
    sessions_.insert_or_assign(handle, std::move(tracker));
  }
  if (session->ShouldEnableMode0ChannelMap()) {
    Info("OpenSession: Enable mode 0 channel map.");
    SendCommand(BuildEnableMode0ChannelMapCommand(handle, kCommandEnable));
  }
  *out = session;
  callback->onOpened(0);
  return true;
}

void BluetoothChannelSoundingHandler::HandleVendorSpecificReply(
    uint32_t connection_handle, const VendorSpecificList& list,
    const std::shared_ptr<IBluetoothChannelSoundingSessionCallback>& callback) {
  char handle_text[8];
  std::snprintf(handle_text, sizeof(handle_text), "%04x", connection_handle & 0xFFFF);
  Info(std::string("HandleVendorSpecificReply: connection_handle: 0x") + handle_text);
  const auto handle = static_cast<uint16_t>(connection_handle);
  auto fail = [&](const std::string& text) {
    Log(LogSeverity::kError, kTag, "HandleVendorSpecificReply: " + text);
    callback->onOpenFailed(0);
  };
  if (!list) return;
  for (const auto& entry : *list) {
    // An absent entry is skipped, never read.
    if (!entry || !HasUuid(*entry, kUuidSpecialRangingSettingCommand)) continue;
    Info("HandleVendorSpecificReply: Found command uuid for ranging setting.");
    const std::vector<uint8_t>& data = entry->opaqueValue;
    uint32_t event_mask_value = 0;
    uint8_t mode0 = 0;
    bool seven_bytes = false;
    if (data.size() == 7) {
      seven_bytes = true;
      event_mask_value = (static_cast<uint32_t>(data[2]) << 24) |
                         (static_cast<uint32_t>(data[3]) << 16) |
                         (static_cast<uint32_t>(data[4]) << 8) | data[5];
      mode0 = data[6];
    } else if (data.size() == 4) {
      event_mask_value = data[2];
      mode0 = data[3];
    } else {
      return fail("Wrong length of the data format.");
    }
    if (data[0] != 1) return fail("Invalid data.");
    bool inline_pct_enabled = false;
    switch (data[1]) {
      case kCommandDisable:
        Info("HandleVendorSpecificReply: Send DisableInlinePctCommand.");
        SendCommand(BuildEnableInlinePctCommand(0));
        break;
      case kCommandEnable:
        Info("HandleVendorSpecificReply: Send EnableInlinePctCommand.");
        SendCommand(BuildEnableInlinePctCommand(1));
        inline_pct_enabled = true;
        break;
      case kCommandUnchanged:
        break;
      default:
        return fail("Invalid command value: " + std::to_string(data[1]));
    }
    if (event_mask_value != kCommandUnchanged) {
      uint32_t mask = event_mask_value;
      if (!seven_bytes) {
        if (event_mask_value == kCommandDisable) {
          Info("HandleVendorSpecificReply: Send DisableEventMaskForConnectionCommand.");
          mask = 0;
        } else if (event_mask_value == kCommandEnable) {
          Info("HandleVendorSpecificReply: Send EnableEventMaskForConnectionCommand.");
          mask = kEventMaskAll;
        } else {
          return fail("Invalid command value: " + std::to_string(event_mask_value));
        }
      }
      const HalPacket command = BuildSetEventMaskForConnectionCommand(handle, mask);
      if (inline_pct_enabled) {
        Info(
            "HandleVendorSpecificReply: Send SetEventMaskForConnectionCommand: Subevent Result "
            "event(" +
            std::to_string(event_mask_value & 1) + "), Subevent Result Continue event(" +
            std::to_string((event_mask_value >> 1) & 1) + "), Procedure Enable Complete event(" +
            std::to_string((event_mask_value >> 2) & 1) + ")");
        SendCommand(command);
      }
    }
    switch (mode0) {
      case kCommandEnable:
        Info("HandleVendorSpecificReply: Send EnableMode0ChannelMapCommand.");
        SendCommand(BuildEnableMode0ChannelMapCommand(handle, 1));
        break;
      case kCommandDisable:
        Info("HandleVendorSpecificReply: Send DisableMode0ChannelMapCommand.");
        SendCommand(BuildEnableMode0ChannelMapCommand(handle, 0));
        break;
      case kCommandUnchanged:
        break;
      default:
        return fail("Invalid command value: " + std::to_string(mode0));
    }
  }
}

void BluetoothChannelSoundingHandler::OnCommandCallback(const HalPacket& packet) {
  const bool complete = packet.size() > 6 && packet[0] == 0x04 && packet[1] == 0x0E;
  const bool status = packet.size() > 3 && packet[0] == 0x04 && packet[1] == 0x0F;
  const bool success = (complete && packet[6] == 0) || (status && packet[3] == 0);
  const std::string text = "OnCommandCallback: Recv VSE <" + packet.ToString(16) + "> ";
  if (!success) {
    Log(LogSeverity::kWarning, kTag, text + "[Failed]");
    return;
  }
  Info(text + "[Success]");
  uint16_t opcode = 0;
  if (complete) opcode = Le16(packet, 4);
  if (status && packet.size() > 6) opcode = Le16(packet, 5);
  if (opcode != kCsVendorOpcode || packet.size() <= 7 || packet[7] != kSubOpReadLocalCapability) {
    return;
  }
  if (packet.size() > 11) {
    std::lock_guard lock(mutex_);
    local_capability_.assign(packet.begin() + 8, packet.begin() + 12);
  } else {
    Log(LogSeverity::kWarning, kTag, "OnCommandCallback: Invalid event size.");
  }
}

void BluetoothChannelSoundingHandler::OnMonitorPacketCallback(hci::MonitorMode /*mode*/,
                                                              const HalPacket& packet) {
  if (packet.size() <= 3 || packet[0] != 0x04 || packet[1] != kLeMetaEvent) return;
  if (packet[3] == kLeCsProcedureEnableComplete) {
    if (packet.size() < 7) return;
    const uint16_t handle = Le16(packet, 5);
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(handle);
    if (found != sessions_.end() && found->second.fake_notification) {
      found->second.last_procedure_counter = 0xFFFF;
    }
  } else if (packet[3] == kLeCsSubeventResult) {
    HandleCsSubevent(packet);
  }
}

void BluetoothChannelSoundingHandler::HandleCsSubevent(const HalPacket& packet) {
  if (packet.size() < 11) return;
  const uint16_t handle = Le16(packet, 4);
  const uint16_t counter = Le16(packet, 9);
  HalPacket notification;
  {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(handle);
    if (found == sessions_.end() || !found->second.fake_notification) return;
    if (found->second.last_procedure_counter == counter) {
      Log(LogSeverity::kDebug, kTag,
          "HandleCsSubevent: Skip duplicate fake notification, procedure_counter: " +
              std::to_string(counter));
      return;
    }
    Log(LogSeverity::kDebug, kTag,
        "HandleCsSubevent: Send fake notification, connection_handle:" + std::to_string(handle) +
            ", procedure_counter:" + std::to_string(counter));
    found->second.last_procedure_counter = counter;
    notification = BuildRasNotification(found->second.parameters, counter);
  }
  hci::HciRouter::GetRouter().SendPacketToStack(notification);
}

void BluetoothChannelSoundingHandler::OnBluetoothEnabled() {
  SendCommand(BuildReadLocalCapabilityCommand());
}

void BluetoothChannelSoundingHandler::OnBluetoothDisabled() {
  std::lock_guard lock(mutex_);
  local_capability_.clear();
}

}  // namespace bluetooth_hal::extensions::cs
