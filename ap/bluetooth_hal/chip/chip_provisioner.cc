#include "bluetooth_hal/chip/chip_provisioner.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/provider_factory.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::chip {
namespace {

using config::SetupCommandType;
using hci::HalPacket;
using util::Log;
using util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.chip_provisioner";

void Info(const std::string& text) { Log(LogSeverity::kInfo, kTag, text); }
void Error(const std::string& text) { Log(LogSeverity::kError, kTag, text); }

std::string Number(ProvisioningState state) { return std::to_string(static_cast<int>(state)); }

// Whether the event is a Command Complete or Command Status with status 0.
bool IsSuccessEvent(const HalPacket& event) {
  if (event.empty() || event[0] != 0x04 || event.size() < 2) return false;
  if (event[1] == 0x0E) return event.size() > 6 && event[6] == 0x00;
  if (event[1] == 0x0F) return event.size() > 3 && event[3] == 0x00;
  return false;
}

uint16_t Le16(const HalPacket& packet, size_t index) {
  return static_cast<uint16_t>(packet[index] | (packet[index + 1] << 8));
}

uint16_t EventOpcode(const HalPacket& event) {
  if (event.size() < 2 || event[0] != 0x04) return 0;
  if (event[1] == 0x0E && event.size() > 5) return Le16(event, 4);
  if (event[1] == 0x0F && event.size() > 6) return Le16(event, 5);
  return 0;
}

// The first line of a file under the path root, when the file opens.
std::optional<std::string> FirstLine(const char* path) {
  std::ifstream file(vek::pathroot::Resolve(path));
  if (!file.is_open()) return std::nullopt;
  std::string line;
  std::getline(file, line);
  return line;
}

}  // namespace

const char* ProvisioningStateToString(ProvisioningState state) {
  static constexpr const char* kNames[] = {"Idle",
                                           "InitialReset",
                                           "ReadChipId",
                                           "SetRuntimeBaudRate",
                                           "CheckFirmwareStatus",
                                           "SetFastDownload",
                                           "DownloadMinidrv",
                                           "WriteFirmware",
                                           "FinalReset",
                                           "ReadFwVersion",
                                           "WriteBdAddress",
                                           "SetupLowPowerMode",
                                           "Done",
                                           "Error"};
  const int value = static_cast<int>(state);
  return value >= 0 && value < 14 ? kNames[value] : "Unknown";
}

const char* ChipProvisionMessageTypeToString(ChipProvisionMessageType type) {
  switch (type) {
    case ChipProvisionMessageType::kInitialize:
      return "Initialize";
    case ChipProvisionMessageType::kDownloadFirmware:
      return "DownloadFirmware";
    case ChipProvisionMessageType::kResetFirmware:
      return "ResetFirmware";
  }
  return "Unknown";
}

std::optional<std::array<uint8_t, 6>> ParseBluetoothAddress(const std::string& text) {
  std::array<uint8_t, 6> groups{};
  for (const char* format :
       {"%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx%n", "%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%n"}) {
    int end = -1;
    const int matched = std::sscanf(text.c_str(), format, &groups[0], &groups[1], &groups[2],
                                    &groups[3], &groups[4], &groups[5], &end);
    if (matched == 6 && end >= 0 && static_cast<size_t>(end) == text.size()) {
      return std::array<uint8_t, 6>{groups[5], groups[4], groups[3],
                                    groups[2], groups[1], groups[0]};
    }
  }
  return std::nullopt;
}

HalPacket MakeWriteBdAddressPacket(const std::array<uint8_t, 6>& address) {
  return HalPacket{0x01,       0x01,       0xFC,       0x06,       address[0],
                   address[1], address[2], address[3], address[4], address[5]};
}

ChipProvisioner::ChipProvisioner() : firmware_config_(config::FirmwareConfigLoader::GetLoader()) {
  Register();
}

ChipProvisioner::~ChipProvisioner() { Unregister(); }

void ChipProvisioner::Initialize(HalStateCallback on_state) { on_state_ = std::move(on_state); }

void ChipProvisioner::Stop() {
  stop_requested_ = true;
  // A wait in progress ends now and reports failure.
  std::lock_guard lock(mutex_);
  completed_cv_.notify_all();
}

void ChipProvisioner::ReportHalState(HalState state) {
  if (!on_state_ || !*on_state_) {
    Log(LogSeverity::kWarning, kTag, "ReportHalState: No download callback registered.");
    return;
  }
  (*on_state_)(state);
}

