#include "sim_devices/sim_afe4510.h"
#include "wellness/spo2.h"

namespace vek::device::palvine::host {

double EngineSpo2Calibration(double r, double dc_ratio) {
  const float f[7] = {static_cast<float>(r),
                      static_cast<float>(r * r),
                      static_cast<float>(r * r * r),
                      1.0f,
                      1.0f,
                      static_cast<float>(dc_ratio / r),
                      1.0f};
  return static_cast<double>(spo2_regression(98.49f, f));
}

}  // namespace vek::device::palvine::host
