#pragma once

// The smart alarm's decision: inside an alarm window, wake the user as soon
// as a linear deep-sleep classifier over heart-rate and movement features
// falls below a threshold that rises through the window, or at once when the
// user is already up (steps, watch removed, awake sleep state). Inputs: one
// heart rate per second, one sleep coefficient per 30-second epoch. Fixed
// rings (600 and 20 values), no heap; the smart wake nanoapp's thread only.

#include <cstddef>
#include <cstdint>

#include "pw_function/function.h"

namespace tarvix::algorithms::smart_wake {

enum class TriggerReason : uint8_t {
  kNone = 0,
  kDeepSleepExit = 1,
  kDeviceOffWrist = 2,
  kTarvixAwake = 3,
  kStepsTaken = 4,
  kAwakeDuringWindow = 5,
};
const char* TriggerReasonToString(TriggerReason reason);

struct TriggerMessage {
  uint64_t timestamp_ns;
  TriggerReason reason;
  float deep_sleep_probability;
};

struct TriggerConfig {
  bool deep_sleep_exit = true;
  bool steps_taken = true;
  bool device_off_wrist = true;
  bool awake_sleep_state = true;
};

enum class OnEarlyWakeUpConfig : uint8_t {
  kUndefined = 0,
  kDisableSmartWakeProcessing = 1,
  kTriggerImmediately = 2,
};
const char* OnEarlyWakeUpConfigToString(OnEarlyWakeUpConfig config);

struct HeartRateFeatures {
  float f[3];
};
struct SleepCoeffFeatures {
  float f[6];
};
struct DeepSleepModelInput {
  HeartRateFeatures hr_5min;
  HeartRateFeatures hr_10min;
  SleepCoeffFeatures sc_5min;
  SleepCoeffFeatures sc_10min;
  float time_since_movement[3];
};
static_assert(sizeof(DeepSleepModelInput) == 21 * sizeof(float));

using InputReadyCallback =
    pw::Function<void(uint64_t, const DeepSleepModelInput&), 2 * sizeof(void*)>;
using TriggerCallback = pw::Function<void(uint64_t, const TriggerMessage&), 2 * sizeof(void*)>;

class PreprocessorInterface {
 public:
  virtual ~PreprocessorInterface() = default;
  virtual void SetInputReadyCallback(InputReadyCallback callback) = 0;
  virtual void ClearBuffers() = 0;
  virtual void ProcessSleepCoefficient(float value, uint64_t timestamp_ns) = 0;
  virtual void ProcessHeartRateBPM(float bpm, uint64_t timestamp_ns) = 0;
  virtual void ProcessRestingHeartRate(float bpm) = 0;
};

class InferenceInterface {
 public:
  virtual ~InferenceInterface() = default;
  virtual float ProcessDeepSleepInput(uint64_t timestamp_ns, const DeepSleepModelInput& input) = 0;
};

class PostprocessorInterface {
 public:
  virtual ~PostprocessorInterface() = default;
  virtual void ClearBuffers() = 0;
  virtual float ProcessDeepSleepProbability(float score) = 0;
};

class Preprocessor : public PreprocessorInterface {
 public:
  static constexpr size_t kHeartRateCapacity = 600;
  static constexpr size_t kSleepCoeffCapacity = 20;
  static constexpr float kDefaultRestingHeartRate = 50.0f;

  void SetInputReadyCallback(InputReadyCallback callback) override;
  void ClearBuffers() override;
  void ProcessSleepCoefficient(float value, uint64_t timestamp_ns) override;
  void ProcessHeartRateBPM(float bpm, uint64_t timestamp_ns) override;
  void ProcessRestingHeartRate(float bpm) override;

  size_t heart_rate_count() const { return hr_size_; }
  size_t sleep_coeff_count() const { return sc_size_; }
  float resting_heart_rate() const { return resting_; }

 private:
  bool IsDeepSleepInputReady(uint64_t timestamp_ns);
  void ComputeAndReport(uint64_t timestamp_ns);
  HeartRateFeatures HeartRate(size_t minutes, float center) const;
  SleepCoeffFeatures SleepCoeff(size_t minutes) const;

