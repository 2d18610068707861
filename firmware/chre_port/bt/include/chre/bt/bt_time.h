#pragma once

// Time of the Bluetooth offload: the sensor framework's nanoseconds since
// reset, read from the steady clock (32768 ticks per second).

#include <cstdint>

namespace chre {

uint64_t btTimeNs();
// Milliseconds, truncated to 32 bits (debug records, log entries).
inline uint32_t btTimeMs() { return static_cast<uint32_t>(btTimeNs() / 1000000); }

}  // namespace chre
