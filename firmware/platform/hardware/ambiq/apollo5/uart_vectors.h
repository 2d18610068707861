#pragma once

// The four UART interrupt vectors and the driver each one serves. A driver
// installs itself when it enables its module.

#include <cstdint>

#include "hardware/ambiq/apollo5/pad_config.h"

namespace vek::hardware::ambiq::apollo5 {

using UartInterruptHandler = void (*)(void* driver);

// Installs `handler` with `driver` as the vector of UART `module` (and, on
// the simulated core, as the interrupt's handler). Null removes it.
void SetUartVector(uint32_t module, UartInterruptHandler handler, void* driver);

// Steps both UART drivers take on the HAL with an initialised `handle`:
// clears what is pending, installs the vector and enables the interrupt at
// `priority`.
void StartUartInterrupt(void* handle, uint32_t module, UartInterruptHandler handler, void* driver,
                        uint32_t priority);
// Stops the interrupt, lets the pads rest and powers the UART down for good.
void ShutDownUart(void* handle, uint32_t module, pad::Group pads);

}  // namespace vek::hardware::ambiq::apollo5
