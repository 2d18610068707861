#pragma once

// The distance nanoapp's built-in registration ("DistanceApp").

#include "chre/target_platform/static_nanoapp.h"
#include "distance/distance_app_manager.h"

namespace chre::distance {

inline constexpr uint32_t kDistanceAppVersion = 7;
inline constexpr uint32_t kPermissionGnss = 2;

// What the manager is built from: the algorithm and the four consumers
// (the step-length consumer may be null).
struct DistanceParts {
  DistanceWrapper& algorithm;
  fitness::MetricConsumer& distance;
  fitness::MetricConsumer& pace;
  fitness::MetricConsumer& speed;
  fitness::MetricConsumer* step_length;
};

// The health metrics library's consumers of the four metrics, with their
// batching parameters.
struct DistanceMetrics {
  using Type = fitness::CanonicalType;
  fitness::CumulativeMetric<Type::kDistance, hmo::DistanceBatchingParameters> distance;
  fitness::VolatileMetric<Type::kPace, hmo::PaceBatchingParameters> pace;
  fitness::VolatileMetric<Type::kSpeed, hmo::PaceBatchingParameters> speed;
  fitness::VolatileMetric<Type::kStepLength, hmo::StepLengthBatchingParameters> step_length;

  DistanceParts Parts(DistanceWrapper& algorithm) {
    return {algorithm, distance, pace, speed, &step_length};
  }
};

class DistanceApp : public vek::chre::StaticNanoapp {
 public:
  explicit DistanceApp(const DistanceParts& parts);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  // The manager of the running nanoapp (null before the start).
  static DistanceAppManager* manager();

 private:
  DistanceParts parts_;
};

// The built-in instance of the image.
DistanceApp& BuiltInDistanceApp();

}  // namespace chre::distance
