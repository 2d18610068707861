#pragma once

// The elevation nanoapp's built-in registration ("ElevationApp").

#include "chre/target_platform/static_nanoapp.h"
#include "elevation/elevation_app_manager.h"

namespace chre::elevation {

inline constexpr uint32_t kElevationAppVersion = 13;

struct ElevationParts {
  ElevationWrapper& algorithm;
  ElevationTelemetry& telemetry;
  fitness::MetricConsumer& gain;
  fitness::MetricConsumer& floors;
  fitness::MetricConsumer& absolute;
};

// The health metrics library's consumers of the three metrics, with their
// batching parameters.
struct ElevationMetrics {
  using Type = fitness::CanonicalType;
  fitness::CumulativeMetric<Type::kElevationGain, hmo::ElevationGainBatchingParameters> gain;
  fitness::CumulativeMetric<Type::kFloors, hmo::FloorsBatchingParameters> floors;
  fitness::VolatileMetric<Type::kAbsoluteElevation, hmo::AbsoluteElevationBatchingParameters>
      absolute;

  ElevationParts Parts(ElevationWrapper& algorithm, ElevationTelemetry& telemetry) {
    return {algorithm, telemetry, gain, floors, absolute};
  }
};

class ElevationApp : public vek::chre::StaticNanoapp {
 public:
  explicit ElevationApp(const ElevationParts& parts);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static ElevationAppManager* manager();

 private:
  ElevationParts parts_;
};

ElevationApp& BuiltInElevationApp();

}  // namespace chre::elevation
