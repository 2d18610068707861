#pragma once

// What the context hub's extensions use of the heart-rate sensor: the
// injection of heart-rate values computed by nanoapps (context hub thread)
// and the algorithm's gating callback.

#include <cstdint>

#include "vek/sensors/hr/heart_rate_algorithm.h"

namespace vek::sensors::hr {

// Hands one reading to the started heart-rate algorithm; with none started
// the reading is counted ("inject_while_stopped") and dropped.
void injectHrData(uint64_t time_ns, int32_t heart_rate, int32_t accuracy);

}  // namespace vek::sensors::hr
