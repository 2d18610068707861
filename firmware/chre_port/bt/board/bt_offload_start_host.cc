#define PW_LOG_MODULE_NAME "BT"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "am_bsp_pins.h"
#include "ble_scan_test_host.h"
#include "bt_controller/controller_ports.h"
#include "bt_controller/mcu_uart_link.h"
#include "bt_controller/wire.h"
#include "chre/bt/board/bt_offload_start.h"
#include "chre/bt/bt_socket_service.h"
#include "chre/bt/platform_bt_offload_manager.h"
#include "palvine_bt_board.h"
#include "pw_log/log.h"

namespace chre {
namespace {

// The controller's UART and lines on this board.
constexpr bt_sim::McuPads kControllerPads = {
    /*uart=*/2,
    /*rts=*/AM_BSP_GPIO_MCU_BT_RTS,
    /*reg_on=*/AM_BSP_GPIO_BT_REG_ON,
    /*dev_wake=*/AM_BSP_GPIO_BT_DEV_WAKE,
    /*host_wake=*/AM_BSP_GPIO_BT_HOST_WAKE,
};

bool SocketExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Wires the controller simulator to the simulated MCU's UART 2 and lines:
// its own process when its socket exists under the simulation root, else a
// controller in the image's process. The link and its port are never
// destroyed: the image's tasks may use the pads until the process ends.
void ConnectController() {
  static bt_sim::McuUartLink* const link = new bt_sim::McuUartLink(kControllerPads);
  static bt_sim::ControllerPort* port = nullptr;
  const std::string path = bt_sim::wire::SocketPath();
  if (SocketExists(path)) {
    auto remote = std::make_unique<bt_sim::SocketControllerPort>(*link);
    if (remote->Connect(path)) {
      port = remote.release();
      link->Attach(*port);
      PW_LOG_INFO("Bluetooth controller joined over its socket");
      return;
    }
    PW_LOG_WARN("Bluetooth controller socket present but not answering");
  }
  port = new bt_sim::LocalControllerPort(*link);
  link->Attach(*port);
  PW_LOG_INFO("Bluetooth controller simulated in the image");
}

// The simulated watch's self-test (VEK_SIM_BT_SELF_TEST=1): powers the
// controller on through the offload, as the host's stack would, resets it
// with the test client, loops data through it and powers it off, logging
// each step.
void RunSelfTest() {
  PlatformBtOffloadManager& manager = *GetBtOffloadManager();
  manager.mHostClient.enableHWInterface(true, [](H4PacketType, const uint8_t*, uint32_t length) {
    PW_LOG_INFO("Bluetooth self-test: %u bytes for the host", static_cast<unsigned>(length));
    return true;
  });
  manager.mHostClient.setPowerState(true, true);
  PW_LOG_INFO("Bluetooth self-test: powered on");
  const pw::Status reset = manager.mTestClient.HciReset();
  PW_LOG_INFO("Bluetooth self-test: reset %s", reset.str());
  const auto loopback = manager.mTestClient.LoopbackThroughput(10, 1021);
  if (loopback.ok()) {
    PW_LOG_INFO("Bluetooth self-test: loopback ok");
  } else {
    PW_LOG_ERROR("Bluetooth self-test: loopback %s", loopback.status().str());
  }
  manager.mHostClient.setPowerState(false, true);
  PW_LOG_INFO("Bluetooth self-test: powered off");
}

}  // namespace

// The host image runs the board's path: the offload on the board's UART 2
// driver and lines, over the HAL simulator's pads wired to the controller
// simulator.
void StartBluetoothOffload(const pw::thread::Options& rxOptions,
                           const pw::thread::Options& workerOptions) {
  ConnectController();
  static PalvineBtBoard board;
  btInit(board, rxOptions, workerOptions);
  StartBtSocketService();
  const char* selfTest = std::getenv("VEK_SIM_BT_SELF_TEST");
  if (selfTest != nullptr && selfTest[0] == '1') std::thread(RunSelfTest).detach();
  const char* scanTest = std::getenv("VEK_SIM_BLE_SCAN_TEST");
  if (scanTest != nullptr && scanTest[0] == '1') std::thread(RunBleScanTest).detach();
}

}  // namespace chre
