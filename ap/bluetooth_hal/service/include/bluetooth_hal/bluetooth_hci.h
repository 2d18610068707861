#pragma once

// The HAL's own HCI service, the stack-facing end of the HAL: the stack's
// packets go to the router, the router's packets and the end of the
// bring-up come back to the stack's callback, and the stack's close, its
// death and the termination signal close the HAL.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/hal_state.h"
#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/hci/hci_router.h"

namespace bluetooth_hal {

enum class BluetoothHciStatus : int32_t {
  kSuccess = 0,
  kAlreadyInitialized = 1,
  kInitializationFailed = 2,
};

// The stack as the HAL sees it.
class BluetoothHciCallback {
 public:
  virtual ~BluetoothHciCallback() = default;
  virtual void InitializationComplete(BluetoothHciStatus status) = 0;
  virtual void HciEventReceived(const hci::HalPacket& packet) = 0;
  virtual void AclDataReceived(const hci::HalPacket& packet) = 0;
  virtual void ScoDataReceived(const hci::HalPacket& packet) = 0;
  virtual void IsoDataReceived(const hci::HalPacket& packet) = 0;
};

// The router callback of the HCI service: answers to the stack's commands
// reach the stack like any other packet.
class HciCallback : public hci::HciRouterCallback {
 public:
  using PacketCallable = std::function<void(const hci::HalPacket&)>;
  using StateCallable = std::function<void(HalState, HalState)>;

  HciCallback(PacketCallable on_packet, StateCallable on_state)
      : on_packet_(std::move(on_packet)), on_state_(std::move(on_state)) {}

  void OnCommandCallback(const hci::HalPacket& packet) override { OnPacketCallback(packet); }
  void OnPacketCallback(const hci::HalPacket& packet) override { on_packet_(packet); }
  void OnHalStateChanged(HalState new_state, HalState old_state) override {
    on_state_(new_state, old_state);
  }

 private:
  PacketCallable on_packet_;
  StateCallable on_state_;
};

class BluetoothHci {
 public:
  // The process-wide service; the first call creates the router and starts
  // the Bluetooth activity tracker.
  static BluetoothHci& GetHci();

  // Attaches the stack and starts the bring-up; the result reaches the
  // callback. False never: a refusal is reported to the callback or logged.
  bool Initialize(std::shared_ptr<BluetoothHciCallback> callback);
  // Each packet is checked whole first (it holds exactly what its header
  // announces): a command that is not is answered at once with a Command
  // Status of "invalid HCI command parameters" (0x12); data that is not is
  // dropped with a line that counts the drops.
  bool SendHciCommand(hci::HalPacket packet);
  bool SendAclData(hci::HalPacket packet);
  bool SendScoData(hci::HalPacket packet);
  bool SendIsoData(hci::HalPacket packet);
  bool Close();
  bool Dump(int fd);

  // The termination signal: the first closes the HAL fully and ends the
  // process; any later one is only logged.
  void HandleSignal(int signal);
  // The stack's process died.
  void HandleServiceDied();

  void DispatchPacketToStack(const hci::HalPacket& packet);
  void HandleHalStateChanged(HalState new_state, HalState old_state);

  // Installs the SIGTERM handler that calls HandleSignal.
  static void InstallSignalHandler();

  // For tests: no stack attached, no signal seen.
  void ResetForTesting();

 private:
  BluetoothHci();
  bool SendData(hci::HalPacket packet, debug::AnchorType anchor, const char* name);

  std::mutex mutex_;
  std::shared_ptr<BluetoothHciCallback> callback_;
  bool initializing_ = false;
  std::atomic<uint32_t> dropped_data_packets_{0};
  static std::atomic<bool> signal_handled_;
};

}  // namespace bluetooth_hal
