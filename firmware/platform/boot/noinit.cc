/*
 * Places objects in the simulated crash region on builds other than the MCU, either from a cursor
 * that only moves forward or at a fixed address below the cursor's start. Nothing is ever handed
 * back.
 */
#include "boot/noinit.h"

#if !defined(VEK_MCU)

#include <cstdint>
#include <mutex>

#include "hardware/ambiq/apollo5/address_map.h"
#include "hardware/ambiq/apollo5/memory_map.h"
#include "pw_assert/check.h"

namespace vek::boot::internal {

void* PlaceInNoinit(size_t size, size_t alignment) {
  using vek::hardware::ambiq::apollo5::kCrashRegion;
  static std::mutex mutex;
  // The drop box and the persistent snapshot have fixed places before it.
  static uint32_t next = VEK_NOINIT_FREE_START;
  std::lock_guard lock(mutex);
  // Rounds next up to a multiple of alignment: 0x1001 with alignment 8 gives 0x1008.
  const uint32_t address = static_cast<uint32_t>((next + alignment - 1) / alignment * alignment);
  // Comparing size with the room left, once address is known to be within the region, avoids a sum
  // that could wrap.
  PW_CHECK(address <= kCrashRegion.end && size <= kCrashRegion.end - address,
           "the crash region is full");
  next = address + static_cast<uint32_t>(size);
  return vek::hardware::ambiq::apollo5::DeviceMemory(address, static_cast<uint32_t>(size));
}

void* PlaceInNoinitAt(uint32_t address, size_t size) {
  using vek::hardware::ambiq::apollo5::kCrashRegion;
  PW_CHECK(address >= kCrashRegion.start && address + size <= VEK_NOINIT_FREE_START,
           "a fixed crash region object lies outside its place");
  return vek::hardware::ambiq::apollo5::DeviceMemory(address, static_cast<uint32_t>(size));
}

}  // namespace vek::boot::internal

#endif
