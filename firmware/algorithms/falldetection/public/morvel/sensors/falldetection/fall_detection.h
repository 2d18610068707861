#pragma once

// Fall detection. HeuristicFallDetection opens a candidate fall when a short
// violent movement (the impact) comes with a rise of air pressure (a loss of
// height), and declares the fall after a long stillness. MLFallDetection owns
// a heuristic as its first stage and confirms each candidate with model 2
// ("FD": three seconds of accelerometer data in, a fall probability out),
// synchronously through the ML service's blocking inference or through an
// asynchronous request path that its owner binds. Both offer the
// FallDetectionWrapper interface; MLFallDetector adapts the ML detector to
// the fall detection nanoapp's FallDetector view.
//
// An inference that fails, or is not answered within 10 s (the blocking
// call's time-out; for asynchronous requests, 10 s of sample time), never
// stops the firmware: the candidate is not confirmed, and the failure is
// logged and counted.
//
// Everything runs on the owner's thread (the nanoapp's event loop); the
// callbacks are called from within the sample calls. No heap.

#include <cstddef>
#include <cstdint>

#include "algorithms/common/ring_buffer.h"
#include "morvel/sensors/closure.h"
#include "morvel/sensors/common/signal_utils.h"
#include "morvel/sensors/falldetection/fall_detector.h"
#include "vek/ml/blocking_inference_interface.h"
#include "vek/ml/model_config.h"

namespace vek::ml {
inline constexpr ModelId kFallDetectionModelId = 2;
// Model 2's configuration; its bytes are a labelled placeholder that no ML
// service loads (the simulated watch and the tests answer it by script).
extern const ModelConfig kFallDetectionModelConfig;
}  // namespace vek::ml

namespace morvel::sensors {

class FallDetectionWrapper {
 public:
  enum State : uint32_t {
    kNotStarted = 0,
    kMonitoring = 1,
    kImpact = 2,
    kStillness = 3,
    kFallDetected = 4,
    kStabilization = 5,
    kLooseStillness = 6,
  };
  using ScoreCallback = Closure<void(int64_t, float)>;
  using TimeCallback = Closure<void(int64_t)>;
  using StateCallback = Closure<void(int64_t, State)>;

  virtual ~FallDetectionWrapper() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Reset() = 0;
  virtual void LogThresholdsViaTelemetry() = 0;
  virtual void SetFallScoreThreshold(float value) = 0;
  virtual void SetDecisionThreshold(float value) = 0;
  virtual void SetStillnessThresholdMps2(float value) = 0;
  virtual void SetStrictStillnessThresholdMps2(float value) = 0;
  virtual void SetStabilizationTimeMilliseconds(uint32_t value) = 0;
  virtual void SetStillnessTimeMilliseconds(uint32_t value) = 0;
  virtual void SetStrictStillnessTimeMilliseconds(uint32_t value) = 0;
  virtual void SetUIFeedbackTrue() = 0;
  virtual void EnableEarlyMotionCheck(bool enabled) = 0;
  virtual void SetUIFeedbackType(int type) = 0;
  virtual void SetBarometerSampleRateHz(float rate_hz) = 0;
  virtual float GetBarometerSampleRateHz() const = 0;
  virtual int GetVersion() const = 0;
  virtual void AddStepDetectorSample(int64_t t_ns) = 0;
  virtual void AddLLOBSample(int64_t t_ns, bool on_body) = 0;
  virtual void AddBarometerSample(int64_t t_ns, float pressure_hpa, float second) = 0;
  virtual void AddAccelerometerSample(int64_t t_ns, float x, float y, float z) = 0;
  virtual float GetFallDetectionScore() const = 0;
  virtual float GetSignificantMovementScore() const = 0;
  virtual float GetProbability() = 0;
  virtual void SetState(State state) = 0;

  State state() const { return state_; }

