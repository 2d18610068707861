#pragma once

// The distance estimator of the common generation's ranging sessions: a
// device layer may register its own under key 0 of the provider registry;
// the default one computes nothing (0.0 m, confidence 0).

#include <any>
#include <string>

#include "bluetooth_hal/util/provider_factory.h"

namespace bluetooth_hal::extensions::cs {

class ChannelSoundingDistanceEstimatorInterface {
 public:
  virtual ~ChannelSoundingDistanceEstimatorInterface() = default;
  // Called before every estimate.
  virtual void PrepareEstimate() = 0;
  // In [0, 1]; the session reports it as the confidence level.
  virtual double GetConfidenceLevel() = 0;
  virtual double GetVelocity() = 0;
  // Not used by the sessions of this program.
  virtual void ResetHistory() = 0;
  virtual void ReloadConfiguration() = 0;
  virtual std::string Describe() = 0;
  // The procedure's ChannelSoudingRawData in, the distance in metres out.
  virtual double EstimateDistanceImpl(const std::any& raw_data) = 0;
};

class ChannelSoundingDistanceEstimator : public ChannelSoundingDistanceEstimatorInterface {
 public:
  void PrepareEstimate() override {}
  double GetConfidenceLevel() override { return GetVelocity(); }
  double GetVelocity() override { return 0.0; }
  void ResetHistory() override {}
  void ReloadConfiguration() override {}
  std::string Describe() override { return "default"; }
  // -1.0 when `raw_data` holds no ChannelSoudingRawData, else 0.0.
  double EstimateDistanceImpl(const std::any& raw_data) override;
};

using ChannelSoundingDistanceEstimatorFactory =
    util::MultiKeyProviderFactory<int, ChannelSoundingDistanceEstimatorInterface>;
inline constexpr int kDistanceEstimatorKey = 0;

}  // namespace bluetooth_hal::extensions::cs
