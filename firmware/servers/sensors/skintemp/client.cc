#include "vek/sensors/skintemp/client.h"

#include <cstddef>

namespace vek::sensors::skintemp {

// The client's record is the sample event's layout: time, two values, then
// the accuracy.
static_assert(offsetof(HeatFluxSample, temperature) == 8, "HeatFluxSample layout");
static_assert(offsetof(HeatFluxSample, accuracy) == 16, "HeatFluxSample layout");

}  // namespace vek::sensors::skintemp