  // The callback registrations store the closure.
  void RegisterFallDetectedCallback(ScoreCallback cb) { fall_detected_ = cb; }
  void RegisterEarlyFallCallback(ScoreCallback cb) { early_fall_ = cb; }
  void RegisterSignificantMovementCallback(ScoreCallback cb) { significant_movement_ = cb; }
  void RegisterStateChangedCallback(StateCallback cb) { state_changed_ = cb; }
  void RegisterOffWristCallback(TimeCallback cb) { off_wrist_ = cb; }

 protected:
  ScoreCallback fall_detected_;
  ScoreCallback early_fall_;
  ScoreCallback significant_movement_;
  StateCallback state_changed_;
  TimeCallback off_wrist_;
  State state_ = kNotStarted;
};

class HeuristicFallDetection : public FallDetectionWrapper {
 public:
  static constexpr uint32_t kAccelHistorySamples = 205;
  static constexpr uint32_t kImpactWindow = 10;
  static constexpr float kGravity = 9.80665f;

  HeuristicFallDetection();

  void Start() override;
  void Stop() override;
  void Reset() override;
  void LogThresholdsViaTelemetry() override;
  void SetFallScoreThreshold(float value) override { fall_score_threshold_ = value; }
  void SetDecisionThreshold(float) override {}
  void SetStillnessThresholdMps2(float value) override { stillness_threshold_mps2_ = value; }
  void SetStrictStillnessThresholdMps2(float value) override {
    strict_stillness_threshold_mps2_ = value;
  }
  void SetStabilizationTimeMilliseconds(uint32_t value) override {
    stabilization_time_ns_ = int64_t{value} * 1'000'000;
  }
  void SetStillnessTimeMilliseconds(uint32_t value) override {
    stillness_time_ns_ = int64_t{value} * 1'000'000;
  }
  void SetStrictStillnessTimeMilliseconds(uint32_t value) override {
    strict_stillness_time_ns_ = int64_t{value} * 1'000'000;
  }
  void SetUIFeedbackTrue() override { ui_feedback_given_ = true; }
  void EnableEarlyMotionCheck(bool enabled) override { early_motion_check_ = enabled; }
  void SetUIFeedbackType(int type) override;
  void SetBarometerSampleRateHz(float rate_hz) override;
  float GetBarometerSampleRateHz() const override { return barometer_rate_hz_; }
  int GetVersion() const override { return 8; }
  void AddStepDetectorSample(int64_t t_ns) override;
  void AddLLOBSample(int64_t t_ns, bool on_body) override;
  void AddBarometerSample(int64_t t_ns, float pressure_hpa, float second) override;
  void AddAccelerometerSample(int64_t t_ns, float x, float y, float z) override;
  float GetFallDetectionScore() const override { return fall_score_; }
  float GetSignificantMovementScore() const override { return motion_score_; }
  float GetProbability() override { return 0.0f; }
  void SetState(State state) override { state_ = state; }

  // Settings as the ML stage reports them.
  float fall_score_threshold() const { return fall_score_threshold_; }
  float stillness_threshold_mps2() const { return stillness_threshold_mps2_; }
  int64_t stabilization_time_ns() const { return stabilization_time_ns_; }
  int64_t stillness_time_ns() const { return stillness_time_ns_; }
  int64_t last_accel_ns() const { return last_accel_ns_; }
  uint8_t steps_within_5s() const { return steps_within_5s_; }

  // The newest n accelerometer samples (x, y, z each, oldest first) into
  // out[0..3n-1]; false when fewer are held.
  bool LatestAccelSamples(uint32_t n, float* out) const;

  struct ErrorCounts {
    uint16_t sync_failures = 0;
    uint16_t accel_forward_jumps = 0;
    uint16_t accel_backward_steps = 0;
    uint16_t baro_forward_jumps = 0;
    uint16_t baro_backward_steps = 0;
  };
  const ErrorCounts& errors() const { return errors_; }

 private:
  void Initialize();
  void InitializeStateMachineVariables();
  void ResetSensorBuffers();
  void AlignAndScore();
  void ScorePair(uint32_t accel_offset, uint32_t baro_offset);
  void RunStateMachine(int64_t t_ns);
  void DeclareFall(int64_t t_ns);
  void ClearErrorsWhenDue(int64_t t_ns);
  void LogConfiguration(int32_t kind);
  bool Moving() const;

