#pragma once

// The step sensors: "Step Counter" (type 30, the 64-bit count as two words,
// low word first), "Step Detector" (29, 1.0 per step) and "Step Cadence"
// (58, steps/min on change; a new client first gets the current cadence or
// -1). All three are on-change sensors over one StepAlgorithm. The step
// counter also follows "charger_online" of "/settings": steps are gated
// while the watch is on its charger.

#include <cstdint>

#include "vek/sensors/client_base.h"
#include "vek/sensors/sensor_base.h"
#include "vek/sensors/stepcounter/step_algorithm.h"
#include "vud/vud_sample_reporter.h"

namespace vek::sensors::stepcounter {

inline constexpr char kStepCounterName[] = "Step Counter";
inline constexpr char kStepDetectorName[] = "Step Detector";
inline constexpr char kStepCadenceName[] = "Step Cadence";
inline constexpr char kSettingsPath[] = "/settings";
inline constexpr char kChargerOnlineKey[] = "charger_online";

// What StepCounterClient delivers.
struct StepCounterSample {
  uint64_t timestamp;
  uint64_t step_count;
};

class StepCounterClient : public ClientBase<DefaultClientTraits<StepCounterSample>> {
 public:
  explicit StepCounterClient(SampleCallback callback)
      : ClientBase(kStepCounterName, std::move(callback), 0) {}
};

class StepSensorBase : public OnChangeSensorBase {
 public:
  StepSensorBase(const char* name, vud::VudSensorType type, float max_range,
                 StepAlgorithm::AlgorithmType algorithm_type, const vek::ml::ModelConfig& model,
                 StepAlgorithm& algorithm);

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  bool IsAvailable() const override { return true; }

  // Only "charger_online" is followed.
  void HandleRegistryProperty(vud::VudRegistryNode* node, const char* name);
  virtual void OnStepSample(StepAlgorithm::AlgorithmType type, const StepAlgorithm::Result& result);

  StepAlgorithm& algorithm() const { return algorithm_; }
  StepAlgorithm::AlgorithmType algorithm_type() const { return algorithm_type_; }

 protected:
  void OnSettingsChange(vud::VudRegistryEvent* event) override;

 private:
  StepAlgorithm& algorithm_;
  StepAlgorithm::AlgorithmType algorithm_type_;
  const vek::ml::ModelConfig& model_;
};

class StepCounter : public StepSensorBase {
 public:
  static constexpr vud::VudSensorType kType = 30;
  StepCounter(const vek::ml::ModelConfig& model, StepAlgorithm& algorithm);
  uint32_t GetDataVectorSize() override { return 2; }
};

class StepDetector : public StepSensorBase {
 public:
  static constexpr vud::VudSensorType kType = 29;
  StepDetector(const vek::ml::ModelConfig& model, StepAlgorithm& algorithm);
  uint32_t GetDataVectorSize() override { return 1; }
};

class StepCadence : public StepSensorBase {
 public:
  static constexpr vud::VudSensorType kType = 58;
  StepCadence(const vek::ml::ModelConfig& model, StepAlgorithm& algorithm);
  uint32_t GetDataVectorSize() override { return 1; }
  vud::VudErr CreateOnChangeSampleReporter(
      refcount::reffed_ptr<vud::VudSampleReporter>* out) override;
};

// Reports to its own new client the cadence sensor's last event, or -1 in
// every value (accuracy 4, the current time) when there is none yet. (When
// the sensor already has a last event the framework's on-change reporter
// sends it, so the client gets exactly one first sample.)
class StepCadenceOnChangeReporter : public vud::VudOnChangeSampleReporter {
 public:
  vud::VudErr Init(vud::VudSensor* sensor, vud::VudServerReq* req) override;

 private:
  static void ProcessLastEventWorkFunc(void* data);
};

}  // namespace vek::sensors::stepcounter
