#include "bluetooth_hal/legacy/ranging/bluetooth_channel_sounding.h"

#include <android/binder_interface_utils.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "android-base/properties.h"
#include "android/log.h"
#include "bluetooth_hal/legacy/common/file_utils.h"
#include "cs_calibration.pb.h"
#include "google/protobuf/util/json_util.h"
#include "pathroot/pathroot.h"

namespace android::hardware::bluetooth::ranging::aidl::implementation {
namespace {

constexpr char kTag[] = "veder.aidl.ranging";
constexpr char kCalibrationTag[] = "veder.aidl.ranging.cs.calibration";
constexpr uint16_t kCsOpcode = 0xFF0B;
constexpr uint16_t kCalibrationOpcode = 0xFD4F;
constexpr uint16_t kCalibrationParameterLength = 169;
constexpr size_t kCalibrationBytes = 162;
constexpr uint8_t kCalibrationIds[4] = {0x17, 0x18, 0x21, 0x22};
constexpr size_t kCommandCount = 4;

constexpr std::array<uint8_t, 16> kCapabilityUuid = {
    0x00, 0x00, 0x8F, 0x01, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9C, 0x35, 0xF1};
constexpr std::array<uint8_t, 16> kCommandUuid = {0x00, 0x00, 0x8F, 0x02, 0x00, 0x00, 0x10, 0x00,
                                                  0x80, 0x00, 0x00, 0x80, 0x5F, 0x9C, 0x35, 0xF1};

bool HasUuid(const ranging_aidl::VendorSpecificData& data, const std::array<uint8_t, 16>& uuid) {
  return data.characteristicUuid.size() == uuid.size() &&
         std::equal(uuid.begin(), uuid.end(), data.characteristicUuid.begin());
}

std::string Text(const std::vector<uint8_t>& event) {
  return ::android::hardware::bluetooth::hci::PacketText(event);
}

std::vector<uint8_t> VendorCommand(std::initializer_list<uint8_t> parameters) {
  std::vector<uint8_t> command;
  command.reserve(3 + parameters.size());
  command.push_back(static_cast<uint8_t>(kCsOpcode & 0xFF));
  command.push_back(static_cast<uint8_t>(kCsOpcode >> 8));
  command.push_back(static_cast<uint8_t>(parameters.size()));
  for (uint8_t parameter : parameters) command.push_back(parameter);
  return command;
}

std::vector<uint8_t> buildEnableOneSidePctCommand(uint8_t enable) {
  return VendorCommand({0x02, enable});
}
std::vector<uint8_t> buildSetEventMaskForConnectionCommand(uint16_t handle, uint32_t mask) {
  return VendorCommand({0x03, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8),
                        static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8),
                        static_cast<uint8_t>(mask >> 16), static_cast<uint8_t>(mask >> 24)});
}
std::vector<uint8_t> buildEnableMode0ChannelMapCommand(uint16_t handle, uint8_t enable) {
  return VendorCommand(
      {0x04, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8), enable});
}

// Hands to the flow control, which copies each command to the vendor snoop
// log as it goes out to the controller (a copy here as well would put every
// command in the log twice).
void SendCommand(HciFlowControl* flow, const std::vector<uint8_t>& bytes) {
  flow->Send(HciFlowControl::kCommand, bytes.data(), bytes.size());
}

// The built-in sets A to D. The factory values of the hardware variants are
// not known here: the 162 calibration bytes of each command are
// synthesised (a pattern of the set, the command and the position), so
// that every command is complete and each set tells itself apart.
CalibrationCommands MakeBuiltInSet(uint8_t set) {
  CalibrationCommands commands;
  for (size_t i = 0; i < kCommandCount; ++i) {
    HciDataFormat format;
    format.opcode = kCalibrationOpcode;
    format.parameter_length = kCalibrationParameterLength;
    format.sub_opcode = {0x00, 0x00, kCalibrationIds[i], 0x00, 0x00, 0x00, 0x01};
    for (size_t k = 0; k < kCalibrationBytes; ++k) {
      format.data.push_back(static_cast<uint8_t>((set << 6) ^ (i << 4) ^ k));
    }
    commands[i] = *HciCommand::From(format);
  }
  return commands;
}

