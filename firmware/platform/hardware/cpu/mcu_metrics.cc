/*
 * Keeps the single "mcu" metric group, built on first call.
 */
#include "hardware/cpu/mcu_metrics.h"

namespace vek::hardware {

pw::metric::Group& GetMcuMetricGroup() {
  static pw::metric::Group group("mcu", true);
  return group;
}

}  // namespace vek::hardware
