#pragma once
// Watches the HCI traffic for the stack's debug-info command, the
// controller's debug-info events (taken away from the stack) and the
// stack's Write Loopback Mode command, and hands them to the coredump
// machinery and the wakelock watchdog. In loopback mode the stack's
// commands go out without the router's command flow control.
#include <atomic>

#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/hci/hci_monitor.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::debug {

class DebugMonitor : public hci::HciRouterClient {
 public:
  static constexpr uint16_t kDebugInfoCommandOpcode = 0xFD5B;
  static constexpr uint16_t kWriteLoopbackModeOpcode = 0x1802;
  static constexpr uint8_t kDebugInfoSubEvent = 0x57;

  // The process-wide monitor, made once; it lives to process exit.
  static void Start();
  static DebugMonitor* Get();

  void OnCommandCallback(const hci::HalPacket&) override {}
  hci::MonitorMode OnPacketCallback(const hci::HalPacket& packet) override;
  void OnMonitorPacketCallback(hci::MonitorMode mode, const hci::HalPacket& packet) override;
  void OnBluetoothEnabled() override;
  void OnBluetoothDisabled() override;

  bool IsLoopbackMode() const { return loopback_mode_; }

 protected:
  DebugMonitor();
  friend class hci::HciRouterClient;

 private:
  void SetLoopbackMode(bool enabled);
  std::atomic<bool> loopback_mode_{false};
};

}  // namespace bluetooth_hal::debug
