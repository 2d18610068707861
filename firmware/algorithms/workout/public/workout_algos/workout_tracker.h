#pragma once

// Automatic workout detection. The tracker follows the recognised
// activities: a workout type whose share of recent results rises above a
// threshold is detected, confirmed after its detection latency (unless the
// heart rate is too low for it), and waits for the wearer to begin; during
// a workout a still period or a falling share moves it to awaiting its end.
// State changes go to callbacks: the event callback turns them into the
// nanoapp's workout events, the telemetry logger counts them per type.
// All on the exercise-tracking nanoapp's loop; storage is the caller's or
// fixed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "workout_algos/interfaces/workout_tracker.h"

namespace tarvix::research::sensor_algorithms {

// Types 7-16 beside the named ones of WorkoutType.
inline constexpr uint8_t kWorkoutUnknownCycling = 12;
inline constexpr uint8_t kWorkoutUnknownCardioMachine = 13;
inline constexpr uint8_t kWorkoutBikingStationaryLowProbability = 14;
inline constexpr uint8_t kWorkoutStill = 15;
inline constexpr uint8_t kWorkoutVehicle = 16;
inline constexpr size_t kWorkoutTypeCount = 17;

const char* WorkoutTypeToString(uint8_t type);
// Research activity (0-11) to workout type; none for 8 and above 11.
std::optional<uint8_t> ActivityToWorkout(uint8_t activity);

enum class WorkoutState : uint8_t {
  kDetecting = 0,
  kConfirming = 1,
  kAwaitingBegin = 2,
  kDuring = 3,
  kAwaitingEnd = 4,
};
const char* WorkoutStateToString(WorkoutState state);

struct HeartRateClassifierUserConfig {
  uint16_t age_years;
  uint16_t resting_heart_rate_bpm;
};

class WorkoutStateChangeCallback {
 public:
  virtual ~WorkoutStateChangeCallback() = default;
  virtual void OnWorkoutStateChange(uint8_t type, uint64_t timestamp_ns, WorkoutState old_state,
                                    WorkoutState new_state) = 0;
};

// --- Classifiers -------------------------------------------------------------

class WorkoutClassifier {
 public:
  virtual ~WorkoutClassifier() = default;
  virtual void AddRecognizedActivity(const ActivityRecognitionLowLatencyData& data) = 0;
  virtual std::optional<uint64_t> WorkoutDetectionTimestampNanos(uint8_t type) const = 0;
  virtual std::optional<uint64_t> WorkoutCancelationTimestampNanos(uint8_t type) const = 0;
  virtual std::optional<uint64_t> WorkoutConfirmationTimestampNanos(uint8_t type) const = 0;
  virtual std::optional<uint64_t> WorkoutStopTimestampNanos(uint8_t type) const = 0;
};

struct FractionOfTimeClassifierConfig {
  const uint8_t* tracked_types;
  uint8_t tracked_count;
  uint16_t window_s;
  float threshold;
};

struct FractionOfTimeInWorkoutClassifierSetEntry {
  uint8_t type;
  FractionOfTimeClassifierConfig detection;
  FractionOfTimeClassifierConfig confirmation;
  FractionOfTimeClassifierConfig cancelation;
  FractionOfTimeClassifierConfig stop;
};

// What share of the last window's activity results belong to a type.
// Detection and confirmation fire above their threshold, cancelation and
// stop below it; each timestamp is the time of the first (un)tracked
// result in the window.
class FractionOfTimeInWorkoutClassifier final : public WorkoutClassifier {
 public:
  static constexpr size_t kMaxEntries = kWorkoutTypeCount;

  // `ring` must hold the longest window in events; at most kMaxEntries
  // entries are used.
  FractionOfTimeInWorkoutClassifier(float event_rate_hz,
                                    std::span<const FractionOfTimeInWorkoutClassifierSetEntry> set,
                                    std::span<uint8_t> ring);

  void AddRecognizedActivity(const ActivityRecognitionLowLatencyData& data) override;
  std::optional<uint64_t> WorkoutDetectionTimestampNanos(uint8_t type) const override;
  std::optional<uint64_t> WorkoutCancelationTimestampNanos(uint8_t type) const override;
  std::optional<uint64_t> WorkoutConfirmationTimestampNanos(uint8_t type) const override;
  std::optional<uint64_t> WorkoutStopTimestampNanos(uint8_t type) const override;

