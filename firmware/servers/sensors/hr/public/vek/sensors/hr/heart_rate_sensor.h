#pragma once

// The "HeartRate" sensor (framework type 41, registry node "/algo/hr"): an
// on-change sensor that publishes {heart rate, 0} as the heart-rate
// algorithm hands results over. "algorithm_id" selects the algorithm (only
// the nanoapp algorithm, 2, exists); "enable_src" its sampling-rate
// conversion flag. Runs on the algorithm worker.

#include <cstdint>

#include "vek/sensors/hr/heart_rate_algorithm.h"
#include "vek/sensors/sensor_base.h"
#include "vek/sensors/sensor_names.h"

namespace vek::sensors::hr {

// One reading of the heart-rate sensor as its typed clients see it.
struct HeartRateSample {
  uint64_t timestamp;
  float heart_rate;
  float reserved;
  uint8_t accuracy;
};

class HeartRateSensorBase : public OnChangeSensorBase {
 public:
  HeartRateSensorBase(const char* name, const char* vendor, vud::VudSensorType type,
                      float max_range, HeartRateAlgorithm::AlgorithmType algorithm_type);

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  void Deinit() override;
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  bool IsAvailable() const override { return true; }

  HeartRateAlgorithm* active_algorithm() const { return active_algorithm_; }
  // Publishes a metric of the sensor's width (public for tests).
  void OnHeartRateAlgorithmCallback(HeartRateAlgorithm::AlgorithmType type,
                                    const HeartRateAlgorithm::Metric& metric);

 protected:
  void RegistryEventHandler(vud::VudEvent* event) override;
  void OnConfigurationChange(const char* path) override;
  void OnSettingsChange(vud::VudRegistryEvent* event) override;

 private:
  HeartRateAlgorithm& GetActiveAlgorithm();
  vud::VudErr ReadAlgorithmId(uint8_t& id);
  vud::VudErr UpdateActiveAlgorithm();
  vud::VudErr InitAlgorithm(HeartRateAlgorithm* algorithm);
  void DeinitAlgorithm();
  vud::VudErr SetAlgorithmSamplingRateConverter();

  HeartRateAlgorithm::AlgorithmType algorithm_type_;
  HeartRateAlgorithm* active_algorithm_ = nullptr;
  vud::VudRegistryNode* node_ = nullptr;
  bool sampling_ = false;
};

class HeartRateSensor : public HeartRateSensorBase {
 public:
  static constexpr vud::VudSensorType kType = 41;
  static constexpr const auto& kName = names::kHeartRate;
  static constexpr char kRegistryPath[] = "/algo/hr";

  HeartRateSensor();
  uint32_t GetDataVectorSize() override { return 2; }
};

// Checks an "algorithm_id" value: only the nanoapp algorithm is valid
// (kErrInvalidArg and "Invalid algorithm id %d" otherwise).
vud::VudErr CheckAlgorithmId(uint8_t id);

}  // namespace vek::sensors::hr
