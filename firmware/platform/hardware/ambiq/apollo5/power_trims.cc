/*
 * Passes the fixed start-up temperature to the HAL and returns the thresholds it fills in, halting
 * on any failure status.
 */
#include "hardware/ambiq/apollo5/power_trims.h"

#include "am_hal_status.h"
#include "pw_assert/check.h"

extern "C" am_hal_pwrctrl_temp_thresh_t apollo5_update_temp(void) {
  am_hal_pwrctrl_temp_thresh_t thresholds{};
  PW_CHECK_UINT_EQ(am_hal_pwrctrl_temp_update(VEK_APOLLO5_STARTUP_TEMPERATURE_C, &thresholds),
                   AM_HAL_STATUS_SUCCESS);
  return thresholds;
}
