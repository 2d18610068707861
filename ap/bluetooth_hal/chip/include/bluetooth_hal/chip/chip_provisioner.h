#pragma once

// The controller's bring-up from power-on to chip-ready: reset, chip id,
// runtime baud rate, firmware download (fast download, mini-driver, patch
// RAM), final reset, firmware version, Bluetooth address and low-power
// mode, reporting the HAL state as it goes. ChipProvisioner does it in the
// caller's thread; AsyncChipProvisioner runs it on its own worker, which is
// how the router uses it.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "bluetooth_hal/config/firmware_config_loader.h"
#include "bluetooth_hal/hal_state.h"
#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/util/worker.h"
#include "pw_chrono_stl/time_source.h"

namespace bluetooth_hal::chip {

using HalStateCallback = std::function<void(HalState)>;

class ChipProvisionerInterface {
 public:
  virtual ~ChipProvisionerInterface() = default;
  virtual void Initialize(HalStateCallback on_state) = 0;
  // The whole sequence; true when it reached kDone.
  virtual bool DownloadFirmware() = 0;
  // The short reset between kBtChipReady and kRunning.
  virtual bool ResetFirmware() = 0;
  virtual void Stop() = 0;
};

enum class ProvisioningState : int {
  kIdle = 0,
  kInitialReset = 1,
  kReadChipId = 2,
  kSetRuntimeBaudRate = 3,
  kCheckFirmwareStatus = 4,
  kSetFastDownload = 5,
  kDownloadMinidrv = 6,
  kWriteFirmware = 7,
  kFinalReset = 8,
  kReadFwVersion = 9,
  kWriteBdAddress = 10,
  kSetupLowPowerMode = 11,
  kDone = 12,
  kError = 13,
};
// "Idle", "InitialReset", ...; "Unknown" for other values.
const char* ProvisioningStateToString(ProvisioningState state);

// The address sources, first that opens wins.
inline constexpr char kBdAddrDeviceTreePath[] = "/proc/device-tree/chosen/config/bt_addr";
inline constexpr char kBdAddrPersistPath[] = "/mnt/vendor/persist/bluetooth/bdaddr.txt";
inline constexpr char kBdAddrProperty[] = "ro.vendor.bluetooth.evb_bdaddr";

// The six address bytes, least significant first, of a text of six
// hexadecimal groups (colons or run together); none for anything else.
std::optional<std::array<uint8_t, 6>> ParseBluetoothAddress(const std::string& text);
// 01 01 FC 06 and the six bytes.
hci::HalPacket MakeWriteBdAddressPacket(const std::array<uint8_t, 6>& address);

class ChipProvisioner : public ChipProvisionerInterface, public hci::HciRouterClient {
 public:
  static constexpr std::chrono::seconds kCommandTimeout{8};
  static constexpr uint16_t kNoOpcode = 0xFFFF;

  ChipProvisioner();
  ~ChipProvisioner() override;

  void Initialize(HalStateCallback on_state) override;
  bool DownloadFirmware() override;
  bool ResetFirmware() override;
  void Stop() override;

  void OnCommandCallback(const hci::HalPacket& packet) override;
  void OnBluetoothChipReady() override {}
  void OnBluetoothChipClosed() override {}
  void OnBluetoothEnabled() override {}
  void OnBluetoothDisabled() override {}
  void OnMonitorPacketCallback(hci::MonitorMode, const hci::HalPacket&) override {}

  virtual bool WriteFwPatchramPacket();

  ProvisioningState GetState() const { return state_; }

 private:
  void RunProvisioningSequence();
  bool ExecuteCurrentSetupStep(config::SetupCommandType type);
  bool SendCommandAndWait(const hci::HalPacket& packet);
  bool SendCommandNoAckChecked(const hci::HalPacket& packet);
  std::optional<std::array<uint8_t, 6>> ProvisionBluetoothAddress();
  bool SendBluetoothAddressPacket();
  void ReportHalState(HalState state);

  std::optional<HalStateCallback> on_state_;
  config::FirmwareConfigLoader& firmware_config_;
  std::atomic<ProvisioningState> state_{ProvisioningState::kIdle};
  std::atomic<bool> stop_requested_{false};

  // The awaited completion: a one-shot hand-over from the router thread.
  std::mutex mutex_;
  pw::chrono::stl::ConditionVariable completed_cv_;
  uint64_t generation_ = 0;
  uint64_t completed_generation_ = 0;
  bool waiting_ = false;
  uint16_t expected_opcode_ = kNoOpcode;
  std::atomic<bool> last_command_succeeded_{false};
};

enum class ChipProvisionMessageType : int {
  kInitialize = 0,
  kDownloadFirmware = 1,
  kResetFirmware = 2,
};
const char* ChipProvisionMessageTypeToString(ChipProvisionMessageType type);

struct InitializePayload {
  HalStateCallback on_state;
};

struct ChipProvisionMessage {
  ChipProvisionMessageType type;
  std::variant<std::monostate, InitializePayload> payload;
};

// The router's provisioner: each request is a message to the provisioner's
// own worker (queue of 10), which makes the provisioner on the first
// Initialize (a registered one first, else ChipProvisioner).
class AsyncChipProvisioner : public hci::ChipProvisioner {
 public:
  static constexpr size_t kQueueBound = 10;

  AsyncChipProvisioner();
  // Stops and joins the worker before the provisioner goes.
  ~AsyncChipProvisioner() override;

  void PostInitialize(StateCallback on_state) override;
  void PostDownloadFirmware() override;
  void PostResetFirmware() override;

 private:
  void ProcessMessage(ChipProvisionMessage message);
  void HandleInitialize(ChipProvisionMessage& message);

  // Made and used on the worker; the lock orders its making against the
  // destructor's stop request.
  std::mutex provisioner_mutex_;
  std::unique_ptr<ChipProvisionerInterface> provisioner_;
  std::unique_ptr<util::Worker<ChipProvisionMessage>> worker_;
};

}  // namespace bluetooth_hal::chip
