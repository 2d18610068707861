#pragma once

// Test support of the PPG sensor's tests: the sensor's registry node as the
// board would give it, and the sensor on a register file without a device.

#include <string>

#include "../afe_test_support.h"
#include "vek/sensors/afe/ti/ppg/ppg_sensor.h"
#include "vud/vud_registry_script.h"

namespace vek::sensors::afe::ti::testing {

// "/dev/afe4510/0/ppg" with every key and two LEDs; `extra` lines follow.
inline std::string PpgNodeScript(const std::string& extra = "") {
  return "+/dev/afe4510/0/ppg\n"
         "period_factor=1\nled_current_range_ma=50\nenable_ambient_cancellation=1\n"
         "disable_deep_sleep=0\nenable_led_offdac=0\nioffdac_led_range_na=63750\n"
         "ioffdac_led_polarity=0\nuse_ambient_dac_for_led=0\nioffdac_ambient_range_na=15937.5\n"
         "ioffdac_ambient_polarity=0\npd_disconnect=0\npd_inputs=1 2 3 4 5\n"
         "embed_analog_aacm_in_fifo=0\ndelay_ana_acq=0\nreconvergence_threshold=0\n"
         "max_sample_rate_hz=100\nmin_sample_rate_hz=25\nphase_timing_mode=0\n"
         "aacm_calib_handler=1\nambient_off_dac_na=0\ntsep_samp=0 0\nambient_alerts=0\n"
         "+/dev/afe4510/0/ppg/dre\nenabled=0\nthreshold=0\nscale_factor=1\n"
         "+/dev/afe4510/0/ppg/leds/0\nled_type=0\ntx_pin=1\nmax_current=100\ntx_p_pin=1\n"
         "+/dev/afe4510/0/ppg/leds/1\nled_type=4\ntx_pin=2\nmax_current=100\ntx_p_pin=2\n" +
         extra;
}

// The AFE4510's PPG sensor on a register file, without a device.
class RegisterFilePpgSensor final : public gen2::afe4510::PpgSensorImpl {
 public:
  explicit RegisterFilePpgSensor(FakeAfeIo& io, GoldenData golden = nullptr)
      : PpgSensorImpl(golden) {
    set_register_access(&io);
  }
  using PpgSensor::ApplyAmbientCancellation;
};

}  // namespace vek::sensors::afe::ti::testing
