/*
 * Translates between 32-bit device addresses and pointers. In a host build both directions ask the
 * simulator's memory map, while on the MCU both are plain casts that ignore the size.
 */
#include "hardware/ambiq/apollo5/address_map.h"

#include <cstdint>

#if defined(VEK_HOST)
#include "am_sim/sim.h"
#include "pw_assert/check.h"
#endif

namespace vek::hardware::ambiq::apollo5 {

void* DeviceMemory(uint32_t address, uint64_t size) {
#if defined(VEK_HOST)
  // The size is tested before the narrowing cast, which would otherwise turn a request of 4 GiB +
  // 16 bytes into one of 16.
  void* memory =
      size <= UINT32_MAX ? am_sim::MapAddress(address, static_cast<uint32_t>(size)) : nullptr;
  if (memory == nullptr) {
    PW_CRASH("Bus fault: no memory at 0x%08x (%llu bytes)", static_cast<unsigned>(address),
             static_cast<unsigned long long>(size));
  }
  return memory;
#else
  (void)size;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
#endif
}

uintptr_t DeviceAddressOf(const void* pointer, size_t size) {
#if defined(VEK_HOST)
  if (const auto address = am_sim::DeviceAddressOf(pointer, size); address.has_value()) {
    return *address;
  }
#else
  (void)size;
#endif
  return reinterpret_cast<uintptr_t>(pointer);
}

}  // namespace vek::hardware::ambiq::apollo5