std::shared_ptr<BluetoothChannelSounding>& instance() {
  static auto* service = new std::shared_ptr<BluetoothChannelSounding>();
  return *service;
}

}  // namespace

std::optional<HciCommand> HciCommand::From(const HciDataFormat& format) {
  const size_t actual = format.sub_opcode.size() + format.data.size();
  if (format.parameter_length != actual || actual > 0xFF) return std::nullopt;
  HciCommand command;
  command.parameter_length = format.parameter_length;
  command.bytes = {static_cast<uint8_t>(format.opcode & 0xFF),
                   static_cast<uint8_t>(format.opcode >> 8),
                   static_cast<uint8_t>(format.parameter_length)};
  command.bytes.insert(command.bytes.end(), format.sub_opcode.begin(), format.sub_opcode.end());
  command.bytes.insert(command.bytes.end(), format.data.begin(), format.data.end());
  return command;
}

std::optional<CalibrationCommands> BuiltInCalibration(const std::string& product) {
  static const std::map<std::string, uint8_t> kTable = {
      {"dunmere", 0},       {"quorna", 0},     {"ulvane", 1},        {"brisko", 1},
      {"paldor_btwifi", 2}, {"paldor_lte", 2}, {"wostel_btwifi", 3}, {"wostel_lte", 3},
  };
  auto it = kTable.find(product);
  if (it == kTable.end()) return std::nullopt;
  return MakeBuiltInSet(it->second);
}

std::optional<CalibrationCommands> ParseCalibration(const std::string& json,
                                                    const std::string& path) {
  ::android::hardware::bluetooth::config::proto::CsCalibrationCommands message;
  google::protobuf::util::JsonParseOptions options;
  options.ignore_unknown_fields = true;
  const auto status = google::protobuf::util::JsonStringToMessage(
      google::protobuf::StringPiece(json.data(), json.size()), &message, options);
  if (!status.ok()) {
    std::ostringstream line;
    line << "LoadCalibrationPDMs: Failed to parse json file " << path
         << ", error: " << std::string(status.message());
    __android_log_print(ANDROID_LOG_ERROR, kCalibrationTag, "%s", line.str().c_str());
    return std::nullopt;
  }
  if (message.commands_size() != static_cast<int>(kCommandCount)) {
    std::ostringstream line;
    line << "LoadCalibrationPDMs: The content of the json file is wrong. The length of "
            "hci_command is "
         << kCommandCount << ". But got " << message.commands_size();
    __android_log_print(ANDROID_LOG_ERROR, kCalibrationTag, "%s", line.str().c_str());
    return std::nullopt;
  }
  CalibrationCommands commands;
  for (int i = 0; i < message.commands_size(); ++i) {
    const auto& command = message.commands(i);
    HciDataFormat format;
    format.opcode = static_cast<uint16_t>(command.opcode());
    format.parameter_length = static_cast<uint16_t>(command.payload_length());
    for (uint32_t value : command.sub_opcode()) format.sub_opcode.push_back(value & 0xFF);
    for (uint32_t value : command.data()) format.data.push_back(value & 0xFF);
    // A length that is not that of the bytes would make the flow control
    // send a command the controller cannot read, or read past its bytes.
    std::optional<HciCommand> built = HciCommand::From(format);
    if (!built) {
      std::ostringstream line;
      line << "LoadCalibrationPDMs: command " << i << " declares payloadLength "
           << command.payload_length() << " but holds "
           << format.sub_opcode.size() + format.data.size() << " bytes";
      __android_log_print(ANDROID_LOG_ERROR, kCalibrationTag, "%s", line.str().c_str());
      return std::nullopt;
    }
    commands[static_cast<size_t>(i)] = std::move(*built);
  }
  return commands;
}

