#include "hardware/cpu/armv8m/mpu.h"

#include <array>

#include "cmsis_core.h"
#include "pw_assert/check.h"

namespace vek::hardware::cpu::armv8m {
namespace {

constexpr size_t kMairSlots = 8;

// Masks interrupts for its lifetime (the core has one CPU: this is the
// interrupt spin lock).
class InterruptLock {
 public:
  InterruptLock() : primask_(__get_PRIMASK()) { __disable_irq(); }
  ~InterruptLock() {
    if ((primask_ & 1u) == 0) __enable_irq();
  }

 private:
  uint32_t primask_;
};

#if defined(VEK_HOST)
std::array<RegionRegisters, 256> g_simulated_regions{};
#endif

// The selected region's registers now hold their final values.
void RegionWritten() {
#if defined(VEK_HOST)
  g_simulated_regions[MPU->RNR & 0xFF] = {MPU->RBAR, MPU->RLAR};
#endif
}

}  // namespace

void MpuInit(pw::span<const MpuRegion> mpu_regions, Privdefena privdefena) {
  InterruptLock lock;
  MPU->CTRL = 0;
  __DSB();
  __ISB();
  SCB->SHCSR = SCB->SHCSR | SCB_SHCSR_MEMFAULTENA_Msk;

  const uint32_t n_regs = (MPU->TYPE & MPU_TYPE_DREGION_Msk) >> MPU_TYPE_DREGION_Pos;
  PW_CHECK(n_regs >= mpu_regions.size());

  // Attribute slots, filled in region order; equal attributes share a slot.
  std::array<int, kMairSlots> slots;
  slots.fill(-1);
  uint32_t mair[2] = {0, 0};
  auto slot_of = [&slots](uint8_t attributes) {
    int mair_index = -1;
    for (size_t i = 0; i < kMairSlots && mair_index < 0; ++i) {
      if (slots[i] == attributes) {
        mair_index = static_cast<int>(i);
      } else if (slots[i] < 0) {
        slots[i] = attributes;
        mair_index = static_cast<int>(i);
      }
    }
    return mair_index;
  };
  for (const MpuRegion& region : mpu_regions) {
    const int mair_index = slot_of(region.attributes);
    PW_CHECK(mair_index >= 0);
    mair[mair_index / 4] &= ~(0xFFu << (8 * (mair_index % 4)));
    mair[mair_index / 4] |= static_cast<uint32_t>(region.attributes) << (8 * (mair_index % 4));
  }
  MPU->MAIR0 = mair[0];
  MPU->MAIR1 = mair[1];

  for (uint32_t i = 0; i < n_regs; ++i) {
    MPU->RNR = i;
    if (i < mpu_regions.size()) {
      const MpuRegion& region = mpu_regions[i];
      const uint32_t mair_index = static_cast<uint32_t>(slot_of(region.attributes));
      MPU->RLAR = 0;
      MPU->RBAR = (region.base & ~0x1Fu) | region.access;
      MPU->RLAR = ((region.end - 1) & ~0x1Eu) | (mair_index << 1) | 1u;
    } else {
      MPU->RBAR = 0;
      MPU->RLAR = 0;
    }
    RegionWritten();
  }

  if (privdefena == Privdefena::kEnabled) MPU->CTRL = MPU->CTRL | MPU_CTRL_PRIVDEFENA_Msk;
  MPU->CTRL = MPU->CTRL | MPU_CTRL_ENABLE_Msk;
  __DSB();
  __ISB();
}

void MpuDisable() {
  InterruptLock lock;
  __DMB();
  MPU->CTRL = 0;
  __DSB();
  __ISB();
}

#if defined(VEK_HOST)
RegionRegisters SimulatedRegion(uint32_t index) {
  return index < g_simulated_regions.size() ? g_simulated_regions[index] : RegionRegisters{};
}
#endif

}  // namespace vek::hardware::cpu::armv8m
