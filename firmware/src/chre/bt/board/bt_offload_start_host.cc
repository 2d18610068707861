#define PW_LOG_MODULE_NAME "BT"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "bt_controller/sim_uart.h"
#include "bt_controller/wire.h"
#include "chre/bt/board/bt_offload_start.h"
#include "chre/bt/platform_bt_offload_manager.h"
#include "chre/bt/sim/sim_bt_board.h"
#include "pw_log/log.h"

namespace chre {
namespace {

bool SocketExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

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
      board = &*remotePorts;
    } else {
      PW_LOG_WARN("Bluetooth controller socket present but not answering");
    }
  }
  if (board == nullptr) {
    local.emplace();
    localPorts.emplace(*local);
    board = &*localPorts;
    PW_LOG_INFO("Bluetooth controller simulated in the image");
  }
  btInit(*board, rxOptions, workerOptions);
}

}  // namespace chre