void ChipProvisioner::OnCommandCallback(const HalPacket& packet) {
  const bool succeeded = IsSuccessEvent(packet);
  Log(succeeded ? LogSeverity::kDebug : LogSeverity::kWarning, kTag,
      "OnCommandCallback: Recv VSE <" + packet.ToString(16) + "> " +
          (succeeded ? "[Success]" : "[Failed]"));
  last_command_succeeded_ = succeeded;
  std::lock_guard lock(mutex_);
  if (waiting_ && EventOpcode(packet) == expected_opcode_) {
    completed_generation_ = generation_;
    waiting_ = false;
    expected_opcode_ = kNoOpcode;
    completed_cv_.notify_all();
  }
}

bool ChipProvisioner::SendCommandAndWait(const HalPacket& packet) {
  uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    generation = ++generation_;
    waiting_ = true;
    expected_opcode_ = packet.size() >= 3 && packet[0] == 0x01 ? Le16(packet, 1) : 0;
  }
  if (!SendCommand(packet)) {
    Error("SendCommandAndWait: Failed to send next setup command.");
    std::lock_guard lock(mutex_);
    waiting_ = false;
    expected_opcode_ = kNoOpcode;
    return false;
  }
  std::unique_lock lock(mutex_);
  const bool completed = completed_cv_.wait_for(lock, kCommandTimeout, [&] {
    return completed_generation_ == generation || stop_requested_;
  });
  if (stop_requested_) {
    waiting_ = false;
    expected_opcode_ = kNoOpcode;
    return false;
  }
  if (!completed) {
    waiting_ = false;
    expected_opcode_ = kNoOpcode;
    lock.unlock();
    Error("SendCommandAndWait: Command timeout waiting for " + packet.ToString(16));
    return false;
  }
  return last_command_succeeded_ && !stop_requested_;
}

bool ChipProvisioner::ExecuteCurrentSetupStep(SetupCommandType type) {
  const config::SetupCommandPacket* command = firmware_config_.GetSetupCommandPacket(type);
  if (command == nullptr) {
    Info(std::string("ExecuteCurrentSetupStep: No command for type ") +
         config::SetupCommandTypeToString(type));
    return true;
  }
  Info(std::string("ExecuteCurrentSetupStep: Sending ") + config::SetupCommandTypeToString(type) +
       " " + command->GetPacket().ToString(16));
  return SendCommandAndWait(command->GetPacket());
}

bool ChipProvisioner::SendCommandNoAckChecked(const HalPacket& packet) {
  if (packet.empty() || packet[0] != 0x01) {
    Log(LogSeverity::kWarning, kTag, "SendCommandNoAck: Invalid Packet Type.");
    return false;
  }
  return hci::HciRouter::GetRouter().SendCommandNoAck(packet);
}

bool ChipProvisioner::DownloadFirmware() {
  Info("DownloadFirmware");
  stop_requested_ = false;
  ReportHalState(HalState::kPreFirmwareDownload);
  state_ = ProvisioningState::kInitialReset;
  RunProvisioningSequence();
  const ProvisioningState final_state = state_;
  if (final_state == ProvisioningState::kDone) {
    Info("DownloadFirmware: Firmware download completed successfully.");
    return true;
  }
  if (stop_requested_) {
    Error("DownloadFirmware: Firmware download stopped. Final state: " + Number(final_state) +
          ", Stop requested: 1");
    return false;
  }
  util::LogFatal(kTag, "DownloadFirmware: Failed to complete download firmware. Final state: " +
                           Number(final_state));
}

