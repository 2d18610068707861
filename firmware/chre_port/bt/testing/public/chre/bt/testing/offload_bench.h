#pragma once

// The Bluetooth offload on the simulated controller, built like the
// firmware's manager but driven by the test: the worker runs on
// RunPending, the dispatcher on Pump, and blocking operations run on a
// helper thread while the test's thread pumps (RunWhile).

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "chre/bt/bt_arbiter.h"
#include "chre/bt/bt_debug_event_handler.h"
#include "chre/bt/bt_host_client.h"
#include "chre/bt/bt_test_client.h"
#include "chre/bt/platform_bt_uart_driver.h"
#include "chre/bt/sim/sim_bt_board.h"
#include "chre/bt/sim/sim_uart.h"
#include "chre/bt/testing/bt_test_support.h"
#include "pw_async2/dispatcher.h"
#include "pw_bluetooth_proxy/proxy_host.h"

namespace chre::bt_test {

struct HostPacket {
  H4PacketType type;
  Bytes bytes;
};

class OffloadBench {
 public:
  OffloadBench();
  ~OffloadBench();

  // Runs the dispatcher and the worker until neither has work.
  void Pump();
  // Runs `operation` on a helper thread, pumping until it returns.
  void RunWhile(const std::function<void()>& operation);
  // Host-side power on (with the interface enabled) and off.
  void PowerOn();
  void PowerOff();
  bool SendFromHost(const Bytes& h4, bool isCommand = true);
  std::vector<HostPacket> TakeHostPackets();

  bt_sim::SimBtBoard sim;
  SimBtBoardPorts<bt_sim::SimBtBoard> board{sim};
  ManualWorkEnqueuer worker;
  BtDebugCollector collector{worker};
  PlatformBtPersistentSettings settings;
  BtArbiter arbiter{worker, collector, settings.hciSettings};
  pw::async2::Dispatcher dispatcher;
  PlatformBtUartDriver uart{board, arbiter, worker, collector, dispatcher};
  pw::bluetooth::proxy::ProxyHost proxy;
  BtDebugEventHandler debugEvents{arbiter, collector};
  BtChreTestClient testClient{arbiter, uart};
  BtHostClient host{arbiter, uart, collector, settings};

 private:
  std::mutex mMutex;
  std::vector<HostPacket> mHostPackets;
};

}  // namespace chre::bt_test
