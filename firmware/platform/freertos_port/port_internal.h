#pragma once

#include "vek/freertos_port/port.h"

namespace vek::freertos_port::internal {

// The devices the board installed.
const BoardDevices& Devices();
void ResetDevices();
void ResetTick();

}  // namespace vek::freertos_port::internal
