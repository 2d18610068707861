/*
 * Starts the offload on the board's own UART and lines, then the socket service; the static board
 * outlives the call.
 */
#include "chre/bt/board/bt_offload_start.h"
#include "chre/bt/bt_socket_service.h"
#include "chre/bt/platform_bt_offload_manager.h"
#include "palvine_bt_board.h"

namespace chre {

void StartBluetoothOffload(const pw::thread::Options& rxOptions,
                           const pw::thread::Options& workerOptions) {
  static PalvineBtBoard board;
  btInit(board, rxOptions, workerOptions);
  StartBtSocketService();
}

}  // namespace chre
