#pragma once

// The four UART interrupt vectors and the driver each one serves. A driver
// installs itself when it enables its module.

#include <cstdint>

namespace vek::hardware::ambiq::apollo5 {

using UartInterruptHandler = void (*)(void* driver);

// Installs `handler` with `driver` as the vector of UART `module` (and, on
// the simulated core, as the interrupt's handler). Null removes it.
void SetUartVector(uint32_t module, UartInterruptHandler handler, void* driver);

}  // namespace vek::hardware::ambiq::apollo5
