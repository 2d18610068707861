#pragma once

// Brings the Bluetooth offload up on this board: on the device over the
// board's controller UART and lines; in the host image over the simulated
// controller (its own process when "bt_controller.sock" exists under the
// simulation root, else in the image's process). Called once by the
// start-up task.

#include "pw_thread/options.h"

namespace chre {

void StartBluetoothOffload(const pw::thread::Options& rxOptions,
                           const pw::thread::Options& workerOptions);

}  // namespace chre
