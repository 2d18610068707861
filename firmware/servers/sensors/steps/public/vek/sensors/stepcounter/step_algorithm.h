#pragma once

// The one step algorithm behind the "Step Counter", "Step Detector" and
// "Step Cadence" sensors. StepAlgorithm keeps the per-type callbacks, the
// set of sampling types and the accelerometer client, which runs (20 ms,
// 500 ms latency) while at least one type samples. StepAlgorithmMorvel
// feeds every accelerometer sample to the step wrapper and turns the
// wrapper's callbacks into per-type results; the board's sensors share its
// process-wide instance.
//
// Everything runs on the worker given to Init: accelerometer batches,
// event-publisher events (moved onto the worker) and sensor requests. No
// lock is taken.

#include <bitset>
#include <cstdint>
#include <optional>

#include "morvel/sensors/stepdetection/step_wrapper.h"
#include "pw_function/function.h"
#include "pw_metric/metric.h"
#include "vek/mf_services/event_publisher/event_publisher.h"
#include "vek/mf_services/ml/inference.h"
#include "vek/ml/model_config.h"
#include "vek/sensors/imu/clients.h"
#include "vud/vud_err.h"
#include "vud/vud_work.h"

namespace vek::sensors::stepcounter {

class StepAlgorithm {
 public:
  enum AlgorithmType : uint8_t {
    kStepCounter = 0,
    kStepDetector = 1,
    kStepCadence = 2,
  };
  static constexpr int kTypeCount = 3;

  struct Result {
    int64_t count = 0;  // step events since initialisation (counter only)
    int64_t timestamp_ns = 0;
    float value = -1.0f;  // the cadence in steps/min for the cadence
  };

  using StepEventCallback = pw::Function<void(AlgorithmType, const Result&)>;
  using BatchingCallback = pw::Function<void(AlgorithmType, bool)>;

  static constexpr int64_t kAccelMaxLatencyNs = 500'000'000;

  StepAlgorithm();
  virtual ~StepAlgorithm() = default;
  StepAlgorithm(const StepAlgorithm&) = delete;
  StepAlgorithm& operator=(const StepAlgorithm&) = delete;

  virtual vud::VudErr Init(const vek::ml::ModelConfig& model, vud::VudWorker* worker) = 0;
  virtual uint32_t GetRequestedSamplingRate() const = 0;
  virtual vud::VudErr Run() = 0;
  virtual vud::VudErr OnStart(AlgorithmType type) = 0;
  virtual vud::VudErr OnStop() = 0;
  virtual vud::VudErr SetAccelInput(const imu::ThreeAxesSample& sample) = 0;

  // Starts the accelerometer when no type was active, then the type.
  vud::VudErr Start(AlgorithmType type);
  // Clears the type's step-event callback; the last active type stops the
  // accelerometer and the algorithm.
  vud::VudErr Stop(AlgorithmType type);

  void SetStepEventCallback(AlgorithmType type, StepEventCallback callback) {
    step_callbacks_[type] = std::move(callback);
  }
  void SetBatchingCallback(AlgorithmType type, BatchingCallback callback) {
    batching_callbacks_[type] = std::move(callback);
  }
  void set_charger_online(bool online) { charger_online_ = online; }
  bool charger_online() const { return charger_online_; }
  bool active(AlgorithmType type) const { return active_[type]; }
  const imu::AccelClient& accel_client() const { return accel_client_; }

 protected:
  void OnAccelSample(imu::AccelClient::Iterator* it);
  void NotifyStepEvent(AlgorithmType type, const Result& result);
  void NotifyBatching(bool on);

  imu::AccelClient accel_client_;

 private:
  StepEventCallback step_callbacks_[kTypeCount];
  BatchingCallback batching_callbacks_[kTypeCount];
  std::bitset<kTypeCount> active_;
  bool charger_online_ = false;
};

class StepAlgorithmMorvel : public StepAlgorithm {
 public:
  static constexpr uint32_t kSamplingRateHz = 50;

  // The board's instance, constructed on first use.
  static StepAlgorithmMorvel& Instance();

  StepAlgorithmMorvel();

  // Before Init: the ML service on which Init creates model 20's inference,
  // or an inference to use instead (without either the arbitration stays
  // in the time domain), and whose activity-recognition and exercise-type
  // events the wrapper hears (null: none).
  void SetMlService(vek::mf_services::ml::MlService* service) { ml_service_ = service; }
  void SetInference(vek::ml::BlockingInferenceInterface* inference) { inference_ = inference; }
  void SetEventPublisher(mf_services::event_publisher::Publisher* publisher) {
    publisher_ = publisher;
  }

  // Once; later calls succeed without effect. kErrInvalidArg without a
  // worker.
  vud::VudErr Init(const vek::ml::ModelConfig& model, vud::VudWorker* worker) override;
  uint32_t GetRequestedSamplingRate() const override { return kSamplingRateHz; }
  vud::VudErr Run() override { return vud::kErrNone; }
  vud::VudErr OnStart(AlgorithmType) override { return vud::kErrNone; }
  vud::VudErr OnStop() override;
  vud::VudErr SetAccelInput(const imu::ThreeAxesSample& sample) override;

  // On the worker (the event publisher's listeners move them there).
  void HandleActivityRecognition(uint32_t activity, uint64_t ticks);
  void HandleExerciseType(uint8_t exercise_type, uint8_t action);

  bool initialized() const { return initialized_; }
  const Result& result(AlgorithmType type) const { return results_[type]; }
  morvel::sensors::StepWrapper& wrapper() { return wrapper_; }
  uint32_t telemetry_version_metric() const { return telemetry_version_.value(); }
  uint32_t reporting_mode_metric() const { return reporting_mode_.value(); }

 private:
  static void ActivityWork(void* data);
  static void ExerciseWork(void* data);

  bool initialized_ = false;
  Result results_[kTypeCount];
  morvel::sensors::StepWrapper wrapper_;
  uint8_t exercise_type_ = 0;
  int32_t last_activity_ = -1;
  vud::VudWorker* worker_ = nullptr;
  vek::ml::BlockingInferenceInterface* inference_ = nullptr;
  vek::mf_services::ml::MlService* ml_service_ = nullptr;
  std::optional<vek::mf_services::ml::BlockingInference> own_inference_;
  mf_services::event_publisher::Publisher* publisher_ = nullptr;
  mf_services::event_publisher::Publisher::Listener<mf_services::event_publisher::LatencyEvent>
      activity_listener_;
  mf_services::event_publisher::Publisher::Listener<mf_services::event_publisher::ExerciseTypeEvent>
      exercise_listener_;

  pw::metric::Group metrics_{"steps"};
  pw::metric::TypedMetric<uint32_t> telemetry_version_{"step_telemetry_version", 0u, metrics_};
  pw::metric::TypedMetric<uint32_t> reporting_mode_{"step_reporting_mode", 0u, metrics_};
};

}  // namespace vek::sensors::stepcounter
