#pragma once

// The runtime calls the library makes, answered for its fuzz targets: a
// clock the target moves, timers that fire only when the target says, a
// host link that takes every chunk, an event queue that frees at once, a
// heap that frees what it gives. Each input is one synchronous pass.

#include <cstdint>

namespace hmo_fuzz {

// The runtime's time in ns (starts at one second).
uint64_t& Now();

}  // namespace hmo_fuzz
