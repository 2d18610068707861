#pragma once

// The kinds of transport to the controller: the built-in UART H4 one,
// vendor types 100 to 199 made by registered factories, and kUnknown for
// none. Values outside the named ones are vendor types.

#include <cstdint>

namespace bluetooth_hal::transport {

enum class TransportType : int32_t {
  kUartH4 = 1,
  kUnknown = 1000,
};

}  // namespace bluetooth_hal::transport
