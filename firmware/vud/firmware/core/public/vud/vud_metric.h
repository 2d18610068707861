#pragma once

#include "pw_metric/metric.h"

namespace vud {

// The framework's metric group "vud" (a global group), made on first use;
// the framework's metrics hang below it.
pw::metric::Group& GetVudMetricGroup();

}  // namespace vud
