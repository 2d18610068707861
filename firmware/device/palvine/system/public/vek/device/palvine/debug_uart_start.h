#pragma once

// The debug UART's reader feeding the shell: only the "nff1" builds carry
// it (palvine_debug_uart_start); the others link palvine_no_debug_uart_start,
// which starts nothing.

namespace vek::device::palvine::system {

// Starts the debug UART read task on its detached thread.
void StartDebugUartReader();

}  // namespace vek::device::palvine::system