std::optional<CalibrationCommands> LoadCalibrationPDMs(const std::string& path) {
  std::ifstream file(vek::pathroot::Resolve(path), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return ParseCalibration(text.str(), path);
}

Calibration& Calibration::Get() {
  static auto* calibration = new Calibration();
  return *calibration;
}

Calibration::Calibration() : HciEventWatcher(kCalibrationTag, 0x0E, kCalibrationOpcode) {
  __android_log_print(ANDROID_LOG_DEBUG, kCalibrationTag, "Calibration");
}

bool Calibration::OnEventReceive(const std::vector<uint8_t>& event) {
  const uint32_t c = pending_.load();
  if (event.size() > 5 && event[5] != 0) {
    __android_log_print(ANDROID_LOG_WARN, kCalibrationTag,
                        "%s: Calibration: (%u) Recv Failure VSE <%s>", "OnEventReceive", c,
                        Text(event).c_str());
  } else {
    __android_log_print(ANDROID_LOG_INFO, kCalibrationTag,
                        "%s: Calibration: (%u) Recv Success VSE <%s>", "OnEventReceive", c,
                        Text(event).c_str());
  }
  if (c != 0) --pending_;
  return c != 0;
}

void Calibration::send_commands(const CalibrationCommands& commands) {
  for (const HciCommand& command : commands) send_hci_command(command);
}

void Calibration::send_hci_command(const HciCommand& command) {
  HciFlowControl* flow = flow_.load();
  if (flow == nullptr) return;
  ++pending_;
  __android_log_print(ANDROID_LOG_INFO, kCalibrationTag, "%s: opcode 0x%02x%02x, %zu bytes",
                      "send_hci_command", command.bytes[1], command.bytes[0], command.bytes.size());
  SendCommand(flow, command.bytes);
}

BluetoothChannelSounding::BluetoothChannelSounding() : HciEventWatcher(kTag, 0x0E, kCsOpcode) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "BluetoothChannelSounding");
}

std::shared_ptr<BluetoothChannelSounding> BluetoothChannelSounding::Get() {
  static std::once_flag once;
  std::call_once(once, [] { instance() = ndk::SharedRefBase::make<BluetoothChannelSounding>(); });
  return instance();
}

ndk::ScopedAStatus BluetoothChannelSounding::getVendorSpecificData(VendorList* out) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "getVendorSpecificData");
  std::vector<std::optional<ranging_aidl::VendorSpecificData>> list;
  std::vector<uint8_t> capability;
  {
    std::lock_guard lock(capability_mutex_);
    capability = capability_;
  }
  if (capability.size() <= 3) {
    __android_log_print(ANDROID_LOG_INFO, kTag,
                        "Didn't get the current value. Return default value.");
    *out = std::move(list);
    return ndk::ScopedAStatus::ok();
  }
  ranging_aidl::VendorSpecificData offer;
  offer.characteristicUuid.assign(kCapabilityUuid.begin(), kCapabilityUuid.end());
  offer.opaqueValue = {0x00, capability[0], capability[1], capability[2], capability[3]};
  ranging_aidl::VendorSpecificData command;
  command.characteristicUuid.assign(kCommandUuid.begin(), kCommandUuid.end());
  command.opaqueValue = {0x00};
  list.push_back(std::move(offer));
  list.push_back(std::move(command));
  *out = std::move(list);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothChannelSounding::getSupportedSessionTypes(
    std::optional<std::vector<int32_t>>* out) {
  *out = std::vector<int32_t>{};
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothChannelSounding::getMaxSupportedCsSecurityLevel(int32_t* out) {
  *out = 0;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothChannelSounding::openSession(
    const ranging_aidl::BluetoothChannelSoundingParameters& parameters,
    const std::shared_ptr<ranging_aidl::IBluetoothChannelSoundingSessionCallback>& callback,
    std::shared_ptr<ranging_aidl::IBluetoothChannelSoundingSession>* out) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "openSession");
  if (callback == nullptr) {
    return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT,
                                                            "Invalid nullptr callback");
  }
  const VendorList& list = parameters.vendorSpecificData;
  if (BluetoothChannelSoundingSession::uuidMatch(list) && !(*list)[0]->opaqueValue.empty() &&
      (*list)[0]->opaqueValue[0] == 1) {
    handleVendorSpecificReply(static_cast<uint32_t>(parameters.aclHandle), list, callback);
    return ndk::ScopedAStatus::ok();
  }
  auto session = ndk::SharedRefBase::make<BluetoothChannelSoundingSession>(callback, 0);
  session->handleVendorSpecificData(list);
  *out = session;
  callback->onOpened(0);
  return ndk::ScopedAStatus::ok();
}

