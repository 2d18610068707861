#include "hardware/ambiq/apollo5/address_map.h"

#include <cstdint>

#if defined(VEK_HOST)
#include "am_sim/sim.h"
#include "pw_assert/check.h"
#endif

namespace vek::hardware::ambiq::apollo5 {

void* DeviceMemory(uint32_t address, uint32_t size) {
#if defined(VEK_HOST)
  void* memory = am_sim::MapAddress(address, size);
  if (memory == nullptr) {
    PW_CRASH("Bus fault: no memory at 0x%08x (%u bytes)", static_cast<unsigned>(address),
             static_cast<unsigned>(size));
  }
  return memory;
#else
  (void)size;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
#endif
}

}  // namespace vek::hardware::ambiq::apollo5