  float hr_[kHeartRateCapacity] = {};
  size_t hr_size_ = 0;
  size_t hr_write_ = 0;
  float resting_ = kDefaultRestingHeartRate;
  float sc_[kSleepCoeffCapacity] = {};
  size_t sc_size_ = 0;
  size_t sc_write_ = 0;
  bool input_ready_ = false;
  DeepSleepModelInput input_{};
  uint32_t since_movement_[3] = {};
  InputReadyCallback callback_;
};

class DeepSleepClassifier : public InferenceInterface {
 public:
  float ProcessDeepSleepInput(uint64_t timestamp_ns, const DeepSleepModelInput& input) override;
};

// A smoothing window of one value: the latest score.
class Postprocessor : public PostprocessorInterface {
 public:
  void ClearBuffers() override { has_value_ = false; }
  float ProcessDeepSleepProbability(float score) override {
    last_ = score;
    has_value_ = true;
    return last_;
  }

 private:
  float last_ = 0;
  bool has_value_ = false;
};

class SmartWakeAlgorithm {
 public:
  enum class State : uint8_t { kIdle = 1, kStarted = 2, kInWindow = 3 };
  static constexpr uint64_t kDefaultWindowNs = 1'800'000'000'000ull;
  static constexpr uint64_t kWarmUpNs = 600'000'000'000ull;
  static constexpr size_t kNumThresholds = 60;

  SmartWakeAlgorithm(PreprocessorInterface& preprocessor, InferenceInterface& classifier,
                     PostprocessorInterface& postprocessor);

  void SetTriggerCallback(TriggerCallback callback) { callback_ = std::move(callback); }
  void SetStartTimestamp(uint64_t timestamp_ns);
  void SetWindowLength(uint64_t window_ns) { window_ns_ = window_ns; }
  void ProcessHeartRateBPM(float bpm, uint64_t timestamp_ns);
  void ProcessRestingHeartRate(float bpm);
  void ProcessSleepCoefficient(float value, uint64_t timestamp_ns);
  void ProcessStepsTaken(uint64_t timestamp_ns, size_t count);
  void ProcessDeviceOffWrist(uint64_t timestamp_ns, bool off_wrist);
  void ProcessTarvixSleepState(uint64_t timestamp_ns, bool awake);
  void UpdateTriggerConfig(const TriggerConfig& config) { trigger_config_ = config; }
  void UpdateSingleTrigger(TriggerReason reason, bool enabled);
  void UpdateOnEarlyWakeUpConfig(OnEarlyWakeUpConfig config);
  void OverrideDeepSleepProbability(float probability);
  void ResetProbabilityOverride() { override_active_ = false; }
  void TriggerNow();
  void Reset();
  void ClearBuffers();

  float GetDeepSleepThreshold(uint64_t now_ns) const;
  State state() const { return state_; }
  const TriggerConfig& trigger_config() const { return trigger_config_; }
  OnEarlyWakeUpConfig on_early_wake_up() const { return on_early_wake_up_; }
  uint64_t start_timestamp() const { return start_ns_; }
  uint64_t window_length() const { return window_ns_; }

 private:
  void ProcessNewDeepSleepInput(uint64_t timestamp_ns, const DeepSleepModelInput& input);
  void HandleAwakeDuringWindow(uint64_t timestamp_ns, TriggerReason reason);
  void TriggerAlarm(uint64_t timestamp_ns, const TriggerMessage& message);

  PreprocessorInterface& preprocessor_;
  InferenceInterface& classifier_;
  PostprocessorInterface& postprocessor_;
  TriggerCallback callback_;
  uint64_t start_ns_ = 0;
  uint64_t window_ns_ = kDefaultWindowNs;
  TriggerConfig trigger_config_;
  OnEarlyWakeUpConfig on_early_wake_up_ = OnEarlyWakeUpConfig::kDisableSmartWakeProcessing;
  State state_ = State::kIdle;
  float override_probability_ = 0;
  bool override_active_ = false;
  bool awake_during_window_ = false;
};

}  // namespace tarvix::algorithms::smart_wake
