#pragma once

// Memory protection unit of the Armv8-M core.

#include <cstdint>

#include "pw_span/span.h"

namespace vek::hardware::cpu::armv8m {

// One MPU region: [base, end) with a memory attribute (MAIR encoding) and
// access bits that go into the low bits of RBAR (bits 2-1 access permission,
// bit 0 execute-never).
struct MpuRegion {
  uint32_t base;
  uint32_t end;  // exclusive
  uint8_t attributes;
  uint8_t access;
};

// Memory attributes.
inline constexpr uint8_t kAttrDeviceNGnRE = 0x04;
inline constexpr uint8_t kAttrNormalNonCacheable = 0x44;
inline constexpr uint8_t kAttrNormalWriteThroughReadAllocate = 0xAA;
inline constexpr uint8_t kAttrNormalWriteBackReadWriteAllocate = 0xFF;

// Access bits.
inline constexpr uint8_t kAccessReadWriteExecute = 0x2;
inline constexpr uint8_t kAccessReadWriteNeverExecute = 0x3;
inline constexpr uint8_t kAccessReadOnlyExecute = 0x6;
inline constexpr uint8_t kAccessReadOnlyNeverExecute = 0x7;

// Whether privileged code may use the default memory map outside the regions.
enum class Privdefena : bool { kDisabled = false, kEnabled = true };

// Programs `mpu_regions` into hardware regions 0.. in order (the others are
// disabled) and enables the MPU, with interrupts masked. More regions than
// the hardware has, or more than eight distinct attributes, is fatal.
void MpuInit(pw::span<const MpuRegion> mpu_regions, Privdefena privdefena);
void MpuDisable();

#if defined(VEK_HOST)
// The register file keeps only the RBAR/RLAR of the region RNR selects; the
// simulated MPU also keeps every region's pair for tests.
struct RegionRegisters {
  uint32_t rbar;
  uint32_t rlar;
};
RegionRegisters SimulatedRegion(uint32_t index);
#endif

}  // namespace vek::hardware::cpu::armv8m
