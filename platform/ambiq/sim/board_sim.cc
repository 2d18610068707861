// Clock sources, the chip's identification.

#include "am_hal_clkgen.h"
#include "am_hal_mcuctrl.h"
#include "am_hal_status.h"
#include "am_sim/sim.h"
#include "am_util_id.h"
#include "apollo5_regs.h"
#include "sim_internal.h"

using am_sim::internal::LogCall;

extern "C" {

// Answers the HAL's calls for clock sources and chip identity. Each control call accepts a single
// request and logs it with its argument, while the identification is built from the simulated
// MCUCTRL registers.
uint32_t am_hal_mcuctrl_control(am_hal_mcuctrl_control_e eControl, void* pArgs) {
  if (eControl != AM_HAL_MCUCTRL_CONTROL_EXTCLK32K_ENABLE || pArgs == nullptr) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  LogCall("am_hal_mcuctrl_control(%d, %d)", static_cast<int>(eControl),
          *static_cast<bool*>(pArgs) ? 1 : 0);
  return AM_HAL_STATUS_SUCCESS;
}

// pArgs is read as a uint32_t for the log, so the caller must pass a pointer to at least that
// much.
uint32_t am_hal_clkgen_control(am_hal_clkgen_control_e eControl, void* pArgs) {
  if (eControl != AM_HAL_CLKGEN_CONTROL_HFADJ_ENABLE || pArgs == nullptr) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  LogCall("am_hal_clkgen_control(%d, 0x%08x)", static_cast<int>(eControl),
          *static_cast<uint32_t*>(pArgs));
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_util_id_device(am_util_id_t* psIDDevice) {
  // Read before the null check because the revision is also the return value.
  const uint32_t rev = MCUCTRL->CHIPREV & MCUCTRL_CHIPREV_REVISION_Msk;
  if (psIDDevice != nullptr) {
    psIDDevice->pui8VendorName = "SIM";
    psIDDevice->pui8DeviceName = "Apollo5";
    // Major revision 1 is 'A'; minor revision 1 is '0'.
    psIDDevice->ui8ChipRevMaj = static_cast<uint8_t>('A' + ((rev >> 4) & 0xF) - 1);
    // A revision of 0x21 gives 'B' as major and '0' as minor.
    psIDDevice->ui8ChipRevMin = static_cast<uint8_t>('0' + (rev & 0xF) - 1);
    psIDDevice->ui32TrimVersion = am_sim::kTrimVersion;
    psIDDevice->sMcuCtrlDevice = {MCUCTRL->CHIPID0, MCUCTRL->CHIPID1};
  }
  return rev;
}

}  // extern "C"