void BluetoothChannelSounding::handleVendorSpecificReply(
    uint32_t connection_handle, const VendorList& list,
    const std::shared_ptr<ranging_aidl::IBluetoothChannelSoundingSessionCallback>& callback) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "connection_handle:0x%04x", connection_handle);
  const auto handle = static_cast<uint16_t>(connection_handle);
  auto fail = [&](const std::string& message) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", message.c_str());
    if (callback) callback->onOpenFailed(0);
  };
  for (const auto& entry : *list) {
    if (!entry || !HasUuid(*entry, kCommandUuid)) continue;
    __android_log_print(ANDROID_LOG_INFO, kTag, "Found command uuid");
    const std::vector<uint8_t>& data = entry->opaqueValue;
    if (data.size() != 7 && data.size() != 4) {
      fail("Wrong length of the data format.");
      return;
    }
    if (data[0] != 1) {
      fail("Invalid data");
      return;
    }
    const bool long_form = data.size() == 7;
    const uint8_t pct = data[1];
    const uint8_t mask_command = long_form ? data[5] : data[2];
    const uint8_t mode0 = long_form ? data[6] : data[3];
    // Every value is checked before anything is sent.
    for (uint8_t value : {pct, mode0}) {
      if (value > 2) {
        fail("Invalid Command Value: " + std::to_string(value));
        return;
      }
    }
    if (!long_form && mask_command > 2) {
      fail("Invalid Command Value: " + std::to_string(mask_command));
      return;
    }
    bool pct_enabled = false;
    if (pct == 1) {
      __android_log_print(ANDROID_LOG_INFO, kTag, "Send EnableOneSidePctCommand");
      Send(buildEnableOneSidePctCommand(1));
      pct_enabled = true;
    } else if (pct == 0) {
      __android_log_print(ANDROID_LOG_INFO, kTag, "Send DisableOneSidePctCommand");
      Send(buildEnableOneSidePctCommand(0));
    }
    if (mask_command != 2) {
      const uint32_t mask = long_form ? mask_command : (mask_command == 1 ? 7u : 0u);
      if (!long_form) {
        __android_log_print(ANDROID_LOG_INFO, kTag,
                            mask_command == 1 ? "Send EnableEventMaskForConnectionCommand"
                                              : "Send DisableEventMaskForConnectionCommand");
      }
      if (pct_enabled) {
        __android_log_print(ANDROID_LOG_INFO, kTag,
                            "Send SetEventMaskForConnectionCommand: Subevent Result event(%d), "
                            "Subevent Result Continue event(%d), Procedure Enable Complete "
                            "event(%d)",
                            mask & 1, (mask >> 1) & 1, (mask >> 2) & 1);
        Send(buildSetEventMaskForConnectionCommand(handle, mask));
      }
    }
    if (mode0 != 2) {
      __android_log_print(
          ANDROID_LOG_INFO, kTag,
          mode0 == 1 ? "Send EnableMode0ChannelMapCommand" : "Send DisableMode0ChannelMapCommand");
      Send(buildEnableMode0ChannelMapCommand(handle, mode0));
    }
  }
}

