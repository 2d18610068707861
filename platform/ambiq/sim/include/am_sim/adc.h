#pragma once

// The simulated ADC, seen from outside the MCU (host builds only).
//
// A software trigger converts every enabled slot at once while the ADC is
// initialised, configured, enabled and awake: each conversion is the input
// level of the slot's channel, pushed to a 16-entry FIFO (a full FIFO drops
// the result). The FIFO register's count field (AM_REG_ADC_FIFO_ADDR) counts
// the results waiting. The temperature request converts a sensor voltage to
// degrees Celsius with the line of TemperatureOfVolts.

#include <cstdint>
#include <optional>

#include "am_hal_adc.h"

namespace am_sim {

inline constexpr uint32_t kAdcFifoDepth = 16;

// The 14-bit conversion result of `channel` (0-12) from now on (0 after a
// power-on reset).
void AdcSetInput(uint32_t channel, uint32_t result14);
// The 14-bit result standing for `volts` (volts = result x 1.19 / 4096).
uint32_t AdcResultForVolts(double volts);
// The temperature-sensor line: 0.75 V at 25 degrees, 3 mV per degree.
double AdcTemperatureOfVolts(double volts);
double AdcVoltsOfTemperature(double celsius);

// The next am_hal_adc_samples_read fails with `status` (taking nothing).
void AdcFailNextRead(uint32_t status);

struct AdcState {
  bool initialised = false;
  bool enabled = false;
  am_hal_sysctrl_power_state_e power = AM_HAL_SYSCTRL_DEEPSLEEP;
  bool retained = false;  // the last power change kept the configuration
  std::optional<am_hal_adc_config_t> config;
  std::optional<am_hal_adc_slot_config_t> slots[AM_HAL_ADC_MAX_SLOTS];
  uint32_t triggers = 0;
  uint32_t samples_read = 0;
};
AdcState GetAdcState();

}  // namespace am_sim
