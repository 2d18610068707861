#pragma once

// CRC-32 of IEEE 802.3 (the CRC of zlib) on the MCU's CRC engine.

#include <cstddef>
#include <cstdint>

namespace vek::hardware::ambiq::apollo5 {

class Crc32 {
 public:
  // The engine takes whole words; the last 0-3 bytes continue in software.
  // A failing engine is fatal.
  static uint32_t Calculate(const void* data, size_t size);
};

}  // namespace vek::hardware::ambiq::apollo5