bool BluetoothChannelSounding::OnEventReceive(const std::vector<uint8_t>& event) {
  const uint32_t c = pending_.load();
  if (event.size() > 5 && event[5] != 0) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: (%u) Recv Failure VSE <%s>", "OnEventReceive",
                        c, Text(event).c_str());
  } else {
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s: (%u) Recv Success VSE <%s>", "OnEventReceive",
                        c, Text(event).c_str());
    if (event.size() > 6 && event[6] == 0x01) {
      if (event.size() > 10) {
        std::lock_guard lock(capability_mutex_);
        capability_.assign(event.begin() + 7, event.begin() + 11);
      } else {
        __android_log_print(ANDROID_LOG_WARN, kTag,
                            "%s: mismatch between capabilities and event size, skipping",
                            "OnEventReceive");
      }
    }
  }
  if (c != 0) --pending_;
  return c != 0;
}

void BluetoothChannelSounding::Send(const std::vector<uint8_t>& command) {
  HciFlowControl* flow = flow_.load();
  if (flow == nullptr) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: Bluetooth is off, command dropped", "Send");
    return;
  }
  ++pending_;
  SendCommand(flow, command);
}

void BluetoothChannelSounding::OnBluetoothEnabled(HciFlowControl* flow_control) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "OnBluetoothEnabled");
  if (flow_control == nullptr) return;
  std::shared_ptr<BluetoothChannelSounding> service = Get();
  service->flow_.store(flow_control);
  Calibration::Get().set_flow_control(flow_control);
  flow_control->RegisterEventWatcher(service.get());
  flow_control->RegisterEventWatcher(&Calibration::Get());
  service->Send(VendorCommand({0x01}));
}

void BluetoothChannelSounding::OnBluetoothDisabled() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "OnBluetoothDisabled");
  std::shared_ptr<BluetoothChannelSounding> service = Get();
  if (HciFlowControl* flow = service->flow_.exchange(nullptr)) {
    flow->UnregisterEventWatcher(service.get());
    flow->UnregisterEventWatcher(&Calibration::Get());
  }
  Calibration::Get().set_flow_control(nullptr);
  service->pending_ = 0;
  std::lock_guard lock(service->capability_mutex_);
  service->capability_.clear();
}

void BluetoothChannelSounding::OnBluetoothCommandReset() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "OnBluetoothCommandReset");
  if (Calibration::Get().flow_control() == nullptr) {
    // A reset that reaches no controller the service knows: nothing to
    // calibrate yet (the enable that follows brings the flow control).
    __android_log_print(ANDROID_LOG_WARN, kCalibrationTag,
                        "%s: Bluetooth is not enabled, cs calibration skipped",
                        "OnBluetoothCommandReset");
    return;
  }
  const std::string name = android::base::GetProperty("ro.product.name", "");
  if (::android::hardware::bluetooth::os::FileExists(kCalibrationFile)) {
    if (std::optional<CalibrationCommands> commands = LoadCalibrationPDMs(kCalibrationFile)) {
      __android_log_print(ANDROID_LOG_DEBUG, kCalibrationTag,
                          "Send cs calibration for %s using remote-updated file.", name.c_str());
      Calibration::Get().send_commands(*commands);
      return;
    }
  }
  if (std::optional<CalibrationCommands> commands = BuiltInCalibration(name)) {
    __android_log_print(ANDROID_LOG_DEBUG, kCalibrationTag, "Send cs calibration for %s",
                        name.c_str());
    Calibration::Get().send_commands(*commands);
    return;
  }
  __android_log_print(ANDROID_LOG_ERROR, kCalibrationTag,
                      "Unsupported product name for CS calibration: %s", name.c_str());
}

}  // namespace android::hardware::bluetooth::ranging::aidl::implementation