  // Settings.
  float fall_score_threshold_ = 0.09f;
  float stillness_threshold_mps2_ = 2.0f;
  float strict_stillness_threshold_mps2_ = 0.1f;
  int64_t stabilization_time_ns_ = 5'000'000'000;
  int64_t stillness_time_ns_ = 25'000'000'000;
  int64_t strict_stillness_time_ns_ = 10'000'000'000;
  uint8_t impact_lag_samples_ = 75;
  static constexpr uint32_t kBarometerAverageLength = 10;
  float impact_score_cap_ = 450.0f;
  float barometer_rate_hz_ = 10.0f;
  uint64_t barometer_period_ns_ = 100'000'000;
  uint16_t barometer_window_samples_ = 20;
  uint8_t barometer_window_samples_u8_ = 20;
  int64_t sync_tolerance_ns_ = 40'000'000;

  // Buffers.
  RingBuffer<float, 3 * kAccelHistorySamples> accel_history_;
  RingBuffer<float, 275> impact_history_;
  RingBuffer<float, 60> pressure_history_;
  RingBuffer<int64_t, 20> step_history_;
  uint8_t steps_within_5s_ = 0;
  SampleDecimatorData accel_decimator_{};
  SampleDecimatorData baro_decimator_{};
  TimestampJumpCheckData accel_jumps_{};
  TimestampJumpCheckData baro_jumps_{};
  float fused_storage_[8] = {};
  MovingAverageData fused_average_{};
  float pressure_storage_[kBarometerAverageLength] = {};
  MovingAverageData pressure_average_{};

  // Working state.
  uint32_t accel_offset_ = 0;
  uint32_t baro_offset_ = 0;
  int64_t last_accel_ns_ = 0;
  int64_t last_baro_ns_ = 0;
  float fall_score_ = 0.0f;
  float motion_score_ = 0.0f;
  float max_fall_score_ = 0.0f;
  bool on_body_ = false;
  bool off_wrist_reported_ = false;
  bool ui_feedback_given_ = false;
  bool early_motion_check_ = false;
  int64_t impact_start_ns_ = 0;
  int64_t stabilization_start_ns_ = 0;
  int64_t fall_time_ns_ = 0;
  int64_t stillness_start_ns_ = 0;
  int64_t loose_stillness_start_ns_ = 0;
  int64_t errors_cleared_ns_ = 0;
  ErrorCounts errors_;
};

// Model 2 through the board's blocking inference: 450 floats (150 samples of
// x, y, z in m/s², oldest first) in, two floats out, the second the fall
// probability. Invoke waits at most 10 s.
class FallDetectionMicroInference {
 public:
  static constexpr size_t kInputCount = 450;
  static constexpr size_t kOutputCount = 2;
  static constexpr uint32_t kInferenceTimeoutMs = 10'000;

  void SetBlockingInference(vek::ml::BlockingInferenceInterface* inference) {
    inference_ = inference;
  }
  bool has_inference() const { return inference_ != nullptr; }
  float* GetInputBuffer(int index, size_t* count);
  float* GetOutput(int index, size_t* count);
  // False when there is no inference, it failed or it was not answered in
  // time; the output then is unchanged.
  bool Invoke();

 private:
  vek::ml::BlockingInferenceInterface* inference_ = nullptr;
  float input_[kInputCount] = {};
  float output_[kOutputCount] = {};
  float scratch_[kOutputCount] = {};
};

class MLFallDetection : public FallDetectionWrapper {
 public:
  static constexpr uint32_t kWindowSamples = 150;
  static constexpr uint32_t kConfirmationSamples = 200;
  static constexpr uint32_t kPredictions = 5;
  // Asynchronous requests unanswered after this much sample time fail.
  static constexpr int64_t kAsyncAnswerDeadlineNs = 10'000'000'000;
  static constexpr uint32_t kMaxPendingRequests = 8;

