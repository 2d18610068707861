#pragma once

// Data-cache maintenance around DMA on whole 32-byte cache lines: clean a
// buffer before a device reads it, invalidate it before and after a device
// writes it.

#include <cstddef>
#include <cstdint>

#include "am_hal_cachectrl.h"

namespace vek::hardware::ambiq::apollo5 {

inline constexpr size_t kCacheLineBytes = 32;

constexpr size_t RoundUpToCacheLine(size_t size) {
  return (size + kCacheLineBytes - 1) / kCacheLineBytes * kCacheLineBytes;
}

inline am_hal_cachectrl_range_t CacheRange(const void* data, size_t size) {
  return {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)),
          static_cast<uint32_t>(RoundUpToCacheLine(size))};
}

// The device is about to read (or write) `size` bytes at `data`.
inline void SyncForDevice(const void* data, size_t size) {
  const am_hal_cachectrl_range_t range = CacheRange(data, size);
  am_hal_cachectrl_dcache_clean(&range);
}

// The device has written `size` bytes at `data`; the CPU reads them next.
inline void SyncForCpu(const void* data, size_t size) {
  const am_hal_cachectrl_range_t range = CacheRange(data, size);
  am_hal_cachectrl_dcache_invalidate(&range, false);
}

}  // namespace vek::hardware::ambiq::apollo5
