#pragma once

// The actuator's calibration: f0, Redc and Q from the calibration file on
// the persistent partition (passed on to the chip's stored values), or, when
// the file cannot serve, the chip's stored f0 and Redc; and the DVL PEQ
// filter centred on f0, written to the chip.
//
// The file is "key: value" lines (a carriage return before the line feed is
// dropped, a line without a colon ignored, a later key wins) whose values
// are Q-format hexadecimal: f0 unsigned 9.14, Redc unsigned 8.15, Q unsigned
// 7.16. Every value of the file is converted, and so checked, before
// anything is written to the chip.

#include <array>
#include <optional>
#include <string>

#include "cs40l26_vibrator/config.h"
#include "sys_utils/sysfs.h"
#include "vibhal/error.h"

namespace cs40l26_vibrator::calib {

inline constexpr char kCalibrationFile[] = "/mnt/vendor/persist/haptics/cs40l26.cal";

struct DvlPeqCoeffs {
  std::array<float, 3> num{};
  std::array<float, 3> den{};
  // "DvlPeqCoeffs { num: [a, b, c], den: [d, e, f] }".
  std::string ToString() const;
};

struct CalData {
  float f0 = 0;    // Hz
  float redc = 0;  // ohms
  std::optional<float> q;
  DvlPeqCoeffs dvl_peq_coeffs;

  // From the calibration file at `cal_path` (kCalibrationFile in the
  // driver) or the chip's stored values; writes the chip's attributes.
  static vibhal::Result<CalData> load(const sys_utils::SysfsController& sysfs,
                                      const config::Config& config,
                                      const std::string& cal_path = kCalibrationFile);
};

// The peaking filter at f0 for the configuration's DVL constants (48 kHz).
DvlPeqCoeffs ComputeDvlPeq(float f0, const config::Config& config);

}  // namespace cs40l26_vibrator::calib
