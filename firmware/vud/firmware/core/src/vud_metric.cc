#include "vud/vud_metric.h"

namespace vud {

pw::metric::Group& GetVudMetricGroup() {
  // First used while static objects are built, before any thread runs.
  static pw::metric::Group group("vud", true);
  return group;
}

}  // namespace vud
