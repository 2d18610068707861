// Finds falls by multiplying the strength of an impact by the pressure rise around it and then
// waiting for the wearer to lie still. Each accelerometer or barometer sample is checked for time
// jumps, thinned to its nominal rate and stored; AlignAndScore then pairs the two streams by time,
// ScorePair updates the fall score, and RunStateMachine acts on it. The motion score, computed
// from accelerometer samples, decides whether the wearer is still. Changes of body contact run the
// state machine too. Sample timestamps are the only clock, so a time limit takes effect only when
// a further sample arrives.
#define PW_LOG_MODULE_NAME "FallDetection"

#include <cmath>

#include "morvel/sensors/falldetection/fall_detection.h"
#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_log/log.h"

namespace morvel::sensors {
namespace {

// 20 ms is the period of kAccelRate, and SetBarometerSampleRateHz uses the same 20 ms in its
// tolerance; the three must change together or pairs will be misaligned.
constexpr uint64_t kAccelPeriodNs = 20'000'000;
constexpr uint32_t kAccelJumpLimitNs = 500'000'000;
constexpr uint32_t kBaroJumpLimitNs = 1'000'000'000;
constexpr int64_t kMaxStreamDriftNs = 4'000'000'000;
constexpr int64_t kErrorClearIntervalNs = 5'000'000'000;
constexpr int64_t kStepWindowNs = 5'000'000'000;
constexpr int64_t kFallStateTimeoutNs = 100'000'000'000;
// At 50 Hz this bounds the catch-up in AlignAndScore to one second of impact values.
constexpr uint32_t kMaxCatchUpSamples = 50;
constexpr float kAccelRate = 50.0f;

// These numbers go out in telemetry as the event field, so existing values must not be renumbered.
enum FallEvent : int32_t { kEventCandidate = 1, kEventFall = 2, kEventFeedback = 4 };

}  // namespace

HeuristicFallDetection::HeuristicFallDetection() { Initialize(); }

void HeuristicFallDetection::Initialize() {
  on_body_ = false;
  early_motion_check_ = false;
  // Has to come first: it sets barometer_period_ns_, which the decimator below needs, and the
  // tolerance tested next.
  SetBarometerSampleRateHz(10.0f);
  if (sync_tolerance_ns_ < 0) return;  // a barometer faster than 50 Hz
  InitializeStateMachineVariables();
  accel_offset_ = baro_offset_ = 0;
  last_accel_ns_ = last_baro_ns_ = 0;
  TimestampJumpCheckInitialize(&accel_jumps_, kAccelJumpLimitNs);
  TimestampJumpCheckInitialize(&baro_jumps_, kBaroJumpLimitNs);
  sampleDecimatorInitialize(&accel_decimator_, kAccelPeriodNs);
  sampleDecimatorInitialize(&baro_decimator_, barometer_period_ns_);
  movingAverageInitialize(&fused_average_, fused_storage_, 8);
  movingAverageInitialize(&pressure_average_, pressure_storage_, kBarometerAverageLength);
}

// Also the way a candidate or a declared fall ends. Histories, scores and body contact stay as
// they are, so a fall score that is still high can open a new candidate at the next sample.
void HeuristicFallDetection::InitializeStateMachineVariables() {
  max_fall_score_ = 0.0f;
  ui_feedback_given_ = false;
  impact_start_ns_ = stabilization_start_ns_ = fall_time_ns_ = 0;
  stillness_start_ns_ = loose_stillness_start_ns_ = 0;
  SetState(kMonitoring);
  off_wrist_reported_ = false;
}

void HeuristicFallDetection::ResetSensorBuffers() {
  accel_offset_ = baro_offset_ = 0;
  last_accel_ns_ = last_baro_ns_ = 0;
  TimestampJumpCheckReset(&accel_jumps_);
  TimestampJumpCheckReset(&baro_jumps_);
  sampleDecimatorInitialize(&accel_decimator_, kAccelPeriodNs);
  sampleDecimatorInitialize(&baro_decimator_, barometer_period_ns_);
  movingAverageReset(&fused_average_);
  movingAverageReset(&pressure_average_);
  accel_history_ = {};
  impact_history_ = {};
  pressure_history_ = {};
  // ScorePair leaves the score alone until the histories have filled again, so an old score would
  // otherwise live on and could open a candidate.
  fall_score_ = motion_score_ = 0.0f;
}

// Unlike Initialize, this keeps the body contact, the early-motion setting and the barometer rate.
void HeuristicFallDetection::Reset() {
  InitializeStateMachineVariables();
  ResetSensorBuffers();
}

void HeuristicFallDetection::LogConfiguration(int32_t kind) {
  TelemetryWrapper::LogFallDetectionConfigured(
      last_accel_ns_ / 1'000'000, GetVersion(), fall_score_threshold_, -1.0f,
      stillness_threshold_mps2_, static_cast<int32_t>(stabilization_time_ns_ / 1'000'000),
      static_cast<int32_t>(stillness_time_ns_ / 1'000'000), kind);
}

void HeuristicFallDetection::Start() { LogConfiguration(1); }

void HeuristicFallDetection::Stop() {
  Reset();
  LogConfiguration(2);
}

void HeuristicFallDetection::LogThresholdsViaTelemetry() { LogConfiguration(0); }

// Reports the time and peak score of the current fall. Both are cleared when the state machine
// returns to monitoring, so call it while the fall is still declared.
void HeuristicFallDetection::SetUIFeedbackType(int type) {
  TelemetryWrapper::LogFallDetected(fall_time_ns_ / 1'000'000, GetVersion(), type, kEventFeedback,
                                    fall_score_threshold_, max_fall_score_);
}

// At 10 Hz: the scaled rate is 10 · 1024 = 10240, the period 1.024e12 / 10240 = 100 ms, the
// two-second window 20 samples and the tolerance (100 − 20) / 2 = 40 ms.
void HeuristicFallDetection::SetBarometerSampleRateHz(float rate_hz) {
  barometer_rate_hz_ = rate_hz;
  const auto millihertz = static_cast<uint64_t>(rate_hz * 1024.0f);
  // A rate below 1/1024 Hz truncates to zero; the largest period then stands in for the division
  // by zero.
  barometer_period_ns_ = millihertz == 0 ? UINT64_MAX : 1'024'000'000'000ull / millihertz;
  barometer_window_samples_ = static_cast<uint16_t>(static_cast<unsigned>(rate_hz * 2000 / 1000));
  barometer_window_samples_u8_ = static_cast<uint8_t>(barometer_window_samples_);
  sync_tolerance_ns_ = (static_cast<int64_t>(barometer_period_ns_) - 20'000'000) / 2;
  sampleDecimatorInitialize(&baro_decimator_, barometer_period_ns_);
}

// Samples are stored as x, y, z in a row, so out needs room for 3·n floats.
bool HeuristicFallDetection::LatestAccelSamples(uint32_t n, float* out) const {
  return accel_history_.GetLatestTimeOrderedValues(3 * n, out);
}

void HeuristicFallDetection::ClearErrorsWhenDue(int64_t t_ns) {
  if (kErrorClearIntervalNs > 0 && t_ns < errors_cleared_ns_ + kErrorClearIntervalNs) return;
  errors_cleared_ns_ = t_ns;
  errors_ = {};
}

void HeuristicFallDetection::AddStepDetectorSample(int64_t t_ns) {
  // Starts at one for the step being added, which enters the history only after the loop and so is
  // not counted twice.
  uint8_t count = 1;
  for (uint32_t i = 0; i < step_history_.count(); ++i) {
    int64_t step = 0;
    step_history_.GetValueAtIndex(i, &step);
    if (t_ns - step <= kStepWindowNs) ++count;
  }
  steps_within_5s_ = count;
  step_history_.PushBack(t_ns);
}

void HeuristicFallDetection::AddLLOBSample(int64_t t_ns, bool on_body) {
  // Stored even before the start, so that the flag is right once the state machine runs.
  on_body_ = on_body;
  if (state_ == kNotStarted) return;
  const State before = state_;
  RunStateMachine(t_ns);
  if (state_ != before && state_changed_.is_set()) state_changed_(t_ns, state_);
}

void HeuristicFallDetection::AddAccelerometerSample(int64_t t_ns, float x, float y, float z) {
  if (state_ == kNotStarted) return;
  switch (TimestampJumpCheckAddTimestamp(&accel_jumps_, t_ns)) {
    case kTimestampJumpForward:
      ++errors_.accel_forward_jumps;
      ClearErrorsWhenDue(t_ns);
      break;
    case kTimestampJumpSmallBackwardStep:
    case kTimestampJumpBackward:
      ++errors_.accel_backward_steps;
      ClearErrorsWhenDue(t_ns);
      break;
    default:
      break;
  }
  // A jump is only counted, and the sample goes on to this point. One dropped here changes no
  // score and does not run the state machine.
  if (!sampleDecimatorShouldUseReading(&accel_decimator_, static_cast<uint64_t>(t_ns))) return;
  accel_history_.PushBack(x);
  accel_history_.PushBack(y);
  accel_history_.PushBack(z);
  last_accel_ns_ = t_ns;

  // Peak-to-peak distance and mean norm over the newest samples.
  const uint32_t held = accel_history_.count() / 3;
  const uint32_t n = held < kImpactWindow ? held : kImpactWindow;
  float max[3] = {-320.0f, -320.0f, -320.0f};
  float min[3] = {320.0f, 320.0f, 320.0f};
  float norm_sum = 0.0f;
  for (uint32_t s = 0; s < n; ++s) {
    float v[3];
    for (uint32_t axis = 0; axis < 3; ++axis) {
      // Offset 0 is the value pushed last, a z. For the newest sample x, y and z are therefore at
      // offsets 2, 1 and 0.
      accel_history_.GetLatestValueWithOffset(3 * s + (2 - axis), &v[axis]);
      if (v[axis] > max[axis]) max[axis] = v[axis];
      if (v[axis] < min[axis]) min[axis] = v[axis];
    }
    norm_sum += std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  }
  float squares = 0.0f;
  for (uint32_t axis = 0; axis < 3; ++axis) {
    squares += (max[axis] - min[axis]) * (max[axis] - min[axis]);
  }
  // The diagonal of the box that the samples span: ranges of 3, 4 and 0 give 5. A lone sample
  // gives 0.
  impact_history_.PushBack(std::sqrt(squares));
  // Near zero at rest, whatever the wrist's orientation. A sample has just been stored, so n is at
  // least 1.
  motion_score_ = std::fabs(norm_sum / static_cast<float>(n) - kGravity);

  const State before = state_;
  // Scoring comes first so that the state machine decides on a score that includes this sample.
  AlignAndScore();
  RunStateMachine(t_ns);
  if (state_ != before && state_changed_.is_set()) state_changed_(t_ns, state_);
}

void HeuristicFallDetection::AddBarometerSample(int64_t t_ns, float pressure_hpa, float) {
  if (state_ == kNotStarted) return;
  switch (TimestampJumpCheckAddTimestamp(&baro_jumps_, t_ns)) {
    case kTimestampJumpForward:
      ++errors_.baro_forward_jumps;
      ClearErrorsWhenDue(t_ns);
      break;
    case kTimestampJumpSmallBackwardStep:
    case kTimestampJumpBackward:
      ++errors_.baro_backward_steps;
      ClearErrorsWhenDue(t_ns);
      break;
    default:
      break;
  }
  if (!sampleDecimatorShouldUseReading(&baro_decimator_, static_cast<uint64_t>(t_ns))) return;
  movingAverageUpdate(&pressure_average_, pressure_hpa);
  // The first reading is repeated until the average is full; a partly filled one could look like a
  // pressure change. The bound ends the loop in any case.
  for (uint32_t i = 0; i < kBarometerAverageLength && !movingAverageIsReady(&pressure_average_);
       ++i) {
    movingAverageUpdate(&pressure_average_, pressure_hpa);
  }
  pressure_history_.PushBack(movingAverageOutput(&pressure_average_));
  last_baro_ns_ = t_ns;

  const State before = state_;
  AlignAndScore();
  RunStateMachine(t_ns);
  if (state_ != before && state_changed_.is_set()) state_changed_(t_ns, state_);
}

// Finds how many of the newest samples to skip in the stream that is ahead. With a 40 ms
// tolerance, an accelerometer lead of up to 80 ms pairs newest with newest; a lead of 110 ms
// leaves 30 ms, or 1.5 samples, and skips 2.
void HeuristicFallDetection::AlignAndScore() {
  const int64_t d = last_accel_ns_ - last_baro_ns_;
  if (d > kMaxStreamDriftNs || d < -kMaxStreamDriftNs) {
    // A timestamp of zero means that stream has not delivered yet, which is no drift and must not
    // wipe the other stream's history.
    if (last_accel_ns_ != 0 && last_baro_ns_ != 0) {
      ++errors_.sync_failures;
      ClearErrorsWhenDue(last_accel_ns_ > last_baro_ns_ ? last_accel_ns_ : last_baro_ns_);
      ResetSensorBuffers();
    }
    return;
  }
  const uint32_t a = accel_offset_;
  const uint32_t b = baro_offset_;
  uint32_t a_new = 0;
  uint32_t b_new = 0;
  if (d > 2 * sync_tolerance_ns_) {
    a_new = static_cast<uint32_t>(std::ceil(
        static_cast<double>(static_cast<float>(d - 2 * sync_tolerance_ns_) * 1e-9f) * kAccelRate));
  } else if (d <= 0) {
    b_new = static_cast<uint32_t>(std::ceil(static_cast<double>(static_cast<float>(-d) * 1e-9f) *
                                            std::fabs(static_cast<double>(barometer_rate_hz_))));
  }
  accel_offset_ = a_new;
  baro_offset_ = b_new;
  // A late pressure lets the offset drop at once, leaving impact values unscored. From 5 to 0,
  // offsets 4, 3, 2 and 1 are scored here, oldest first, and 0 at the end. The signed casts keep a
  // − 1 valid for a = 0.
  if (static_cast<int64_t>(a) - 1 > static_cast<int64_t>(a_new)) {
    const uint32_t first = a_new + kMaxCatchUpSamples < a - 1 ? a_new + kMaxCatchUpSamples : a - 1;
    for (uint32_t i = first; i > a_new; --i) ScorePair(i, b_new);
  }
  // An offset that grew by one points at the same stored sample as last time, so this pair would
  // enter the average twice. The next line does the same for the barometer.
  if (static_cast<int64_t>(a) == static_cast<int64_t>(a_new) - 1) return;
  if (static_cast<int64_t>(b) == static_cast<int64_t>(b_new) - 1) return;
  ScorePair(a_new, b_new);
}

void HeuristicFallDetection::ScorePair(uint32_t accel_offset, uint32_t baro_offset) {
  float p = 0.0f;
  float p_old = 0.0f;
  float p_new = 0.0f;
  // At 10 Hz the older pressure is 19 readings back, so the twentieth reading is the first to
  // allow a score. A failed lookup keeps the previous score.
  if (!impact_history_.GetLatestValueWithOffset(impact_lag_samples_ + accel_offset - 1, &p) ||
      !pressure_history_.GetLatestValueWithOffset(barometer_window_samples_u8_ + baro_offset - 1,
                                                  &p_old) ||
      !pressure_history_.GetLatestValueWithOffset(baro_offset, &p_new)) {
    return;
  }
  // Above 160 the excess counts squared, driving hard impacts quickly to the cap: 170 becomes 170
  // + 10² = 270.
  const float excess = p - 160.0f > 0.0f ? p - 160.0f : 0.0f;
  const float capped = p + excess * excess;
  const float impact =
      (capped < impact_score_cap_ ? capped : impact_score_cap_) / impact_score_cap_;
  // A rise of 0.3 hPa gives 0.75, and 0.4 hPa or more gives 1. Falling pressure gives 0 and so
  // cancels the impact.
  float pressure = 2.5f * (p_new - p_old);
  pressure = pressure < 0.0f ? 0.0f : (pressure > 1.0f ? 1.0f : pressure);
  movingAverageUpdate(&fused_average_, impact * pressure);
  fall_score_ = movingAverageOutput(&fused_average_);
}

bool HeuristicFallDetection::Moving() const {
  return !(motion_score_ < stillness_threshold_mps2_);  // NaN counts as moving
}

// Calls no fall callback; the caller decides which callbacks go with the declaration.
void HeuristicFallDetection::DeclareFall(int64_t t_ns) {
  fall_time_ns_ = t_ns;
  SetState(kFallDetected);
  ui_feedback_given_ = false;
  TelemetryWrapper::LogFallDetected(t_ns / 1'000'000, GetVersion(), 0, kEventFall,
                                    fall_score_threshold_, max_fall_score_);
}

// Makes at most one transition per call, which is why callers can report changes by comparing the
// state before and after.
void HeuristicFallDetection::RunStateMachine(int64_t t_ns) {
  switch (state_) {
    case kMonitoring:
      if (fall_score_ >= fall_score_threshold_ && on_body_) {
        max_fall_score_ = fall_score_;
        impact_start_ns_ = t_ns;
        SetState(kImpact);
        TelemetryWrapper::LogFallDetected(t_ns / 1'000'000, GetVersion(), 0, kEventCandidate,
                                          fall_score_threshold_, max_fall_score_);
      }
      return;
    case kImpact:
      // Movement and loss of contact are not looked at in this phase, since a fall is expected to
      // be restless; only the peak score and the time count.
      if (fall_score_ > max_fall_score_) max_fall_score_ = fall_score_;
      if (t_ns - impact_start_ns_ > stabilization_time_ns_) {
        stabilization_start_ns_ = t_ns;
        impact_start_ns_ = 0;
        SetState(kStabilization);
      }
      return;
    case kStabilization:
      if (Moving() || !on_body_) {
        InitializeStateMachineVariables();
      } else if (motion_score_ >= strict_stillness_threshold_mps2_) {
        // stabilization_start_ns_ keeps running, so the loose phase ends at the time the strict
        // one would have. The early callback and the early-motion shortcut are passed over on this
        // route.
        loose_stillness_start_ns_ = t_ns;
        SetState(kLooseStillness);
      } else if (t_ns - stabilization_start_ns_ > strict_stillness_time_ns_) {
        // Runs before the state changes, so a listener that asks for the state still sees
        // kStabilization.
        if (early_fall_.is_set()) early_fall_(t_ns, max_fall_score_);
        stabilization_start_ns_ = 0;
        if (early_motion_check_) {
          DeclareFall(t_ns);
        } else {
          stillness_start_ns_ = t_ns;
          SetState(kStillness);
        }
      }
      return;
    case kLooseStillness:
      if (Moving() || !on_body_) {
        InitializeStateMachineVariables();
      } else if (t_ns - stabilization_start_ns_ > strict_stillness_time_ns_) {
        stillness_start_ns_ = t_ns;
        SetState(kStillness);
        stabilization_start_ns_ = 0;
      }
      return;
    case kStillness:
      if (Moving() || !on_body_) {
        InitializeStateMachineVariables();
      } else if (t_ns - stillness_start_ns_ > stillness_time_ns_ - strict_stillness_time_ns_) {
        // The strict part was already waited out, hence the shortened limit above. The callback
        // comes before the state change and the fall atom.
        if (fall_detected_.is_set()) fall_detected_(t_ns, max_fall_score_);
        stillness_start_ns_ = loose_stillness_start_ns_ = 0;
        DeclareFall(t_ns);
      }
      return;
    case kFallDetected:
      if (ui_feedback_given_ || t_ns - fall_time_ns_ > kFallStateTimeoutNs) {
        InitializeStateMachineVariables();
      } else if (Moving()) {
        if (significant_movement_.is_set()) significant_movement_(t_ns, motion_score_);
        InitializeStateMachineVariables();
      } else if (!on_body_ && off_wrist_.is_set() && !off_wrist_reported_) {
        // Reported once per fall, and the fall stays declared; the flag is cleared on the return
        // to monitoring.
        off_wrist_(t_ns);
        off_wrist_reported_ = true;
      }
      return;
    default:
      return;
  }
}

}  // namespace morvel::sensors