void ChipProvisioner::RunProvisioningSequence() {
  using S = ProvisioningState;
  while (!stop_requested_) {
    const S state = state_;
    Info(std::string("RunProvisioningSequence: Executing provisioning state: ") +
         ProvisioningStateToString(state) + " (" + Number(state) + ")");
    auto step = [this](SetupCommandType type, S next) {
      state_ = ExecuteCurrentSetupStep(type) ? next : S::kError;
    };
    switch (state) {
      case S::kInitialReset:
        step(SetupCommandType::kReset, S::kReadChipId);
        break;
      case S::kReadChipId:
        step(SetupCommandType::kReadChipId, S::kSetRuntimeBaudRate);
        break;
      case S::kSetRuntimeBaudRate:
        step(SetupCommandType::kUpdateChipBaudRate, S::kCheckFirmwareStatus);
        break;
      case S::kCheckFirmwareStatus:
        if (hci::HciRouter::GetRouter().GetHalState() == HalState::kFirmwareDownloadCompleted) {
          ReportHalState(HalState::kFirmwareReady);
          state_ = S::kReadFwVersion;
        } else {
          ReportHalState(HalState::kFirmwareDownloading);
          state_ = S::kSetFastDownload;
        }
        break;
      case S::kSetFastDownload:
        step(SetupCommandType::kSetFastDownload, S::kDownloadMinidrv);
        break;
      case S::kDownloadMinidrv:
        step(SetupCommandType::kDownloadMinidrv, S::kWriteFirmware);
        break;
      case S::kWriteFirmware: {
        const int delay = firmware_config_.GetLoadMiniDrvDelayMs();
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        Info("RunProvisioningSequence: Writing firmware patchram.");
        if (WriteFwPatchramPacket()) {
          ReportHalState(HalState::kFirmwareDownloadCompleted);
          state_ = S::kFinalReset;
        } else {
          Error("RunProvisioningSequence: Failed to write Firmware PatchRam Packets.");
          state_ = S::kError;
        }
        break;
      }
      case S::kFinalReset:
        step(SetupCommandType::kReset, S::kSetRuntimeBaudRate);
        break;
      case S::kReadFwVersion:
        step(SetupCommandType::kReadFwVersion, S::kWriteBdAddress);
        if (state_ == S::kWriteBdAddress)
          Info("RunProvisioningSequence: ReadFwVersion successful.");
        break;
      case S::kWriteBdAddress:
        Info("RunProvisioningSequence: Writing BDA to controller.");
        if (!SendBluetoothAddressPacket()) {
          Error("RunProvisioningSequence: Failed to provision and write Bluetooth address.");
        }
        state_ = S::kSetupLowPowerMode;
        break;
      case S::kSetupLowPowerMode:
        if (config::HalConfigLoader::GetLoader().IsLowPowerModeSupported()) {
          if (ExecuteCurrentSetupStep(SetupCommandType::kSetupLowPowerMode)) {
            state_ = S::kDone;
          } else {
            Error("RunProvisioningSequence: Failed to send low power mode command.");
            state_ = S::kError;
          }
        } else {
          Log(LogSeverity::kWarning, kTag, "RunProvisioningSequence: Low power mode is disabled!");
          state_ = S::kDone;
        }
        break;
      case S::kDone:
        ReportHalState(HalState::kBtChipReady);
        return;
      default:
        return;  // kError, kIdle
    }
    // A step that a stop cut short did not fail: the state stays there.
    if (stop_requested_ && state_ == S::kError) state_ = state;
  }
}

bool ChipProvisioner::WriteFwPatchramPacket() {
  const int file_count = firmware_config_.GetFirmwareFileCount();
  if (file_count == 0) {
    Info("WriteFwPatchramPacket: No firmware files to write.");
    return true;
  }
  if (!firmware_config_.ResetFirmwareDataLoadingState()) {
    Error("WriteFwPatchramPacket: Failed to open initial firmware file.");
    return false;
  }
  int completed = 0;
  while (true) {
    std::optional<config::DataPacket> data = firmware_config_.GetNextFirmwareData();
    if (!data) {
      if (completed == file_count) {
        const int delay = firmware_config_.GetLaunchRamDelayMs();
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        return true;
      }
      Error("WriteFwPatchramPacket: Incomplete firmware download. Expected " +
            std::to_string(file_count) + " files, but completed " + std::to_string(completed));
      return false;
    }
    if (stop_requested_) return false;
    if (!data->IsFinal()) {
      if (!SendCommandNoAckChecked(data->GetPacket())) {
        Error("WriteFwPatchramPacket: Failed to send firmware data fragment.");
        return false;
      }
      continue;
    }
    if (!SendCommandAndWait(data->GetPacket())) {
      Error("WriteFwPatchramPacket: Failed to send final firmware data packet.");
      return false;
    }
    ++completed;
  }
}

std::optional<std::array<uint8_t, 6>> ChipProvisioner::ProvisionBluetoothAddress() {
  std::optional<std::string> text = FirstLine(kBdAddrDeviceTreePath);
  if (!text) text = FirstLine(kBdAddrPersistPath);
  if (!text) text = util::AndroidBaseWrapper::GetWrapper().GetProperty(kBdAddrProperty, "");
  if (text->empty()) {
    Error("ProvisionBluetoothAddress: Can't fetch the provisioning BDA (empty string).");
    return std::nullopt;
  }
  std::optional<std::array<uint8_t, 6>> address = ParseBluetoothAddress(*text);
  if (!address) {
    Error("ProvisionBluetoothAddress: Can't fetch the provisioning BDA (invalid format).");
    return std::nullopt;
  }
  char tail[8];
  std::snprintf(tail, sizeof(tail), "%02x:%02x", static_cast<unsigned>((*address)[1]),
                static_cast<unsigned>((*address)[0]));
  Info(std::string("ProvisionBluetoothAddress: BDADDR <xx:xx:xx:xx:") + tail + ">");
  return address;
}

