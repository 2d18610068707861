/*
 * Declares the nanoapp object through which CHRE starts advanced running dynamics and hands it
 * events, plus the structs that supply its dependencies. AdvancedRunningDynamicsMetrics owns the
 * three metric consumers, and its Parts method bundles references to them with the algorithm and
 * telemetry sink for the app's constructor.
 */
#pragma once

// The advanced running dynamics nanoapp's built-in registration
// ("AdvancedRunningDynamicsApp").

#include "advanced_running_dynamics/advanced_running_dynamics_app_manager.h"
#include "chre/target_platform/static_nanoapp.h"

namespace chre {

// Owns nothing. The fields match the parameters of the AdvancedRunningDynamicsAppManager
// constructor in type and order.
struct AdvancedRunningDynamicsParts {
  advanced_running_dynamics::ard::AdvancedRunningDynamicsAlgorithm& algorithm;
  advanced_running_dynamics::ard::RunningTelemetrySink& telemetry;
  fitness::MetricConsumer& ground_contact_time;
  fitness::MetricConsumer& vertical_oscillation;
  fitness::MetricConsumer& vertical_ratio;
};

// The health metrics library's consumers of the three metrics, with their
// batching parameters (ground contact time is an int metric).
struct AdvancedRunningDynamicsMetrics {
  using Type = fitness::CanonicalType;
  fitness::VolatileMetric<Type::kGroundContactTime,
                          hmo::AdvancedRunningDynamicsIntBatchingParameters>
      ground_contact_time;
  fitness::VolatileMetric<Type::kVerticalOscillation,
                          hmo::AdvancedRunningDynamicsFloatBatchingParameters>
      vertical_oscillation;
  fitness::VolatileMetric<Type::kVerticalRatio, hmo::AdvancedRunningDynamicsFloatBatchingParameters>
      vertical_ratio;

  // The result points into this object, so this object, the algorithm and the sink must outlive
  // whatever keeps it.
  AdvancedRunningDynamicsParts Parts(
      advanced_running_dynamics::ard::AdvancedRunningDynamicsAlgorithm& algorithm,
      advanced_running_dynamics::ard::RunningTelemetrySink& telemetry) {
    // Filled by position: the last three share one type, so a swap would compile and mix up
    // metrics.
    return {algorithm, telemetry, ground_contact_time, vertical_oscillation, vertical_ratio};
  }
};

class AdvancedRunningDynamicsApp : public vek::chre::StaticNanoapp {
 public:
  explicit AdvancedRunningDynamicsApp(const AdvancedRunningDynamicsParts& parts);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static advanced_running_dynamics::AdvancedRunningDynamicsAppManager* manager();

 private:
  AdvancedRunningDynamicsParts parts_;
};

AdvancedRunningDynamicsApp& BuiltInAdvancedRunningDynamicsApp();

}  // namespace chre
