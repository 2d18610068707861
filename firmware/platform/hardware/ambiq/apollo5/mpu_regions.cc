/*
 * Hands the default region table to the Armv8-M MPU code, callable from C.
 */
#include "hardware/ambiq/apollo5/mpu_regions.h"

extern "C" void vek_hardware_ambiq_apollo5_MpuInit(void) {
  vek::hardware::cpu::armv8m::MpuInit(vek::hardware::ambiq::apollo5::kDefaultMpuRegions,
                                      vek::hardware::cpu::armv8m::Privdefena::kDisabled);
}
