#pragma once

// Brings the Bluetooth offload up on this board over the board's controller
// UART (UART 2) and lines. In the host image those pads of the simulated MCU
// are wired to the controller simulator first (its own process when
// "bt_controller.sock" exists under the simulation root, else in the
// image's process). Called once by the start-up task.

#include "pw_thread/options.h"

namespace chre {

void StartBluetoothOffload(const pw::thread::Options& rxOptions,
                           const pw::thread::Options& workerOptions);

}  // namespace chre
