// bt_offload_loop: the firmware's Bluetooth offload on this host, on the
// board's controller UART (UART 2) driver and lines over the HAL
// simulator's pads, which are joined to the controller simulator's process
// over its socket: powers the controller on, sends an HCI_Reset as the host
// would, runs the test client's loopback and powers the controller off
// again.
//
//   VEK_SIM_ROOT=<root> bt_offload_loop [packets] [payload bytes]
//
// Prints "reset answered", "loopback ok tx=<B/s> rx=<B/s>" (or the failure)
// and exits 0 when all of it worked.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "am_bsp.h"
#include "am_bsp_pads.h"
#include "bt_controller/controller_ports.h"
#include "bt_controller/mcu_uart_link.h"
#include "bt_controller/wire.h"
#include "chre/bt/bt_arbiter.h"
#include "chre/bt/bt_host_client.h"
#include "chre/bt/bt_test_client.h"
#include "chre/bt/platform_bt_uart_driver.h"
#include "chre/bt/sim/sim_bt_board.h"
#include "chre/bt/testing/bt_test_support.h"
#include "freertos_test_port.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/uart_bt_synaptics.h"

namespace {

using namespace vek::hardware::ambiq::apollo5;

#define PIN(name) AM_BSP_GPIO_##name, g_AM_BSP_GPIO_##name

// The board's controller UART and lines, built as the board builds them.
struct ControllerPads {
  ControllerPads() { DigitalInterruptController::EnableInterrupts(); }

  UartBtSynaptics& uart() { return bt_uart; }
  DigitalOutStateRead& reg_on() { return reg_on_line; }
  DigitalOutStateRead& dev_wake() { return dev_wake_line; }
  DigitalInInterrupt& host_wake() { return host_wake_line; }

  alignas(32) std::array<std::byte, UartBtSynaptics::kDmaBufferBytes> dma{};
  const UartNonBlocking::Config config = UartBtSynaptics::NonBlockingConfig(dma);
  UartNonBlocking uart02{2, vek::device::palvine::bsp::UartPads(2), config, "uart02"};
  DigitalInInterrupt debug_clock{PIN(BT_DEBUG_CLK)};
  UartBtSynaptics bt_uart{uart02, uart02, PIN(MCU_BT_RTS), debug_clock, PIN(BT_DEBUG_DATA)};
  DigitalOutStateRead reg_on_line{PIN(BT_REG_ON)};
  DigitalOutStateRead dev_wake_line{PIN(BT_DEV_WAKE)};
  DigitalInInterrupt host_wake_line{PIN(BT_HOST_WAKE)};
};

constexpr bt_sim::McuPads kLinkPads = {2, AM_BSP_GPIO_MCU_BT_RTS, AM_BSP_GPIO_BT_REG_ON,
                                       AM_BSP_GPIO_BT_DEV_WAKE, AM_BSP_GPIO_BT_HOST_WAKE};

}  // namespace

int main(int argc, char** argv) {
  const uint32_t packets = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 20;
  const uint32_t payload = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 1021;
  vek::freertos::test::ResetPort();
  chre::bt_test::StartSteadyClock();
  // Never destroyed: the process ends with _Exit while its threads run.
  auto* link = new bt_sim::McuUartLink(kLinkPads);
  auto* remote = new bt_sim::SocketControllerPort(*link);
  if (!remote->Connect(bt_sim::wire::SocketPath())) {
    std::printf("no controller at %s\n", bt_sim::wire::SocketPath().c_str());
    return 1;
  }
  link->Attach(*remote);
  auto* pads = new ControllerPads;
  chre::SimBtBoardPorts<ControllerPads> board(*pads);
  chre::bt_test::ManualWorkEnqueuer worker;
  chre::BtDebugCollector collector(worker);
  chre::PlatformBtPersistentSettings settings;
  chre::BtArbiter arbiter(worker, collector, settings.hciSettings);
  pw::async2::Dispatcher dispatcher;
  chre::PlatformBtUartDriver uart(board, arbiter, worker, collector, dispatcher);
  chre::BtChreTestClient testClient(arbiter, uart);
  chre::BtHostClient host(arbiter, uart, collector, settings);
  arbiter.setControllerSender(&uart);
  collector.setBtControllerReceiver(&arbiter);
  std::atomic<int> answers{0};
  host.setSendPacketToHostCallback([&](chre::H4PacketType type, const uint8_t* bytes, uint32_t) {
    if (type == chre::H4PacketType::kEvent && bytes[0] == 0x0E) ++answers;
    return true;
  });
  // Runs `operation` on a helper thread while this one drives the offload's
  // dispatcher and worker; false when it did not finish within 30 s.
  auto runWhile = [&](const std::function<void()>& operation) {
    std::atomic<bool> done{false};
    std::thread helper([&] {
      operation();
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      dispatcher.RunUntilStalled();
      worker.RunPending();
      std::this_thread::yield();
    }
    if (!done) {
      helper.detach();
      return false;
    }
    helper.join();
    return true;
  };

  host.enableHWInterface(true, nullptr);
  if (!runWhile([&] { host.setPowerState(true, true); })) return std::puts("power on stuck"), 1;
  std::puts("powered on");
  const uint8_t reset[] = {0x01, 0x03, 0x0C, 0x00};
  if (!host.sendHciMessage(reset, sizeof(reset), true)) return std::puts("reset refused"), 1;
  if (!runWhile([&] {
        while (answers.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      })) {
    return std::puts("reset not answered"), 1;
  }
  std::puts("reset answered");
  pw::Result<std::pair<uint32_t, uint32_t>> throughput = pw::Status::Unknown();
  if (!runWhile([&] { throughput = testClient.LoopbackThroughput(packets, payload); })) {
    return std::puts("loopback stuck"), 1;
  }
  if (!throughput.ok()) {
    std::printf("loopback failed: %s\n", throughput.status().str());
    return 1;
  }
  std::printf("loopback ok tx=%u rx=%u\n", static_cast<unsigned>(throughput->first),
              static_cast<unsigned>(throughput->second));
  if (!runWhile([&] { host.setPowerState(false, true); })) return std::puts("power off stuck"), 1;
  std::puts("powered off");
  std::fflush(stdout);
  std::_Exit(0);  // the helper threads of the kernel stand-in are not joined
}
