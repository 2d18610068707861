#pragma once

#include "am_hal_pwrctrl.h"

#ifdef __cplusplus
extern "C" {
#endif

// Die temperature (Celsius) the trims are set for at start-up, before the
// ADC can measure it; the power/temperature compensation service corrects
// the trims once it has a reading.
#define VEK_APOLLO5_STARTUP_TEMPERATURE_C 25.0f

// Applies the temperature-dependent power trims and returns the temperature
// band in which they hold. A HAL failure is fatal.
am_hal_pwrctrl_temp_thresh_t apollo5_update_temp(void);

#ifdef __cplusplus
}
#endif
