#include <array>

#include "sim_devices/sim_afe4510.h"
#include "vek/sensors/eda/ceda.h"

namespace vek::device::palvine::host {

std::array<double, 2> BoardEdaMapping(double i, double q) {
  namespace eda = vek::sensors::eda;
  // The board's per-subject calibration (i, q) = M (a, b) + offset, solved
  // for (a, b).
  const double m00 = eda::kZSubjICoefs[0], m01 = eda::kZSubjICoefs[1];
  const double m10 = eda::kZSubjQCoefs[0], m11 = eda::kZSubjQCoefs[1];
  const double y0 = i - eda::kZSubjICoefs[2], y1 = q - eda::kZSubjQCoefs[2];
  const double det = m00 * m11 - m01 * m10;
  return {(m11 * y0 - m01 * y1) / det, (m00 * y1 - m10 * y0) / det};
}

}  // namespace vek::device::palvine::host