 private:
  struct ClassifierState {
    const FractionOfTimeClassifierConfig* config = nullptr;
    size_t window = 0;  // events
    size_t count = 0;   // tracked events inside the window
    std::optional<uint64_t> timestamp;
  };
  struct TypeStates {
    uint8_t type = 0;
    std::array<ClassifierState, 4> states;  // detection, confirmation, cancelation, stop
  };
  static bool Tracks(const FractionOfTimeClassifierConfig& config, uint8_t type);
  uint8_t Back(size_t places) const;  // 0: the newest
  std::optional<uint64_t> Timestamp(uint8_t type, size_t which) const;
  uint64_t SamplesToNanos(size_t samples) const;
  void Update(ClassifierState& state, bool above, uint64_t now);

  float rate_hz_;
  std::array<TypeStates, kMaxEntries> entries_{};
  size_t entry_count_ = 0;
  std::span<uint8_t> ring_;
  size_t head_ = 0;
  size_t size_ = 0;
};

class HeartRateClassifier {
 public:
  virtual ~HeartRateClassifier() = default;
  virtual void AddHeartRate(const HeartRateData& data) = 0;
  virtual void SetUserConfig(const HeartRateClassifierUserConfig& config) = 0;
  virtual bool IsHeartRateInconsistentWithWorkout(uint8_t type) const = 0;
  virtual void LogWorkoutState(uint8_t type) const = 0;
  virtual void DebugDump(DumpSink sink) const = 0;
};

struct HeartrateMovingAverageClassifierThreshold {
  uint8_t type;
  float threshold;  // share of the heart-rate reserve
  uint16_t window_s;
};

struct HeartrateMovingAverageClassifierConfig {
  const HeartrateMovingAverageClassifierThreshold* thresholds;
  uint8_t threshold_count;
  uint8_t min_valid_confidence;
  float min_fraction_valid_heart_rate_samples;
  float sample_rate_hz;
};

// Vetoes a workout whose recent mean heart rate is below resting plus its
// share of the reserve (220 − age − resting), given enough valid samples.
class HeartRateMovingAverageClassifier final : public HeartRateClassifier {
 public:
  HeartRateMovingAverageClassifier(const HeartrateMovingAverageClassifierConfig& config,
                                   std::span<HeartRateData> ring);
  void AddHeartRate(const HeartRateData& data) override;
  void SetUserConfig(const HeartRateClassifierUserConfig& config) override { user_ = config; }
  bool IsHeartRateInconsistentWithWorkout(uint8_t type) const override;
  void LogWorkoutState(uint8_t type) const override;
  void DebugDump(DumpSink sink) const override;

  struct Average {
    float mean;
    uint32_t samples;
  };
  std::optional<Average> AverageOver(uint16_t window_s) const;

 private:
  const HeartrateMovingAverageClassifierThreshold* ThresholdOf(uint8_t type) const;
  float ThresholdBpm(const HeartrateMovingAverageClassifierThreshold& threshold) const;
  const HeartRateData& Back(size_t places) const;

  HeartrateMovingAverageClassifierConfig config_;
  HeartRateClassifierUserConfig user_{};
  std::span<HeartRateData> ring_;
  size_t head_ = 0;
  size_t size_ = 0;
};

// --- The tracker -------------------------------------------------------------

class WorkoutTracker {
 public:
  static constexpr uint64_t kHoldOffNs = 300'000'000'000;

  WorkoutTracker(bool start_tracking_gate, WorkoutStateChangeCallback& callback,
                 WorkoutClassifier& classifier, HeartRateClassifier& heart_rate,
                 WorkoutStateChangeCallback* second_callback = nullptr);

  bool AllowStartDetection(uint8_t type, uint64_t ts, uint64_t latency_ms);
  void PreventStartDetection(uint8_t type);
  void BeginWorkout(uint8_t type, uint64_t ts);
  void EndWorkout(uint64_t ts);
  void DebugDump(DumpSink sink) const;
  void HandleRecognizedActivityLowLatency(const ActivityRecognitionLowLatencyData& data);
  void HandleHeartRate(const HeartRateData& data);
  void HandleHeartRateUserConfig(const HeartRateClassifierUserConfig& config);
  void DisplacementSensorUpdate(uint64_t ts, uint8_t type, bool displaced);

