#pragma once

// Cache maintenance around DMA. The MCU's data cache covers the shared SRAM
// and PSRAM but not the tightly coupled data memory nor the non-cacheable
// SRAM; a buffer a peripheral reads must be cleaned to memory first, and a
// buffer it writes must cover whole 32-byte cache lines (an invalidate would
// otherwise drop the neighbours' dirty data) and be invalidated afterwards.
//
// A DmaMemory describes one buffer and which way the transfer goes; it holds
// no other state. The caller owns the buffer for the duration of the DMA.
// Addresses are MCU addresses (address_map.h): on the host, buffers in
// simulated memory are checked at their simulated address.

#include <cstddef>
#include <cstdint>

#include "pw_span/span.h"

namespace vek::hardware::ambiq::apollo5 {

class DmaMemory {
 public:
  // Which way the transfer goes.
  enum Direction : uint8_t {
    kToDevice = 1,    // the peripheral reads the memory
    kFromDevice = 2,  // the peripheral writes it
  };

  static constexpr uint32_t kCacheLineSize = 32;
  // Memories the data cache does not cover (ends exclusive).
  static constexpr uint32_t kDtcmStart = 0x20000000;
  static constexpr uint32_t kDtcmEnd = 0x20080000;
  static constexpr uint32_t kNonCacheableStart = 0x20080000;
  static constexpr uint32_t kNonCacheableEnd = 0x20087EF0;  // end of the non-cacheable bss

  DmaMemory(pw::span<std::byte> buffer, Direction direction)
      : buffer_(buffer), direction_(direction) {}

  pw::span<std::byte> buffer() const { return buffer_; }
  Direction direction() const { return direction_; }

  // True for a buffer in an uncached memory (it must end before the memory's
  // end), for any buffer the peripheral only reads, and otherwise for a
  // buffer whose start and end are both on cache-line boundaries.
  static bool IsDmaSafe(pw::span<const std::byte> buffer, Direction direction);

  // Before the transfer: cleans the buffer's cache lines to memory (outside
  // the uncached memories). A buffer that is not DMA safe is fatal.
  void SyncForDevice() const;
  // After the transfer: invalidates the buffer's cache lines when the
  // peripheral wrote it (outside the uncached memories). A buffer that is
  // not DMA safe is fatal.
  void SyncForCpu() const;

 private:
  pw::span<std::byte> buffer_;
  Direction direction_;
};

}  // namespace vek::hardware::ambiq::apollo5
