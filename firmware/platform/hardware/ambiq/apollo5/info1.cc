/*
 * Reads a single INFO1 word through the HAL, switching the OTP peripheral on first if it was off.
 */
#include "hardware/ambiq/apollo5/info1.h"

#include "am_hal_info.h"
#include "am_hal_pwrctrl.h"
#include "am_hal_status.h"
#include "pw_assert/check.h"

namespace vek::hardware::ambiq::apollo5 {

pw::Result<uint32_t> Info1Register::ReadRegister(uint32_t word_offset) {
  bool otp_enabled = false;
  PW_CHECK_UINT_EQ(am_hal_pwrctrl_periph_enabled(AM_HAL_PWRCTRL_PERIPH_OTP, &otp_enabled),
                   AM_HAL_STATUS_SUCCESS);
  if (!otp_enabled) {
    PW_CHECK_UINT_EQ(am_hal_pwrctrl_periph_enable(AM_HAL_PWRCTRL_PERIPH_OTP),
                     AM_HAL_STATUS_SUCCESS);
  }
  uint32_t register_value = 0;
  PW_CHECK_UINT_EQ(
      am_hal_info1_read(AM_HAL_INFO_INFOSPACE_OTP_INFO1, word_offset, 1, &register_value),
      AM_HAL_STATUS_SUCCESS);
  // otp_enabled still holds the state from before the read, so a block that was already powered
  // stays on for whoever else uses it.
  if (!otp_enabled) {
    PW_CHECK_UINT_EQ(am_hal_pwrctrl_periph_disable(AM_HAL_PWRCTRL_PERIPH_OTP),
                     AM_HAL_STATUS_SUCCESS);
  }
  return register_value;
}

}  // namespace vek::hardware::ambiq::apollo5