  // (time ns, request number, 450 input floats) → accepted.
  using InferenceRequestCallback = Closure<bool(int64_t, int64_t, float*)>;

  MLFallDetection();

  void Start() override;
  void Stop() override;
  void Reset() override;
  void LogThresholdsViaTelemetry() override;
  void SetFallScoreThreshold(float value) override;
  void SetDecisionThreshold(float value) override;
  void SetStillnessThresholdMps2(float value) override;
  void SetStrictStillnessThresholdMps2(float value) override;
  void SetStabilizationTimeMilliseconds(uint32_t value) override;
  void SetStillnessTimeMilliseconds(uint32_t value) override;
  void SetStrictStillnessTimeMilliseconds(uint32_t value) override;
  void SetUIFeedbackTrue() override { heuristic_.SetUIFeedbackTrue(); }
  void EnableEarlyMotionCheck(bool enabled) override { heuristic_.EnableEarlyMotionCheck(enabled); }
  void SetUIFeedbackType(int type) override { heuristic_.SetUIFeedbackType(type); }
  void SetBarometerSampleRateHz(float rate_hz) override {
    heuristic_.SetBarometerSampleRateHz(rate_hz);
  }
  float GetBarometerSampleRateHz() const override { return heuristic_.GetBarometerSampleRateHz(); }
  int GetVersion() const override { return 15 * 256 + heuristic_.GetVersion(); }
  void AddStepDetectorSample(int64_t t_ns) override { heuristic_.AddStepDetectorSample(t_ns); }
  void AddLLOBSample(int64_t t_ns, bool on_body) override {
    heuristic_.AddLLOBSample(t_ns, on_body);
  }
  void AddBarometerSample(int64_t t_ns, float pressure_hpa, float second) override {
    heuristic_.AddBarometerSample(t_ns, pressure_hpa, second);
  }
  void AddAccelerometerSample(int64_t t_ns, float x, float y, float z) override;
  float GetFallDetectionScore() const override { return heuristic_.GetFallDetectionScore(); }
  float GetSignificantMovementScore() const override {
    return heuristic_.GetSignificantMovementScore();
  }
  float GetProbability() override;
  void SetState(State state) override;

  void RegisterInferenceRequestCallback(InferenceRequestCallback cb) { request_ = cb; }
  void SetBlockingInference(vek::ml::BlockingInferenceInterface* inference) {
    inference_.SetBlockingInference(inference);
  }
  // The end of an asynchronous inference: status 0 with the two outputs,
  // anything else a failure. A request that is not pending (answered
  // already, or past its deadline) is ignored.
  void OnAsyncInference(int32_t status, const float* output, int64_t t_ns, int64_t request_number);
  // The time of a pending asynchronous request; false when it is not
  // pending.
  bool PendingRequestTime(int64_t request_number, int64_t* t_ns) const;

  static float MapDecisionThreshold(float x);

  float decision_threshold() const { return decision_threshold_; }
  // Candidates that ended unconfirmed because an inference failed or was
  // not answered in time.
  uint32_t failed_inferences() const { return failed_inferences_; }
  HeuristicFallDetection& heuristic() { return heuristic_; }

 private:
  void OnHeuristicFallEvent(int64_t t_ns, float score) { fall_detected_(t_ns, score); }
  void OnHeuristicEarlyFallEvent(int64_t t_ns, float score) { early_fall_(t_ns, score); }
  void OnHeuristicFallSignificantMotion(int64_t t_ns, float score) {
    significant_movement_(t_ns, score);
  }
  void OnHeuristicPostFallOffWrist(int64_t t_ns) { off_wrist_(t_ns); }
  void OnHeuristicFallStateChanged(int64_t t_ns, State state);

  void DropCandidate();
  // One inference on 450 values of the input window; false when it failed
  // (the candidate has then ended unconfirmed).
  bool InferOn(int64_t t_ns, float* window);
  // False when the model could not be run.
  bool RunInference(const float* window, float* probability);
  void CheckPredictionsAndMakeDecision(int64_t t_ns);
  void InferenceFailed(int64_t t_ns, const char* why);
  void ExpireLateRequests(int64_t t_ns);
  void ClearPending() { pending_count_ = 0; }
  void LogConfiguration(int32_t kind);

