// Power domains of the peripherals, register access by address, and the
// power-on reset of the small peripherals (ADC, random generator).

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "am_hal_adc.h"
#include "am_hal_pwrctrl_periph.h"
#include "am_hal_reg.h"
#include "am_hal_status.h"
#include "am_hal_trng.h"
#include "am_sim/trng.h"
#include "sim_internal.h"
#include "small_peripherals_internal.h"

namespace am_sim {
namespace {

// Keeps one on flag and one enable count per peripheral power domain, and routes register access
// by address to the ADC and random generator models. The HAL functions change the shared
// PeriphPower record under its mutex, and the am_sim functions read it back. The OTP domain is the
// exception: its own model decides first, and the record follows if that succeeds.
struct PeriphPower {
  std::mutex mutex;
  bool on[AM_HAL_PWRCTRL_PERIPH_MAX] = {};
  uint32_t enables[AM_HAL_PWRCTRL_PERIPH_MAX] = {};
};

PeriphPower& P() {
  static PeriphPower power;
  return power;
}

constexpr uint32_t kTrngBlockSize = 0x100;

}  // namespace

namespace internal {

void ResetPeriphPower() {
  std::lock_guard lock(P().mutex);
  for (bool& on : P().on) on = false;
  for (uint32_t& count : P().enables) count = 0;
}

bool PeriphPoweredNow(uint32_t peripheral) {
  std::lock_guard lock(P().mutex);
  return peripheral < AM_HAL_PWRCTRL_PERIPH_MAX && P().on[peripheral];
}

void ResetSmallPeripherals() {
  ResetPeriphPower();
  ResetAdc();
  ResetTrng();
}

}  // namespace internal

bool PeriphPowered(uint32_t peripheral) { return internal::PeriphPoweredNow(peripheral); }

// Counts successful enables since the last reset, repeats included. A disable does not lower it,
// and a single disable turns the domain off however many enables came before.
uint32_t PeriphEnables(uint32_t peripheral) {
  std::lock_guard lock(P().mutex);
  return peripheral < AM_HAL_PWRCTRL_PERIPH_MAX ? P().enables[peripheral] : 0;
}

}  // namespace am_sim

using am_sim::P;
using am_sim::internal::LogCall;

extern "C" {

uint32_t am_hal_pwrctrl_periph_enable(am_hal_pwrctrl_periph_e ePeripheral) {
  if (ePeripheral >= AM_HAL_PWRCTRL_PERIPH_MAX) return AM_HAL_STATUS_OUT_OF_RANGE;
  if (ePeripheral == AM_HAL_PWRCTRL_PERIPH_OTP) {
    // The OTP block keeps its own state with the MRAM model (which logs).
    const uint32_t status = am_sim::internal::OtpPowerEnable();
    if (status != AM_HAL_STATUS_SUCCESS) return status;
  } else {
    LogCall("am_hal_pwrctrl_periph_enable(0x%x)", static_cast<unsigned>(ePeripheral));
  }
  std::lock_guard lock(P().mutex);
  P().on[ePeripheral] = true;
  ++P().enables[ePeripheral];
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_periph_disable(am_hal_pwrctrl_periph_e ePeripheral) {
  if (ePeripheral >= AM_HAL_PWRCTRL_PERIPH_MAX) return AM_HAL_STATUS_OUT_OF_RANGE;
  if (ePeripheral == AM_HAL_PWRCTRL_PERIPH_OTP) {
    const uint32_t status = am_sim::internal::OtpPowerDisable();
    if (status != AM_HAL_STATUS_SUCCESS) return status;
  } else {
    LogCall("am_hal_pwrctrl_periph_disable(0x%x)", static_cast<unsigned>(ePeripheral));
  }
  {
    // The lock ends with this block, before TrngPowerLost runs: the mutex is not recursive, so a
    // power query from inside that call would deadlock.
    std::lock_guard lock(P().mutex);
    P().on[ePeripheral] = false;
  }
  if (ePeripheral == AM_HAL_PWRCTRL_PERIPH_CRYPTO) am_sim::internal::TrngPowerLost();
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_periph_enabled(am_hal_pwrctrl_periph_e ePeripheral, bool* bEnabled) {
  if (ePeripheral >= AM_HAL_PWRCTRL_PERIPH_MAX || bEnabled == nullptr) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  // The OTP model answers for its own state; the flag in P() is not consulted.
  if (ePeripheral == AM_HAL_PWRCTRL_PERIPH_OTP) return am_sim::internal::OtpPowerEnabled(bEnabled);
  *bEnabled = am_sim::internal::PeriphPoweredNow(ePeripheral);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_reg_read(uint32_t ui32Address) {
  if (ui32Address == AM_REG_ADC_FIFO_ADDR) return am_sim::internal::AdcFifoRegister();
  // The block covers offsets 0x00 to 0xFF, and the model gets the offset, not the address.
  if (ui32Address >= AM_REG_TRNG_BASE && ui32Address < AM_REG_TRNG_BASE + am_sim::kTrngBlockSize) {
    return am_sim::internal::TrngRead(ui32Address - AM_REG_TRNG_BASE);
  }
  // Stops the program, so that code using an unmodelled register does not run on with an invented
  // value.
  std::fprintf(stderr, "am_sim: read of an unsimulated register 0x%08x\n", ui32Address);
  std::abort();
}

void am_hal_reg_write(uint32_t ui32Address, uint32_t ui32Value) {
  if (ui32Address >= AM_REG_TRNG_BASE && ui32Address < AM_REG_TRNG_BASE + am_sim::kTrngBlockSize) {
    am_sim::internal::TrngWrite(ui32Address - AM_REG_TRNG_BASE, ui32Value);
    return;
  }
  // The ADC FIFO address has no write path, so a write to it ends here too.
  std::fprintf(stderr, "am_sim: write of an unsimulated register 0x%08x\n", ui32Address);
  std::abort();
}

}  // extern "C"
