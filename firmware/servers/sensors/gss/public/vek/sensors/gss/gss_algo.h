#pragma once

// The glanceability algorithm: from the game-rotation quaternion, a small
// classifier (model 19 "GSS" through the ML service's blocking inference)
// gives the probability that the display can be seen, and a state machine
// with counts turns the probabilities into state changes.
//
// - GssStateMachine: p > 0.5 counts towards glanceable (a glanceable
//   episode is reported twice), p < 0.3 towards non-glanceable (the state
//   turns at the maximum count, the inference frequency); anything between,
//   and a value that is not a number, changes nothing.
// - GssAlgo: skips samples too close to the last processed one while
//   inference gating is on, runs at most one inference per inference
//   period, and publishes the state changes. An inference that fails or
//   runs past its 1,000 ms limit skips that evaluation: the state is kept
//   and the failure counted.
// - GssTelemetryHandler: seconds spent in each state, pushed as atom 100344
//   every 15 minutes while the algorithm runs.
// - GlanceabilityStatusSensorWrapper: the sensor's side: start and stop,
//   settings, orientation correction, event forwarding.
//
// Everything runs on the sensor's worker; the inference blocks it.

#include <cstdint>

#include "pw_containers/inline_queue.h"
#include "pw_function/function.h"
#include "vek/ml/blocking_inference_interface.h"
#include "vek/sensors/wrist_orientation.h"
#include "vud/vud_err.h"
#include "vud/vud_time.h"
#include "vud/vud_work.h"

namespace vek::ml {
struct ModelConfig;
inline constexpr uint8_t kGssModelId = 19;
extern const ModelConfig kGssModelConfig;
}  // namespace vek::ml

namespace vek::sensors::gss {

enum class GlanceabilityStatusDetectionEvent : uint8_t {
  kNone = 0,
  kUnknown = 1,
  kGlanceable = 2,
  kNonGlanceable = 3,
};

using EventCallback = pw::Function<void(GlanceabilityStatusDetectionEvent)>;
// The framework's current time in ns; null: the framework's clock (tests
// drive their own).
using Clock = uint64_t (*)();

namespace telemetry {

class GssTelemetryHandler {
 public:
  static constexpr uint64_t kPushPeriodNs = 900'000'000'000ull;  // 15 min
  struct Atom {
    int32_t reserved;
    int32_t glanceable_s;
    int32_t non_glanceable_s;
    int32_t unknown_s;
    int64_t period_start_ns;
  };
  using AtomSink = pw::Function<void(const Atom&)>;

  // The sink defaults to atom 100344 of the telemetry wrapper.
  explicit GssTelemetryHandler(Clock clock = nullptr, AtomSink sink = {});

  vud::VudErr Init(vud::VudWorker* worker);
  vud::VudErr ActivateAtomLogging();
  void DeactivateAtomLogging();
  void LogStateTransition(GlanceabilityStatusDetectionEvent from,
                          GlanceabilityStatusDetectionEvent to);
  void LogStartDurationForState(GlanceabilityStatusDetectionEvent s, uint64_t t);
  void LogEndDurationForState(GlanceabilityStatusDetectionEvent s, uint64_t t);
  void FlushTelemetryData();
  void PushAtom();
  static void PushAtomCallback(void* context);
  void SetDebugMode(bool debug);

  uint32_t seconds(GlanceabilityStatusDetectionEvent s) const;
  bool timer_armed() const { return timer_ != nullptr; }

 private:
  uint64_t Now() { return clock_ ? clock_() : vud::VudGetCurrentTimeNs(); }
  void ClearPeriod(uint64_t now);
  static int Index(GlanceabilityStatusDetectionEvent s) { return static_cast<int>(s) - 1; }

  Clock clock_;
  AtomSink sink_;
  // Indexed unknown, glanceable, non-glanceable (event - 1).
  uint32_t seconds_[3] = {};
  uint64_t start_ns_[3] = {};
  uint64_t last_pushed_period_start_ns_ = 0;
  vud::VudWorker* worker_ = nullptr;
  refcount::reffed_ptr<vud::VudTimer> timer_;
  GlanceabilityStatusDetectionEvent current_ = GlanceabilityStatusDetectionEvent::kNone;
  uint64_t period_start_ns_ = 0;
  bool debug_ = false;
};

}  // namespace telemetry

namespace algos::v0 {

class GssStateMachine {
 public:
  static constexpr float kGlanceableThreshold = 0.5f;
  static constexpr double kNonGlanceableThreshold = 0.3;
  static constexpr uint64_t kDefaultMaxNonGlanceableCount = 10;
  static constexpr uint8_t kGlanceableCount = 2;

  struct Result {
    GlanceabilityStatusDetectionEvent state;
    bool changed;
  };

  GssStateMachine(GlanceabilityStatusDetectionEvent initial, pw::Function<void()> callback);

  void Start();
  void Stop();
  void Reset();
  Result EvaluateStateChange(float p);
  void SetDebugMode(bool debug);
  void UpdateInferenceFrequencyHz(uint64_t f);