bool ChipProvisioner::SendBluetoothAddressPacket() {
  const std::optional<std::array<uint8_t, 6>> address = ProvisionBluetoothAddress();
  if (!address) return false;
  const HalPacket packet = MakeWriteBdAddressPacket(*address);
  std::string hex;
  for (uint8_t byte : packet) {
    char two[3];
    std::snprintf(two, sizeof(two), "%02x", static_cast<unsigned>(byte));
    hex += two;
  }
  Info("GenerateBluetoothAddressPacket: Prepared VSC <" + hex + ">");
  if (!SendCommandAndWait(packet)) {
    Error("SendBluetoothAddressPacket: Failed to send write Bluetooth address command.");
    return false;
  }
  return true;
}

bool ChipProvisioner::ResetFirmware() {
  Info("ResetFirmware");
  const HalState now = hci::HciRouter::GetRouter().GetHalState();
  if (now == HalState::kRunning) {
    ReportHalState(HalState::kBtChipReady);
    if (ExecuteCurrentSetupStep(SetupCommandType::kReset)) return true;
    Error("ResetFirmware: Failed to reset firmware when turning OFF BT.");
    util::SystemCallWrapper::GetWrapper().Kill(getpid(), SIGKILL);
    return false;
  }
  if (now == HalState::kBtChipReady) {
    if (!ExecuteCurrentSetupStep(SetupCommandType::kReset)) {
      util::LogFatal(kTag, "ResetFirmware: Failed to reset firmware when turning ON BT.");
    }
    ReportHalState(HalState::kRunning);
    return true;
  }
  return false;
}

AsyncChipProvisioner::AsyncChipProvisioner()
    : worker_(std::make_unique<util::Worker<ChipProvisionMessage>>(
          [this](ChipProvisionMessage message) { ProcessMessage(std::move(message)); }, kQueueBound,
          kTag)) {}

AsyncChipProvisioner::~AsyncChipProvisioner() {
  {
    // A sequence in progress ends at its next step instead of running on.
    std::lock_guard lock(provisioner_mutex_);
    if (provisioner_) provisioner_->Stop();
  }
  worker_.reset();  // stopped and joined before the provisioner goes
  provisioner_.reset();
}

void AsyncChipProvisioner::PostInitialize(StateCallback on_state) {
  worker_->Post({ChipProvisionMessageType::kInitialize, InitializePayload{std::move(on_state)}});
}

void AsyncChipProvisioner::PostDownloadFirmware() {
  worker_->Post({ChipProvisionMessageType::kDownloadFirmware, std::monostate{}});
}

void AsyncChipProvisioner::PostResetFirmware() {
  worker_->Post({ChipProvisionMessageType::kResetFirmware, std::monostate{}});
}

void AsyncChipProvisioner::ProcessMessage(ChipProvisionMessage message) {
  Log(LogSeverity::kDebug, kTag,
      std::string("ProcessMessage: Message type: ") +
          ChipProvisionMessageTypeToString(message.type));
  switch (message.type) {
    case ChipProvisionMessageType::kInitialize:
      HandleInitialize(message);
      break;
    case ChipProvisionMessageType::kDownloadFirmware:
      if (provisioner_) provisioner_->DownloadFirmware();
      break;
    case ChipProvisionMessageType::kResetFirmware:
      if (provisioner_) provisioner_->ResetFirmware();
      break;
  }
}

void AsyncChipProvisioner::HandleInitialize(ChipProvisionMessage& message) {
  auto* payload = std::get_if<InitializePayload>(&message.payload);
  if (payload == nullptr || !payload->on_state) {
    Log(LogSeverity::kWarning, kTag, "HandleInitialize: Callback is null.");
    return;
  }
  if (provisioner_) return;  // the first callback stays
  std::unique_ptr<ChipProvisionerInterface> made =
      util::ProviderFactory<ChipProvisionerInterface, chip::ChipProvisioner>::Create();
  {
    std::lock_guard lock(provisioner_mutex_);
    provisioner_ = std::move(made);
  }
  if (!provisioner_) {
    Error("HandleInitialize: Failed to create ChipProvisioner instance.");
    return;
  }
  provisioner_->Initialize(std::move(payload->on_state));
}

}  // namespace bluetooth_hal::chip