  WorkoutState state() const { return state_; }
  uint8_t ongoing_workout_type() const { return ongoing_type_; }
  bool auto_stop_enabled() const { return auto_stop_enabled_; }
  uint64_t minimum_new_workout_start_timestamp_nanos(uint8_t type) const {
    return min_new_workout_start_ns_[type];
  }

 private:
  void RaiseMinimumNewWorkoutStart(uint8_t type, uint64_t ts);
  void RaiseMinimumStartTracking(uint8_t type, uint64_t ts);
  void ChangeState(WorkoutState next, uint8_t type, uint64_t ts);
  void UpdateDetecting(uint64_t now);
  void UpdateConfirming(uint64_t now);
  void UpdateAwaitingBegin(uint64_t now);
  void UpdateDuring(uint64_t now);
  void UpdateAwaitingEnd(uint64_t now);

  bool gate_;
  WorkoutStateChangeCallback& callback_;
  WorkoutStateChangeCallback* second_callback_;
  WorkoutClassifier& classifier_;
  HeartRateClassifier& heart_rate_;
  std::array<std::optional<uint64_t>, kWorkoutTypeCount> detection_latencies_ns_{};
  std::array<uint64_t, kWorkoutTypeCount> min_new_workout_start_ns_{};
  std::array<uint64_t, kWorkoutTypeCount> min_start_tracking_ns_{};
  uint64_t auto_stop_hold_off_ns_ = 0;
  WorkoutState state_ = WorkoutState::kDetecting;
  uint8_t ongoing_type_ = kWorkoutNone;
  uint64_t enter_state_time_ns_ = 0;
  uint64_t last_ar_sample_ = 0;
  uint64_t last_hr_sample_ = 0;
  bool auto_stop_enabled_ = false;
  uint64_t hr_rejecting_since_ns_ = 0;
};

// State changes to workout events: Detecting → Confirming 0 (detected),
// Confirming → AwaitingBegin 1 (confirmed), Confirming → Detecting 2
// (cancelled), During → AwaitingEnd 3 (auto-stop).
class WorkoutEventCallback final : public WorkoutStateChangeCallback {
 public:
  void SetListener(WorkoutTrackerListener* listener) { listener_ = listener; }
  void OnWorkoutStateChange(uint8_t type, uint64_t timestamp_ns, WorkoutState old_state,
                            WorkoutState new_state) override;

 private:
  WorkoutTrackerListener* listener_ = nullptr;
};

// Per tracked type: transition counts and the time spent in each state.
struct ExerciseTrackingSegment {
  uint8_t type;
  uint32_t confirming_to_detecting;
  uint32_t confirming_to_awaiting_begin;
  uint32_t confirming_to_during_same_type;
  uint32_t awaiting_begin_to_during_same_type;
  uint32_t other_to_during;
  uint32_t awaiting_begin_to_detecting;
  uint32_t awaiting_end_to_detecting;
  uint64_t confirming_ns;
  uint64_t awaiting_begin_ns;
  uint64_t during_ns;  // with awaiting end
};

// The segments of types 0, 1, 3, 4, 5, 6; each report sends atom 100204 per
// segment and clears it (its type kept).
class WorkoutTelemetry final : public WorkoutTelemetryLogger, public WorkoutStateChangeCallback {
 public:
  static constexpr uint8_t kSegmentTypes[6] = {0, 1, 3, 4, 5, 6};

  WorkoutTelemetry();
  void OnWorkoutStateChange(uint8_t type, uint64_t timestamp_ns, WorkoutState old_state,
                            WorkoutState new_state) override;
  void LogWorkoutTelemetry() override;
  void LogExerciseTrackingSegmentsReported(uint8_t telemetry_exercise_type,
                                           const WorkoutSegment& segment) override;
  const ExerciseTrackingSegment* SegmentOf(uint8_t type) const;
  size_t reports() const { return reports_; }