  HeuristicFallDetection heuristic_;
  float input_window_[3 * kConfirmationSamples] = {};
  InferenceRequestCallback request_;
  float decision_threshold_ = 0.56f;
  RingBuffer<float, kPredictions> predictions_;
  int64_t last_inference_ns_ = 0;
  int64_t request_number_ = 0;
  FallDetectionMicroInference inference_;
  struct Pending {
    int64_t request_number;
    int64_t t_ns;
  };
  Pending pending_[kMaxPendingRequests] = {};
  uint32_t pending_count_ = 0;
  uint32_t failed_inferences_ = 0;
};

// The ML detector as the fall detection nanoapp drives it: the detector's
// callbacks and inference requests go to the nanoapp's listener, the
// nanoapp's inference results back to the detector.
class MLFallDetector : public FallDetector {
 public:
  MLFallDetection& detection() { return detection_; }

  uint16_t GetVersion() const override { return static_cast<uint16_t>(detection_.GetVersion()); }
  void RegisterListener(FallDetectorListener* listener) override;
  void Start() override { detection_.Start(); }
  void Stop() override { detection_.Stop(); }
  void AddAccelerometerSample(int64_t t_ns, float x, float y, float z) override {
    detection_.AddAccelerometerSample(t_ns, x, y, z);
  }
  void AddBarometerSample(int64_t t_ns, float hpa, float accuracy) override {
    detection_.AddBarometerSample(t_ns, hpa, accuracy);
  }
  void AddLLOBSample(int64_t t_ns, bool on_body) override {
    detection_.AddLLOBSample(t_ns, on_body);
  }
  void OnInferenceResult(int64_t request_tag, const uint8_t* output, uint32_t size) override;
  void SetFallScoreThreshold(float value) override { detection_.SetFallScoreThreshold(value); }
  void SetStillnessThresholdMps2(float value) override {
    detection_.SetStillnessThresholdMps2(value);
  }
  void SetStabilizationTimeMilliseconds(uint32_t value) override {
    detection_.SetStabilizationTimeMilliseconds(value);
  }
  void SetStillnessTimeMilliseconds(uint32_t value) override {
    detection_.SetStillnessTimeMilliseconds(value);
  }
  void SetDecisionThreshold(float value) override { detection_.SetDecisionThreshold(value); }
  void SetStrictStillnessTimeMilliseconds(uint32_t value) override {
    detection_.SetStrictStillnessTimeMilliseconds(value);
  }
  void SetStrictStillnessThresholdMps2(float value) override {
    detection_.SetStrictStillnessThresholdMps2(value);
  }
  void LogThresholdsViaTelemetry() override { detection_.LogThresholdsViaTelemetry(); }
  void SetBarometerSampleRateHz(float rate_hz) override {
    detection_.SetBarometerSampleRateHz(rate_hz);
  }
  void EnableEarlyMotionCheck(bool enabled) override { detection_.EnableEarlyMotionCheck(enabled); }
  void SetUIFeedback(uint32_t type) override;

 private:
  void OnFall(int64_t t_ns, float score) { listener_->OnFallDetectedEvent(t_ns, score); }
  void OnEarlyFall(int64_t t_ns, float score) { listener_->OnEarlyFallDetectedEvent(t_ns, score); }
  void OnMovement(int64_t t_ns, float score) { listener_->OnSignificantMovementEvent(t_ns, score); }
  void OnOffWrist(int64_t t_ns) { listener_->OnOffWristEvent(t_ns); }
  bool OnRequest(int64_t t_ns, int64_t tag, float* input) {
    return listener_->OnSubmitInferenceRequest(t_ns, tag, input);
  }

  MLFallDetection detection_;
  FallDetectorListener* listener_ = nullptr;
};

}  // namespace morvel::sensors
