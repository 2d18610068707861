#define PW_LOG_MODULE_NAME "UiData"

#include "vek/mf_services/uidata/data_bindings.h"

#include <algorithm>
#include <chrono>
#include <type_traits>

#include "display_offload/render_session_manager/render_session.h"
#include "pw_log/log.h"
#include "vek/chrono/android_elapsed_realtime.h"

namespace vek::mf_services::uidata {
namespace {

constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kMsPerDay = 86'400'000;

std::optional<int64_t> ElapsedRealtimeNow() {
  auto now = chrono::AndroidElapsedRealtime::now();
  if (!now.has_value()) return std::nullopt;
  return now->time_since_epoch().count();
}

// Quotient rounded toward minus infinity.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// The per-scope record of each scoped alternative.
ByScope<StepCounterData>& Slot(BindingRecords& r, const StepCounterSample&) { return r.steps; }
ByScope<CaloriesData>& Slot(BindingRecords& r, const CaloriesSample&) { return r.calories; }
ByScope<CardioLoadData>& Slot(BindingRecords& r, const CardioLoadSample&) { return r.cardio_load; }
ByScope<FloatData>& Slot(BindingRecords& r, const DistanceSample&) { return r.distance; }
ByScope<AveragedFloatData>& Slot(BindingRecords& r, const PaceSample&) { return r.pace; }
ByScope<AveragedFloatData>& Slot(BindingRecords& r, const SpeedSample&) { return r.speed; }
ByScope<FloatData>& Slot(BindingRecords& r, const ElevationGainSample&) { return r.elevation_gain; }
ByScope<FloatData>& Slot(BindingRecords& r, const AbsoluteElevationSample&) {
  return r.absolute_elevation;
}
ByScope<FloatData>& Slot(BindingRecords& r, const FloorsSample&) { return r.floors; }
ByScope<ActiveZoneMinuteData>& Slot(BindingRecords& r, const ActiveZoneMinuteSample&) {
  return r.active_zone_minutes;
}
ByScope<AveragedCountData>& Slot(BindingRecords& r, const StepsPerMinuteSample&) {
  return r.steps_per_minute;
}
ByScope<HrZonesData>& Slot(BindingRecords& r, const HrZonesSample&) { return r.hr_zones; }
ByScope<AveragedFloatData>& Slot(BindingRecords& r, const GroundContactBalanceSample&) {
  return r.ground_contact_balance;
}
ByScope<AveragedCountData>& Slot(BindingRecords& r, const GroundContactTimeSample&) {
  return r.ground_contact_time;
}
ByScope<AveragedFloatData>& Slot(BindingRecords& r, const VerticalOscillationSample&) {
  return r.vertical_oscillation;
}
ByScope<AveragedFloatData>& Slot(BindingRecords& r, const VerticalRatioSample&) {
  return r.vertical_ratio;
}
ByScope<AveragedFloatData>& Slot(BindingRecords& r, const StrideLengthSample&) {
  return r.stride_length;
}
ByScope<SwimLapCountData>& Slot(BindingRecords& r, const SwimLapCountSample&) {
  return r.swim_laps;
}

template <typename F>
void ForEachScoped(BindingRecords& r, F&& f) {
  f(r.steps);
  f(r.calories);
  f(r.cardio_load);
  f(r.distance);
  f(r.pace);
  f(r.speed);
  f(r.elevation_gain);
  f(r.absolute_elevation);
  f(r.floors);
  f(r.active_zone_minutes);
  f(r.steps_per_minute);
  f(r.hr_zones);
  f(r.ground_contact_balance);
  f(r.ground_contact_time);
  f(r.vertical_oscillation);
  f(r.vertical_ratio);
  f(r.stride_length);
  f(r.swim_laps);
}

template <typename T>
struct IsScoped : std::false_type {};
template <int kTag, typename Data>
struct IsScoped<Scoped<kTag, Data>> : std::true_type {};

// Elapsed time of a workout or a segment.
std::optional<uint64_t> Elapsed(std::optional<int64_t> now, std::optional<int64_t> start,
                                std::optional<uint64_t> before_pause) {
  if (!now.has_value()) return std::nullopt;
  if (start.has_value()) {
    if (*now == 0) return std::nullopt;
    // Both times come from samples: a span beyond 64 bits has no elapsed time.
    int64_t span_ns = 0;
    if (__builtin_sub_overflow(*now, *start, &span_ns)) return std::nullopt;
    const int64_t running = FloorDiv(span_ns, kNsPerMs);
    return static_cast<uint64_t>(running) + before_pause.value_or(0);
  }
  return before_pause;
}

// A timed span (a workout or one of its segments) following its state
// samples: start clears its metrics, resume and stop keep the elapsed time.
template <typename ResetMetrics>
void FollowSpanState(const StateData& data, const char* span, std::optional<int64_t>& start_ns,
                     std::optional<uint64_t>& elapsed_before_pause_ms, ResetMetrics reset) {
  const auto elapsed_ms = static_cast<uint64_t>(data.elapsed_ns / kNsPerMs);
  switch (data.state) {
    case kStateStart:
      reset();
      start_ns = static_cast<int64_t>(data.timestamp_ns);
      elapsed_before_pause_ms.reset();
      PW_LOG_INFO("%s started, timestamp_ms=%llu", span,
                  static_cast<unsigned long long>(data.timestamp_ns / kNsPerMs));
      break;
    case kStateResume:
      start_ns = static_cast<int64_t>(data.timestamp_ns);
      elapsed_before_pause_ms = elapsed_ms;
      PW_LOG_INFO("%s resumed, timestamp_ms=%llu, elapsed_before_pause_ms=%llu", span,
                  static_cast<unsigned long long>(data.timestamp_ns / kNsPerMs),
                  static_cast<unsigned long long>(elapsed_ms));
      break;
    case kStateStop:
      start_ns.reset();
      elapsed_before_pause_ms = elapsed_ms;
      PW_LOG_INFO("%s stopped, elapsed_ms=%llu", span, static_cast<unsigned long long>(elapsed_ms));
      break;
    default:
      break;
  }
}

}  // namespace

DataBindings::DataBindings(Clock clock) : clock_(clock != nullptr ? clock : ElapsedRealtimeNow) {}

void DataBindings::WarnIfNoWorkout() {
  if (records_.workout_start_ns.has_value()) return;
  const std::optional<int64_t> now = Now();
  if (!now.has_value()) return;
  if (records_.last_no_workout_warning_ns.has_value() &&
      *now - *records_.last_no_workout_warning_ns <= kNoWorkoutWarningPeriodNs) {
    return;
  }
  records_.last_no_workout_warning_ns = *now;
  PW_LOG_WARN("Received WORKOUT sample without an active workout state");
}

void DataBindings::OnSensorSample(const SensorSample& sample) {
  const size_t index = sample.index();
  std::visit(
      [&](const auto& alternative) {
        using T = std::decay_t<decltype(alternative)>;
        if constexpr (IsScoped<T>::value) {
          const auto scope = static_cast<uint8_t>(alternative.scope);
          if (alternative.scope == MetricScope::kWorkout) WarnIfNoWorkout();
          if (scope < kScopeCount && (kScopesKept[index] & (1u << scope)) != 0) {
            Slot(records_, alternative)[alternative.scope] = alternative.data;
          }
        } else if constexpr (std::is_same_v<T, HeartRateSample>) {
          ProcessHeartRateSample(alternative.data);
        } else if constexpr (std::is_same_v<T, WorkoutStateSample>) {
          ProcessWorkoutStateSample(alternative.data);
        } else if constexpr (std::is_same_v<T, SegmentStateSample>) {
          ProcessSegmentStateSample(alternative.data);
        } else if constexpr (std::is_same_v<T, MoveScoreSample>) {
          records_.move_score = alternative.data;
        } else if constexpr (std::is_same_v<T, RotationSample>) {
          records_.rotation = alternative.data;
        } else if constexpr (std::is_same_v<T, RttVisualIndicatorSample>) {
          records_.rtt_visual_indicator = alternative.data;
        }
      },
      sample);
}

void DataBindings::ProcessHeartRateSample(const HeartRateData& data) {
  records_.heart_rate = data;
  if (data.accuracy > kHeartRateAccuracyLow) {
    records_.last_good_heart_rate = data;
  } else if (data.accuracy == kHeartRateAccuracyLost) {
    records_.last_good_heart_rate.accuracy = kHeartRateAccuracyLost;
    records_.last_good_heart_rate.beats_per_minute = 0;
  }
  records_.last_good_heart_rate.timestamp_ns = data.timestamp_ns;
}

void DataBindings::ProcessWorkoutStateSample(const StateData& data) {
  FollowSpanState(data, "Workout", records_.workout_start_ns,
                  records_.workout_elapsed_before_pause_ms, [this] { ResetWorkoutMetrics(); });
}

void DataBindings::ProcessSegmentStateSample(const StateData& data) {
  FollowSpanState(data, "Segment", records_.segment_start_ns,
                  records_.segment_elapsed_before_pause_ms, [this] { ResetSegmentMetrics(); });
}

void DataBindings::ResetWorkoutMetrics() {
  ForEachScoped(records_, [](auto& metric) {
    metric[MetricScope::kWorkout].reset();
    metric[MetricScope::kSegment].reset();
  });
  records_.last_no_workout_warning_ns.reset();
  records_.workout_start_ns.reset();
  records_.workout_elapsed_before_pause_ms.reset();
}

void DataBindings::ResetSegmentMetrics() {
  ForEachScoped(records_, [](auto& metric) { metric[MetricScope::kSegment].reset(); });
}

void DataBindings::SetDurationSinceLastMidnight(uint32_t ms) {
  const std::optional<int64_t> now = Now();
  if (!now.has_value()) {
    PW_LOG_WARN("SetDurationSinceLastMidnight: now is invalid");
    return;
  }
  records_.midnight_reference_ns = *now - static_cast<int64_t>(ms) * kNsPerMs;
}

std::optional<int64_t> DataBindings::GetUnixTime(std::optional<int64_t> now) const {
  if (!now.has_value() || !records_.unix_time_at_boot_ms.has_value()) return std::nullopt;
  return *records_.unix_time_at_boot_ms + FloorDiv(*now, kNsPerMs);
}

std::optional<uint64_t> DataBindings::CalculateWorkoutElapsedTime(
    std::optional<int64_t> now) const {
  return Elapsed(now, records_.workout_start_ns, records_.workout_elapsed_before_pause_ms);
}

std::optional<uint64_t> DataBindings::CalculateSegmentElapsedTime(
    std::optional<int64_t> now) const {
  return Elapsed(now, records_.segment_start_ns, records_.segment_elapsed_before_pause_ms);
}

std::optional<int64_t> DataBindings::TimeOfDay(std::optional<int64_t> now) const {
  if (!now.has_value() || !records_.midnight_reference_ns.has_value()) return std::nullopt;
  return FloorMod(FloorDiv(*now - *records_.midnight_reference_ns, kNsPerMs), kMsPerDay);
}

void DataBindings::OnTiltToBright(uint32_t output) {
  const bool tilted = output == 0;
  if (tilted == records_.tilted) return;
  records_.tilted = tilted;
  if (output == 2) {
    records_.tilt_start_ns.reset();
  } else {
    records_.tilt_start_ns = Now();
  }
}

void DataBindings::OnMcuTakeDisplayControl() {
  records_.tilted = false;
  records_.tilt_start_ns.reset();
}

float DataBindings::CalculateTiltFactor(std::optional<int64_t> now) const {
  if (!now.has_value() || !records_.tilt_start_ns.has_value()) return 0.0f;
  const int64_t ms =
      std::clamp<int64_t>(FloorDiv(*now - *records_.tilt_start_ns, kNsPerMs), 0, kTiltRampMs);
  const float x = static_cast<float>(ms) / static_cast<float>(kTiltRampMs);
  return records_.tilted ? x : 1.0f - x;
}

DataBindingSnapshot DataBindings::GetSnapshot() const {
  DataBindingSnapshot snapshot;
  const std::optional<int64_t> now = Now();
  snapshot.records = records_;
  snapshot.now_ns = now;
  snapshot.time_of_day_ms = TimeOfDay(now);
  snapshot.unix_time_ms = GetUnixTime(now);
  snapshot.workout_elapsed_ms = CalculateWorkoutElapsedTime(now);
  snapshot.segment_elapsed_ms = CalculateSegmentElapsedTime(now);
  snapshot.tilt_factor = CalculateTiltFactor(now);
  return snapshot;
}

}  // namespace vek::mf_services::uidata
