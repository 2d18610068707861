#define PW_LOG_MODULE_NAME "BT"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "bt_controller/sim_uart.h"
#include "bt_controller/wire.h"
#include "chre/bt/board/bt_offload_start.h"
#include "chre/bt/platform_bt_offload_manager.h"
#include "chre/bt/sim/sim_bt_board.h"
#include "pw_log/log.h"
#include "pw_thread/sleep.h"

namespace chre {
namespace {

bool SocketExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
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

// The host image: the controller simulator's UART and lines, its own process
// when its socket exists under the simulation root, else in the image's
// process. Power-sequencing sleeps follow the kernel's clock.
void StartBluetoothOffload(const pw::thread::Options& rxOptions,
                           const pw::thread::Options& workerOptions) {
  static std::optional<bt_sim::RemoteBtBoard> remote;
  static std::optional<bt_sim::SimBtBoard> local;
  static std::optional<SimBtBoardPorts<bt_sim::RemoteBtBoard>> remotePorts;
  static std::optional<SimBtBoardPorts<bt_sim::SimBtBoard>> localPorts;
  const std::string path = bt_sim::wire::SocketPath();
  BtBoard* board = nullptr;
  if (SocketExists(path)) {
    remote.emplace();
    if (remote->Connect(path)) {
      remotePorts.emplace(*remote);
      remotePorts->setSleep([](pw::chrono::SystemClock::duration d) { pw::this_thread::sleep_for(d); });
      board = &*remotePorts;
    } else {
      PW_LOG_WARN("Bluetooth controller socket present but not answering");
    }
  }
  if (board == nullptr) {
    local.emplace();
    localPorts.emplace(*local);
    localPorts->setSleep([](pw::chrono::SystemClock::duration d) { pw::this_thread::sleep_for(d); });
    board = &*localPorts;
    PW_LOG_INFO("Bluetooth controller simulated in the image");
  }
  btInit(*board, rxOptions, workerOptions);
  const char* selfTest = std::getenv("VEK_SIM_BT_SELF_TEST");
  if (selfTest != nullptr && selfTest[0] == '1') std::thread(RunSelfTest).detach();
}

}  // namespace chre
