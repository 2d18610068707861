// The builds without the debug UART reader ("p1", "evt1").

#include "vek/device/palvine/debug_uart_start.h"

namespace vek::device::palvine::system {

void StartDebugUartReader() {}

}  // namespace vek::device::palvine::system
