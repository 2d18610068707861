/*
 * Sorts addresses into code and stack regions by the memory map and reads device memory through
 * one helper, which copies straight from the address on the MCU and goes through the simulator's
 * address mapping on the host.
 */
#include "hardware/fault/memory.h"

#include <cstring>

#include "hardware/ambiq/apollo5/memory_map.h"

#if !defined(VEK_MCU)
#include "am_sim/sim.h"
#endif

namespace vek::crash {
namespace {

using namespace vek::hardware::ambiq::apollo5;

// The end is exclusive, so an address equal to it is outside.
bool In(const MemoryRange& range, uint32_t address) {
  return address >= range.start && address < range.end;
}

bool Read(uint32_t address, void* out, uint32_t size) {
#if defined(VEK_MCU)
  std::memcpy(out, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), size);
  return true;
#else
  const void* host = am_sim::MapAddress(address, size);
  // The caller's value stays unchanged when the address isn't mapped.
  if (host == nullptr) return false;
  std::memcpy(out, host, size);
  return true;
#endif
}

}  // namespace

bool IsAddressValidForCode(uint32_t address) {
  return In(kMramCode, address) || In(kItcm, address) || In(kPsramText, address);
}

bool IsAddressValidForStack(uint32_t address) {
  return In(kPsramData, address) || In(kMainStack, address) || In(kDtcm, address) ||
         In(kSharedSram, address);
}

bool CheckSP(uint32_t sp) { return (sp & 3) == 0 && IsAddressValidForStack(sp); }

bool ReadHalfword(uint32_t address, uint16_t& value) { return Read(address, &value, 2); }
bool ReadWord(uint32_t address, uint32_t& value) { return Read(address, &value, 4); }

}  // namespace vek::crash
