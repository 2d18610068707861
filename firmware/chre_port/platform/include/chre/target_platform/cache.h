#pragma once

#include <cstdint>

namespace chre {

// Data cache lines are 32 bytes on this MCU.
inline constexpr uint32_t kDataCacheLineSize = 32;

// Cleans the data cache over [address, address + size) after code has been
// written there, so that instruction fetches see it.
void wipeSystemCaches(uint32_t address, int32_t size);

}  // namespace chre

namespace vek::chre::platform {

// Calls clean(line address) once per cache line the range touches, starting
// at `address` and stepping by a line; nothing for a size below 1.
template <typename Clean>
void ForEachDataCacheLine(uint32_t address, int32_t size, Clean&& clean) {
  if (size < 1) return;
  const uint32_t offset = address % ::chre::kDataCacheLineSize;
  uint32_t lines = (offset + static_cast<uint32_t>(size) + ::chre::kDataCacheLineSize - 1) /
                   ::chre::kDataCacheLineSize;
  for (uint32_t line_address = address; lines > 0; --lines) {
    clean(line_address);
    line_address += ::chre::kDataCacheLineSize;
  }
}

}  // namespace vek::chre::platform
