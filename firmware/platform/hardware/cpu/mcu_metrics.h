#pragma once

#include "pw_metric/metric.h"

namespace vek::hardware {

// The MCU's metric group (a global group, "mcu"): "boot_count",
// "rev_major", "rev_minor", "rev_trim", "deep_sleep", "idle" and "uptime".
pw::metric::Group& GetMcuMetricGroup();

}  // namespace vek::hardware

namespace vek::hardware::cpu {
using vek::hardware::GetMcuMetricGroup;
}  // namespace vek::hardware::cpu
