#pragma once

// Keeps the core's wakelock timeout equal to "vendor.bluetooth.wakelock_timeout"
// (decimal milliseconds, 100 when unset or not a number), read again when
// Bluetooth is enabled and for every packet the router sees. It takes no
// packet away.

#include <memory>

#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/hci/hci_monitor.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::zandrel::watch {

class WakelockHandler : public hci::HciRouterClient {
 public:
  static constexpr char kTimeoutProperty[] = "vendor.bluetooth.wakelock_timeout";
  static constexpr int kDefaultTimeoutMs = 100;

  // Makes the process-wide handler on the first call.
  static void Start();
  // The process-wide handler, null before Start.
  static WakelockHandler* Get();

  void OnCommandCallback(const hci::HalPacket&) override {}
  void OnBluetoothEnabled() override;
  hci::MonitorMode OnPacketCallback(const hci::HalPacket& packet) override;

  void UpdateWakelockValue();
  int GetTimeoutMs() const { return timeout_ms_; }

 private:
  int timeout_ms_ = 0;
};

}  // namespace bluetooth_hal::zandrel::watch
