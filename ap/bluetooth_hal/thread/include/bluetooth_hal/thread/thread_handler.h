#pragma once

// The router client of the Thread dispatcher: it takes every type-0x70
// packet from the controller away from the Bluetooth stack and hands it to
// the daemon, sends the daemon's packets to the controller, and runs the
// daemon while the controller is ready. The router makes it when the
// controller's firmware is ready and the HAL configuration's
// thread_dispatcher_enabled holds (RegisterRouterHooks), and ends it at
// its cleanup. The process holds at most one.

#include <memory>

#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/hci/hci_monitor.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/thread/thread_daemon.h"

namespace bluetooth_hal::thread {

class ThreadHandler : public hci::HciRouterClient {
 public:
  static void Initialize();
  static void Cleanup();
  static bool IsHandlerRunning();
  // The handler; fatal when there is none.
  static ThreadHandler& GetHandler();
  // Makes these four the router's Thread handler hooks.
  static void RegisterRouterHooks();

  bool IsDaemonRunning() const;

  void OnCommandCallback(const hci::HalPacket&) override {}
  void OnBluetoothChipReady() override;
  void OnBluetoothChipClosed() override;
  void OnMonitorPacketCallback(hci::MonitorMode mode, const hci::HalPacket& packet) override;

  ~ThreadHandler() override;

 private:
  friend class hci::HciRouterClient;
  ThreadHandler();

  std::unique_ptr<ThreadDaemon> daemon_;
  hci::HciMonitor monitor_{hci::HciMonitorType::kThreadData, 0,
                           hci::PacketDirection::kControllerToHost};
};

}  // namespace bluetooth_hal::thread
