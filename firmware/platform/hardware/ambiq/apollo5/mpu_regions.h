#pragma once

// The MPU regions of this MCU's memory map.

#include <array>

#include "hardware/ambiq/apollo5/memory_map.h"
#include "hardware/cpu/armv8m/mpu.h"

namespace vek::hardware::ambiq::apollo5 {

namespace armv8m = ::vek::hardware::cpu::armv8m;

// Regions 0-12 while the PSRAM is mapped.
inline constexpr std::array<armv8m::MpuRegion, 13> kDefaultMpuRegions = {{
    {kItcm.start, kItcm.end, armv8m::kAttrNormalNonCacheable, armv8m::kAccessReadOnlyExecute},
    {kMainStack.start, kDtcm.end, armv8m::kAttrNormalNonCacheable,
     armv8m::kAccessReadWriteNeverExecute},
    {kDtcmRodata.start, kDtcmRodata.end, armv8m::kAttrNormalNonCacheable,
     armv8m::kAccessReadOnlyNeverExecute},
    {kMramCode.start, kMramCode.end, armv8m::kAttrNormalWriteThroughReadAllocate,
     armv8m::kAccessReadOnlyExecute},
    // Read-only data and the start-up tables: start-up reads the wipe table
    // after the MPU is on (the persistent-RAM check).
    {kMramRodata.start, kStartupTables.end, armv8m::kAttrNormalWriteThroughReadAllocate,
     armv8m::kAccessReadOnlyNeverExecute},
    {kProvisioning.start, kProvisioning.end, armv8m::kAttrNormalWriteThroughReadAllocate,
     armv8m::kAccessReadOnlyNeverExecute},
    {kNonCacheableSram.start, kNonCacheableSram.end, armv8m::kAttrNormalNonCacheable,
     armv8m::kAccessReadWriteNeverExecute},
    {kSharedSram.start, kSharedSram.end, armv8m::kAttrNormalWriteBackReadWriteAllocate,
     armv8m::kAccessReadWriteNeverExecute},
    {kPsramText.start, kPsramText.end, armv8m::kAttrNormalWriteBackReadWriteAllocate,
     armv8m::kAccessReadOnlyExecute},
    {kPsramLoadableText.start, kPsramLoadableText.end,
     armv8m::kAttrNormalWriteBackReadWriteAllocate, armv8m::kAccessReadWriteExecute},
    {kPsramRodata.start, kPsramRodata.end, armv8m::kAttrNormalWriteBackReadWriteAllocate,
     armv8m::kAccessReadOnlyNeverExecute},
    {kPsramData.start, kPsramData.end, armv8m::kAttrNormalWriteBackReadWriteAllocate,
     armv8m::kAccessReadWriteNeverExecute},
    {kPeripherals.start, kPeripherals.end, armv8m::kAttrDeviceNGnRE,
     armv8m::kAccessReadWriteNeverExecute},
}};

// The regions while the PSRAM interface sleeps: the default ones without the
// PSRAM window, so a stray PSRAM access faults instead of hanging the bus.
inline constexpr std::array<armv8m::MpuRegion, 9> kMspiOffMpuRegions = {{
    kDefaultMpuRegions[0],
    kDefaultMpuRegions[1],
    kDefaultMpuRegions[2],
    kDefaultMpuRegions[3],
    kDefaultMpuRegions[4],
    kDefaultMpuRegions[5],
    kDefaultMpuRegions[6],
    kDefaultMpuRegions[7],
    kDefaultMpuRegions[12],
}};

}  // namespace vek::hardware::ambiq::apollo5

extern "C" {
// Programs kDefaultMpuRegions with the default memory map off for privileged
// code.
void vek_hardware_ambiq_apollo5_MpuInit(void);
}