 private:
  ExerciseTrackingSegment* Segment(uint8_t type);
  std::array<ExerciseTrackingSegment, 6> segments_{};
  uint64_t last_transition_ns_ = 0;
  uint8_t last_type_ = kWorkoutNone;
  size_t reports_ = 0;
};

// Displacement-sensor requests during one workout, reported at its end as
// atom 100277 (type, workout duration ms, request-to-result ms, the result's
// value and code). At most two requests per workout. The exercise-tracking
// nanoapp of this system has no displacement tracker, so it owns none; the
// class stands ready for a device that has one.
struct DisplacementSensorRequest {
  enum class Kind : uint8_t { kStart = 1, kCancel = 2 };
  Kind kind = Kind::kStart;
  size_t id = 0;
};

struct DisplacementSensorResult {
  size_t id = 0;
  uint32_t value = 0;
  uint8_t result_code = 0;
};

class DisplacementTelemetryLogger {
 public:
  static constexpr size_t kMaxRequests = 2;
  using Report = void (*)(int32_t type, int64_t workout_duration_ms, int64_t request_to_result_ms,
                          int32_t value, int32_t result_code);

  // `min_workout_duration_ns`: shorter workouts report nothing. `report`
  // defaults to the telemetry atom.
  explicit DisplacementTelemetryLogger(uint64_t min_workout_duration_ns, Report report = nullptr);

  void StartWorkout(uint64_t timestamp_ns, uint8_t type);
  void LogDisplacementSensorRequest(uint64_t timestamp_ns,
                                    const DisplacementSensorRequest& request);
  void LogDisplacementSensorResult(uint64_t timestamp_ns, const DisplacementSensorResult& result);
  void EndWorkout(uint64_t timestamp_ns);

  size_t requests() const { return count_; }

 private:
  struct Logged {
    size_t id;
    uint64_t request_ns;
    std::optional<DisplacementSensorResult> result;
    uint64_t result_ns;
  };
  void Clear();

  uint64_t min_workout_duration_ns_;
  Report report_;
  std::optional<uint64_t> start_ns_;
  uint8_t type_ = kWorkoutNone;
  std::array<Logged, kMaxRequests> logged_{};
  size_t count_ = 0;
};

// The exercise-tracking nanoapp's tracker with its configuration: the
// classifiers over fixed rings, the event callback and the telemetry
// logger as the tracker's callbacks.
class ExerciseTracker final : public WorkoutTrackingInterface {
 public:
  static constexpr size_t kActivityRing = 256;
  static constexpr size_t kHeartRateRing = 128;
  // Activity results come every 1.28 s.
  static constexpr float kActivityRateHz = 1.0f / 1.28f;

  explicit ExerciseTracker(bool start_tracking_gate = true);

  void AllowStartDetection(WorkoutType workout, uint64_t now_ns, uint64_t latency_ms) override {
    (void)tracker_.AllowStartDetection(workout, now_ns, latency_ms);
  }
  void PreventStartDetection(WorkoutType workout) override {
    tracker_.PreventStartDetection(workout);
  }
  void BeginWorkout(WorkoutType workout, uint64_t now_ns) override {
    tracker_.BeginWorkout(workout, now_ns);
  }
  void EndWorkout(uint64_t now_ns) override { tracker_.EndWorkout(now_ns); }
  void DebugDump(DumpSink sink) override { tracker_.DebugDump(sink); }
  void HandleRecognizedActivityLowLatency(const ActivityRecognitionLowLatencyData& data) override {
    tracker_.HandleRecognizedActivityLowLatency(data);
  }
  void HandleHeartRate(const HeartRateData& data) override { tracker_.HandleHeartRate(data); }
  // Age in the low 16 bits, resting heart rate in the high 16.
  void HandleHeartRateUserConfig(uint32_t config) override {
    tracker_.HandleHeartRateUserConfig(
        {static_cast<uint16_t>(config & 0xFFFF), static_cast<uint16_t>(config >> 16)});
  }
  void SetListener(WorkoutTrackerListener* listener) override { events_.SetListener(listener); }

  WorkoutTelemetry& telemetry() { return telemetry_; }
  const WorkoutTracker& tracker() const { return tracker_; }

 private:
  std::array<uint8_t, kActivityRing> activity_ring_{};
  std::array<HeartRateData, kHeartRateRing> heart_rate_ring_{};
  FractionOfTimeInWorkoutClassifier classifier_;
  HeartRateMovingAverageClassifier heart_rate_;
  WorkoutEventCallback events_;
  WorkoutTelemetry telemetry_;
  WorkoutTracker tracker_;
};

}  // namespace tarvix::research::sensor_algorithms