  GlanceabilityStatusDetectionEvent state() const { return state_; }
  uint8_t non_glanceable_count() const { return non_glanceable_count_; }
  uint64_t max_non_glanceable_count() const { return max_non_glanceable_count_; }

 private:
  bool debug_ = false;
  GlanceabilityStatusDetectionEvent state_;
  uint64_t max_non_glanceable_count_ = kDefaultMaxNonGlanceableCount;
  uint8_t glanceable_count_ = kGlanceableCount;
  uint8_t non_glanceable_count_ = 0;
  pw::Function<void()> callback_;
};

class GssAlgo {
 public:
  static constexpr uint32_t kInferenceTimeoutMs = 1000;
  static constexpr float kMinSampleDistance = 0.005f;
  static constexpr uint8_t kRepeatedGlanceableEvents = 2;

  GssAlgo(vek::ml::BlockingInferenceInterface& inference, telemetry::GssTelemetryHandler& telemetry,
          EventCallback callback, Clock clock = nullptr);

  void Start();
  void Stop();
  void Reset();
  void ProcessRotationSample(uint64_t t, float x, float y, float z, float w);
  void EvaluateSamples();
  bool NewSampleTooCloseToLastProcessed(float x, float y, float z, float w);
  void PublishAndLogEvent(GlanceabilityStatusDetectionEvent event);
  void PublishEvent(GlanceabilityStatusDetectionEvent event);
  void LogStateChangeEventsToTelemetry(GlanceabilityStatusDetectionEvent event);
  void SuspendInferenceGatingCallback();
  void FillBuffersWithZeros();

  void SetDebugMode(bool debug);
  void SetWristOrientation(WristOrientationSettings o);
  void SetRunGssForRightWrist(uint8_t run);
  void SetBypassLowMotion(bool bypass) { bypass_low_motion_ = bypass; }
  // Refuses 0 (the period would divide by it): false, nothing changes.
  bool UpdateInferencePeriodNs(uint64_t frequency_hz);

  const GssStateMachine& state_machine() const { return state_machine_; }
  bool inference_gating() const { return inference_gating_; }
  uint64_t min_inference_interval_ns() const { return min_inference_interval_ns_; }
  // Inferences that failed or timed out; each skipped its evaluation.
  uint32_t failed_inferences() const { return failed_inferences_; }
  uint32_t inferences() const { return inferences_; }

 private:
  uint64_t Now() { return clock_ ? clock_() : vud::VudGetCurrentTimeNs(); }
  bool SuppressedOnRightWrist() const;

  pw::InlineQueue<float, 4> rotation_;
  float model_input_[4] = {};
  float model_output_[1] = {};
  GssStateMachine state_machine_;
  EventCallback callback_;
  telemetry::GssTelemetryHandler& telemetry_;
  vek::ml::BlockingInferenceInterface& inference_;
  Clock clock_;
  uint64_t last_sample_ns_ = 0;
  uint64_t last_evaluation_ns_ = 0;
  uint8_t remaining_glanceable_events_ = kRepeatedGlanceableEvents;
  GlanceabilityStatusDetectionEvent last_published_ = GlanceabilityStatusDetectionEvent::kNone;
  uint64_t min_inference_interval_ns_ = 100'000'000;
  WristOrientationSettings wrist_orientation_ = 0;
  bool debug_ = false;
  bool bypass_low_motion_ = false;
  bool inference_gating_ = true;
  bool run_for_right_wrist_ = false;
  uint32_t failed_inferences_ = 0;
  uint32_t inferences_ = 0;
};

}  // namespace algos::v0

class GlanceabilityStatusSensorWrapper {
 public:
  GlanceabilityStatusSensorWrapper(vek::ml::BlockingInferenceInterface& inference,
                                   EventCallback callback,
                                   telemetry::GssTelemetryHandler& telemetry,
                                   Clock clock = nullptr);

  void Start();
  void Stop();
  void ProcessRotationSample(uint64_t t, float x, float y, float z, float w);
  void SetDebugMode(bool debug);
  void SetWristOrientation(WristOrientationSettings o);
  void SetRunGssForRightWrist(uint8_t run);
  void SetBypassLowMotion(bool bypass) { algo_.SetBypassLowMotion(bypass); }
  // Refuses 0 Hz (logged; the previous frequency stays): false.
  bool UpdateInferencePeriodNs(uint64_t frequency_hz);
  void OnGlanceabilityStatusDetectionEventCallback(GlanceabilityStatusDetectionEvent event);

  bool started() const { return started_; }
  uint64_t inference_frequency_hz() const { return inference_frequency_hz_; }
  GlanceabilityStatusDetectionEvent last_event() const { return last_event_; }
  algos::v0::GssAlgo& algo() { return algo_; }

 private:
  uint64_t inference_frequency_hz_ = 10;
  uint8_t run_for_right_wrist_ = 0;
  uint32_t suppression_count_ = 40;
  bool started_ = false;
  bool debug_ = false;
  WristOrientationSettings wrist_orientation_ = 0;
  algos::v0::GssAlgo algo_;
  EventCallback callback_;
  GlanceabilityStatusDetectionEvent last_event_ = GlanceabilityStatusDetectionEvent::kNone;
};

}  // namespace vek::sensors::gss
