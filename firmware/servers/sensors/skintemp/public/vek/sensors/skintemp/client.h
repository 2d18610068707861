#pragma once

// The typed client of "Heat flux sensor": both chips' temperatures with
// their accuracy.

#include <cstdint>

#include "vek/sensors/client_base.h"
#include "vek/sensors/sensor_names.h"
#include "vek/sensors/skintemp/types.h"

namespace vek::sensors::skintemp {

inline constexpr const auto& kHeatFluxSensorName = names::kHeatFlux;

class HeatFluxClient
    : public ClientBase<DefaultClientTraits<HeatFluxSample,
                                            SampleEventsWithAccuracyIteratorImpl<HeatFluxSample>>> {
 public:
  explicit HeatFluxClient(SampleCallback callback, uint32_t priority = 0)
      : ClientBase(kHeatFluxSensorName, std::move(callback), priority) {}
};

}  // namespace vek::sensors::skintemp
