/*
 * Decides from wrist motion when the wearer starts and stops looking at the watch, and requests
 * the display to match. Accelerometer samples are resampled, paired with gyroscope samples and
 * handed one pair at a time to ProcessSamples, which computes features, updates the motion,
 * standby and orientation gates, and fills the model's window. Every inference_interval_ pairs it
 * runs UpdateTtwState, where the gates, the model score and the timers decide; a heuristic check
 * can also trigger on its own. Detected changes go through ReportGazeStateChange, which updates
 * the state and calls the callbacks. SetExternalDisplayState just notes an unexpected display
 * change, which the next UpdateTtwState acts on.
 */
#include "morvel/sensors/ttw/ttw_wrapper.h"

#include <math.h>
#include <string.h>

#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_log/log.h"

namespace morvel::sensors {
namespace {

constexpr float kAccelRateHz = 25.0f;
constexpr float kResamplerGapS = 0.5f;
// Entry and exit limits differ, so a value hovering near one of them does not toggle the state.
// The Enter and Stay pairs below work the same way.
constexpr float kStillEnter = 0.03f;
constexpr float kStillExit = 0.04f;
constexpr int64_t kStillNs = 400 * kTtwNsPerMs;
constexpr int64_t kConfirmationNs = 2 * kTtwNsPerSecond;
constexpr int64_t kCaptureDelayNs = 160 * kTtwNsPerMs;
constexpr int64_t kSettleNs = 250 * kTtwNsPerMs;
constexpr int64_t kAmbientNs = 1 * kTtwNsPerSecond;
constexpr int64_t kSpacingNs = 500 * kTtwNsPerMs;
constexpr int64_t kOrientationSettleNs = 100 * kTtwNsPerMs;
constexpr int64_t kHeuristicNs = 200 * kTtwNsPerMs;
constexpr int64_t kStatisticsNs = 900 * kTtwNsPerSecond;
constexpr float kRotationEnter = 10.0f, kRotationStay = 3.0f;
constexpr float kMotionEnter = 0.7f, kMotionStay = 0.2f;
constexpr float kHeuristicMotionEnter = 0.2f, kHeuristicMotionStay = 0.09f;
// Compared with the first feature, a cosine: 0.92388 is within 22.5 degrees of the first fixed
// direction, 0.887011 within 27.5.
constexpr float kFacingEnter = 0.92388f, kFacingStay = 0.887011f;
constexpr float kPriorFacing = 0.707107f;
constexpr int kPriorFacingSamples = 6;
constexpr float kPostStandbyGaze = 0.838671f;
// The cosine of 30 degrees: the watch must have turned at least that far from the reference taken
// after gaze on.
constexpr float kRotationGazeOff = 0.866025f;
// The cosine of 25 degrees, the turn DisplacementCheck looks for.
constexpr float kMinDisplacement = 0.906308f;
constexpr float kFaceUpEnter = 0.771625f, kFaceUpStay = 0.71325f;

// Limits on the x and y parts of the unit orientation. The open values apply while the gate is
// open and the closed values while it is closed; each closed value is the smaller, which gives the
// hysteresis.
struct GateThresholds {
  float x_open, x_closed, y_open, y_closed;
};
constexpr GateThresholds kDefaultGate{0.814116f, 0.760406f, 0.461749f, 0.382683f};
constexpr GateThresholds kLowGate{0.67559f, 0.608761f, 0.382683f, 0.300706f};
constexpr GateThresholds kHighGate{0.843391f, 0.793353f, 0.5373f, 0.461749f};
constexpr GateThresholds kDrivingGate{0.608761f, 0.5373f, 0.130526f, 0.0436195f};

const char* ReasonName(TtwGazeOffReason r) {
  switch (r) {
    case TtwGazeOffReason::kUserInteractionOrTimeout:
      return "User_Interaction_Or_Timeout";
    case TtwGazeOffReason::kGazeOffGesture:
      return "GazeOff_Gesture";
    case TtwGazeOffReason::kNonGlanceable:
      return "Non_Glanceable";
    case TtwGazeOffReason::kAlgoTimeout:
      return "Algo_Timeout";
    default:
      return "Unknown";
  }
}

// A sample with a NaN or an infinity would poison every filter for good.
bool Finite(float x, float y, float z) { return isfinite(x) && isfinite(y) && isfinite(z); }

bool Running(const TimestampTimerData& t) { return t.started && !t.expired; }

// Always begins a new interval. Code that calls timestampTimerStart alone on every sample counts
// on a running timer keeping its start.
void Restart(TimestampTimerData* t, int64_t now) {
  timestampTimerReset(t);
  timestampTimerStart(t, now);
}

}  // namespace

// --- Lifecycle ---------------------------------------------------------------

TtwWrapperML::TtwWrapperML() { Initialize(); }

// Timers get their durations and the helpers their callbacks before Reset, which uses them all.
void TtwWrapperML::Initialize() {
  linearResamplerInitialize(&accel_resampler_, 3, accel_prev_, accel_latest_, kAccelRateHz,
                            kResamplerGapS, "AccelResampler");
  timestampTimerInitialize(&still_timer_, kStillNs);
  timestampTimerInitialize(&display_timer_, display_timeout_ns_);
  timestampTimerInitialize(&confirmation_timer_, kConfirmationNs);
  timestampTimerInitialize(&settle_timer_, kSettleNs);
  timestampTimerInitialize(&ambient_timer_, kAmbientNs);
  timestampTimerInitialize(&spacing_timer_, kSpacingNs);
  timestampTimerInitialize(&standby_timer_, standby_ns_);
  timestampTimerInitialize(&orientation_timer_, kOrientationSettleNs);
  timestampTimerInitialize(&heuristic_timer_, kHeuristicNs);
  // A duration this long does not expire in practice. The timer just keeps the start time for the
  // screen-on figure in the log.
  timestampTimerInitialize(&screen_on_timer_, INT64_MAX / 2);
  cap_.UpdateAllowCount(TtwCap::kMaxAttempts);
  // This callback and the next capture this, so the object must stay at its address while they are
  // set.
  cap_.set_event_callback(
      [this](int64_t t, TtwCapEvent e) { SendLatencyAtom(t, -1, static_cast<int32_t>(e)); });
  // 900 s is 900,000 ms, well within int32_t.
  non_glanceable_.set_report_callback([this](int64_t t, int64_t accumulated_ns) {
    SendLatencyAtom(t, static_cast<int32_t>(accumulated_ns / kTtwNsPerMs), 8);
  });
  features_.Initialize(TtwFeatureConfig{});
  Reset();
}

void TtwWrapperML::Reset() { ResetState(false); }

// Clears buffers, gates, timers and detection. With keep true, the display state, test mode, wrist
// state, gaze-on switch and standby flags survive. Sensitivity settings and timeouts are left
// alone in both cases.
void TtwWrapperML::ResetState(bool keep) {
  linearResamplerReset(&accel_resampler_);
  pairing_.Reset();
  ringBufferIndexerInitialize(&window_ring_, kWindowSamples);
  window_count_ = 0;
  ringBufferIndexerInitialize(&history_ring_, kOrientationHistory);
  features_.Reset();
  for (TimestampTimerData* t : {&still_timer_, &display_timer_, &confirmation_timer_,
                                &settle_timer_, &ambient_timer_, &spacing_timer_, &standby_timer_,
                                &orientation_timer_, &heuristic_timer_, &screen_on_timer_}) {
    timestampTimerReset(t);
  }
  // 9 means gaze is off and being looked for, and 8 that it is on. 4 and 5 are the still and
  // high-motion gates, 6 and 7 the steps out of them.
  detection_state_ = 9;
  gaze_ = GestureResult::kGazeOff;
  gaze_sensor_ = GestureResult::kGazeOff;
  reason_ = TtwGazeOffReason::kNone;
  motion_state_ = 0;
  motion_gating_ = previous_motion_gating_ = TtwMotionGating::kNone;
  high_motion_ = orientation_gated_ = face_up_ = false;
  gaze_off_orientation_ = 0;
  min_dot_ = -100.0f;
  has_reference_ = capture_pending_ = capture_started_ = false;
  ambient_set_ = false;
  heuristic_calm_flag_ = heuristic_facing_flag_ = false;
  limiter_active_ = false;
  sample_counter_ = inference_count_ = gaze_on_count_ = 0;
  for (float& d : durations_s_) d = 0.0f;
  latency_pending_ = false;
  last_latency_ms_ = -1;
  // Makes the next pair count as the first, with a time step of 0 and a new statistics period.
  processed_any_ = false;
  paused_ = false;
  if (!keep) {
    display_state_ = TtwDisplayState::kUnknown;
    power_config_ = PowerTestingConfig::kNormal;
    on_wrist_ = false;
    gaze_on_enabled_ = true;
    in_standby_ = false;
    post_standby_ = false;
  }
  // last_sample_ns_ is not cleared above because these two resets may still emit a report and need
  // a time for it.
  cap_.Reset(last_sample_ns_, 0);
  non_glanceable_.Reset(last_sample_ns_);
}

// Sends what has been gathered so far, because Resume clears it. Does nothing before the first
// sample or when already paused.
void TtwWrapperML::Pause() {
  if (!processed_any_ || paused_) return;
  SendStatistics();
  non_glanceable_.UpdateGlanceableState(last_sample_ns_, orientation_gated_, true);
  paused_ = true;
}

// Restarts with empty buffers but the kept settings; ResetState also clears paused_.
void TtwWrapperML::Resume() {
  if (!paused_) return;
  ResetState(true);
  // Lets a single sample trigger gaze on until the window has filled and an inference has run.
  post_standby_ = true;
  // The reset set gaze to off. Marking a lit display as just turned on makes the next
  // UpdateTtwState bring gaze back to on.
  if (display_state_ == TtwDisplayState::kOn) display_state_ = TtwDisplayState::kTurnedOn;
}

int TtwWrapperML::GetLogModelVersion() const {
  PW_LOG_INFO("[TTW]: Model Version: %d (%s)", kModelVersion, "163230710_6GQ");
  return kModelVersion;
}

// --- Configuration -----------------------------------------------------------

void TtwWrapperML::update_display_timeout(float seconds) {
  if (seconds < 0.0f) return;
  display_timeout_ns_ = static_cast<int64_t>(static_cast<double>(seconds) * 1e9);
  timestampTimerInitialize(&display_timer_, display_timeout_ns_);
}

// Zero or less selects the default of the current mode, for example 0.75 in high sensitivity. A
// later SetTtwSensitivityMode overwrites the value.
void TtwWrapperML::set_gaze_on_threshold(float threshold) {
  if (threshold <= 0.0f) {
    threshold = mode_ == TtwSensitivityMode::kHigh  ? 0.75f
                : mode_ == TtwSensitivityMode::kLow ? 0.9f
                                                    : 0.8f;
  }
  gaze_on_threshold_ = threshold;
  PW_LOG_INFO("[TTW]: Gaze ON Threshold = %.3f", static_cast<double>(threshold));
}

void TtwWrapperML::set_low_power_standby_duration(float seconds) {
  // Anything under one second selects 120 s instead of being used as it is.
  if (seconds < 1.0f) seconds = 120.0f;
  standby_ns_ = static_cast<int64_t>(static_cast<double>(seconds) * 1e9);
  timestampTimerInitialize(&standby_timer_, standby_ns_);
  PW_LOG_INFO("[TTW]: Standby Stillness Duration = %.1f [sec]", static_cast<double>(seconds));
}

void TtwWrapperML::SetOnWristState(bool on) {
  PW_LOG_DEBUG("[TTW]: %s-Wrist", on ? "ON" : "OFF");
  on_wrist_ = on;
}

// Sets the thresholds, the limiter and the gate limits together. High sensitivity leaves the
// limiter's own threshold and count unchanged, since it switches the limiter off. An unknown mode
// is stored as the default one.
void TtwWrapperML::SetTtwSensitivityMode(TtwSensitivityMode mode) {
  const char* name = "Default Sensitivity";
  GateThresholds gate = kDefaultGate;
  switch (mode) {
    case TtwSensitivityMode::kLow:
      name = "Low Sensitivity";
      gaze_on_threshold_ = 0.9f;
      limiter_threshold_ = 0.925f;
      limiter_enabled_ = face_up_enabled_ = high_motion_gating_ = true;
      heuristic_enabled_ = false;
      cap_.UpdateAllowCount(2);
      gate = kLowGate;
      break;
    case TtwSensitivityMode::kHigh:
      name = "High Sensitivity";
      gaze_on_threshold_ = 0.75f;
      limiter_enabled_ = face_up_enabled_ = high_motion_gating_ = false;
      heuristic_enabled_ = true;
      gate = kHighGate;
      break;
    case TtwSensitivityMode::kDefault:
    default:
      if (mode != TtwSensitivityMode::kDefault) name = "Unknown";
      mode = TtwSensitivityMode::kDefault;
      gaze_on_threshold_ = 0.8f;
      limiter_threshold_ = 0.8f;
      limiter_enabled_ = face_up_enabled_ = high_motion_gating_ = false;
      heuristic_enabled_ = true;
      cap_.UpdateAllowCount(4);
      break;
  }
  mode_ = mode;
  x_open_ = gate.x_open;
  x_closed_ = gate.x_closed;
  y_open_ = gate.y_open;
  y_closed_ = gate.y_closed;
  PW_LOG_INFO("[TTW]: Sensitivity Mode: %s", name);
  cap_.Reset(last_sample_ns_, 0);
}

void TtwWrapperML::SetPowerTestingConfig(PowerTestingConfig config) {
  // Indexed by the enum value, so the order must match PowerTestingConfig. A value past the end
  // leaves the current mode in force.
  static constexpr const char* kNames[] = {"Normal Operation",    "Continuous Inference",
                                           "Inferences Bypassed", "Standby Mode",
                                           "TTW Disable Mode",    "Inference Verification"};
  const auto index = static_cast<size_t>(config);
  if (index >= sizeof(kNames) / sizeof(kNames[0])) {
    PW_LOG_INFO("[TTW]: Test Mode: %s", "Unknown");
    return;
  }
  if (config == power_config_) return;
  power_config_ = config;
  PW_LOG_INFO("[TTW]: Test Mode: %s", kNames[index]);
}

// --- Sample intake -----------------------------------------------------------

void TtwWrapperML::ProcessGyroSample(int64_t t_ns, float x, float y, float z) {
  // Standby runs on the accelerometer alone, so gyroscope samples are dropped rather than queued.
  if (in_standby_ || !Finite(x, y, z)) return;
  pairing_.gyro().Push(ImuEntry{t_ns, {x, y, z}});
  CheckFifoAndProcess(t_ns);
}

void TtwWrapperML::ProcessAccelSample(int64_t t_ns, float x, float y, float z) {
  if (!Finite(x, y, z)) return;
  const float in[3] = {x, y, z};
  linearResamplerSetNextInput(&accel_resampler_, in, t_ns);
  ImuEntry out{};
  // One input can yield no output, one or several, so the resampler is emptied each time.
  while (linearResamplerGetNextOutputSample(&accel_resampler_, out.v, &out.t_ns)) {
    pairing_.accel().Push(out);
  }
  pairing_.RefreshOverflow();
  if (in_standby_) {
    // Samples still go through the full path with zero rotation, because the motion gate has to
    // see movement for standby to end.
    static constexpr float kZero[3] = {0.0f, 0.0f, 0.0f};
    while (pairing_.accel().count() > 0) {
      const ImuEntry a = pairing_.accel().Front();
      // Popped before processing; a is a copy, so it stays valid.
      pairing_.accel().Pop();
      ProcessSamples(a.t_ns, a.v, kZero);
    }
    return;
  }
  CheckFifoAndProcess(t_ns);
}

void TtwWrapperML::CheckFifoAndProcess(int64_t t_ns) {
  using Full = ImuPairing<kFifoCapacity>::Full;
  // An overflow is just logged; the pairs that remain are still processed.
  const Full full = pairing_.CheckOverflow();
  if (full != Full::kNone) {
    PW_LOG_WARN("[TTW]: %s FIFO Overflow Detected at: %lld [ns]",
                full == Full::kAccel ? "Accel" : "Gyro", static_cast<long long>(t_ns));
  }
  pairing_.Drain([this](int64_t t, const float* a, const float* g) { ProcessSamples(t, a, g); });
}

// Returns null while the window is empty. The pointer leads into window_ and is good until that
// slot is written again.
const float* TtwWrapperML::NewestFeatures() const {
  if (window_count_ == 0) return nullptr;
  const int32_t slot =
      ringBufferIndexerReadUsingLinearIndex(&window_ring_, static_cast<int32_t>(window_count_) - 1);
  return &window_[static_cast<size_t>(slot) * kTtwFeaturesPerSample];
}

// The order matters: the limiter state feeds the motion gate, the motion gate feeds standby, and
// all gates must be current before detection runs.
void TtwWrapperML::ProcessSamples(int64_t t_ns, const float accel[3], const float gyro[3]) {
  if (power_config_ == PowerTestingConfig::kInferenceVerification) {
    if (!verification_logged_) {
      verification_logged_ = true;
      PW_LOG_WARN("[TTW]: Inference Check Disabled (compile with TTW_TEST_VECTORS_ENABLED)");
    }
    return;
  }
  // The first pair, or a timestamp that does not advance, adds no time to the statistics.
  const int64_t dt = processed_any_ && t_ns > last_sample_ns_ ? t_ns - last_sample_ns_ : 0;
  if (!processed_any_) statistics_start_ns_ = t_ns;
  processed_any_ = true;
  last_sample_ns_ = t_ns;
  ++processed_pairs_;
  last_gyro_ = Vec3{gyro[0], gyro[1], gyro[2]};
  // Cleared for each pair so that continuous mode, at the end, does not run a second inference on
  // the same pair.
  inference_done_ = false;

  TtwSampleFeatures f;
  features_.ProcessSamples(t_ns, Vec3{accel[0], accel[1], accel[2]}, last_gyro_, &f);
  last_orientation_ = f.orientation;
  if (limiter_enabled_) limiter_active_ = !RefreshLimiter(t_ns);

  UpdateMotionGatingState(t_ns, f.motion, f.rotation);
  UpdateLowPowerStandbyState(t_ns);
  UpdateOrientationGatingState(t_ns, f.orientation);

  // Entering standby empties the window and nothing is added during it, so the pair that ends
  // standby becomes the first new row.
  if (!in_standby_) {
    const int32_t slot = ringBufferIndexerWritePosition(&window_ring_);
    memcpy(&window_[static_cast<size_t>(slot) * kTtwFeaturesPerSample], f.features,
           sizeof(f.features));
    window_count_ = static_cast<size_t>(window_ring_.count);
  }

  // After gaze on, the orientation is allowed to settle for 160 ms before it becomes the
  // reference. At 40 ms a sample the start is noted at the first sample and the reference taken at
  // the fifth.
  if (capture_pending_) {
    if (!capture_started_) {
      capture_started_ = true;
      capture_start_ns_ = t_ns;
      min_dot_ = 1.0f;
    } else if (t_ns - capture_start_ns_ >= kCaptureDelayNs) {
      reference_ = f.orientation;
      has_reference_ = true;
      capture_pending_ = false;
      capture_started_ = false;
    }
  } else if (has_reference_) {
    // Keeps the lowest cosine, hence the largest turn since the reference was taken, even if the
    // wrist has turned back.
    const float dot = vec3Dot(&reference_, &f.orientation);
    if (dot < min_dot_) min_dot_ = dot;
  }

  // The newest entry is the current orientation itself, so it cannot count as a displacement.
  history_[ringBufferIndexerWritePosition(&history_ring_)] = f.orientation;

  // Display changes and motion-gate changes wait until this counter comes round; with an interval
  // of 1 that is every pair.
  if (++sample_counter_ >= inference_interval_) {
    sample_counter_ = 0;
    UpdateTtwState(t_ns);
  }
  if (heuristic_enabled_) UpdateHeuristicGazeOnEvent(t_ns, f.motion);

  // Statistics, in seconds.
  const float dts = static_cast<float>(dt) / 1e9f;
  if (in_standby_) durations_s_[0] += dts;
  if (display_state_ == TtwDisplayState::kOn) durations_s_[1] += dts;
  if (motion_gating_ != TtwMotionGating::kNone) durations_s_[2] += dts;
  if (orientation_gated_) durations_s_[3] += dts;
  if (on_wrist_) durations_s_[4] += dts;
  if (t_ns - statistics_start_ns_ >= kStatisticsNs) {
    SendStatistics();
    statistics_start_ns_ = t_ns;
  }

  // Runs the model even when the gates would skip it. The two results are thrown away.
  if (power_config_ == PowerTestingConfig::kContinuousInference && !inference_done_ &&
      window_count_ == kWindowSamples) {
    bool on = false, ambient = false;
    DoGazeInference(t_ns, &on, &ambient);
  }
}

// --- Gates -------------------------------------------------------------------

void TtwWrapperML::UpdateMotionGatingState(int64_t t_ns, float m, float rotation) {
  // High motion blocks detection if the sensitivity mode asks for it or while the limiter is
  // active. Otherwise it is forced to false, which also ends state 4.
  if (high_motion_gating_ || limiter_active_) {
    high_motion_ = rotation > (high_motion_ ? kRotationStay : kRotationEnter) ||
                   m > (high_motion_ ? kMotionStay : kMotionEnter);
  } else {
    high_motion_ = false;
  }
  // 0 is neither still nor blocked, 1 waits for stillness to last 400 ms, 2 is still and 4 is high
  // motion. A motion of 0.035 does not start the wait in state 0 but does not end states 1 or 2
  // either.
  switch (motion_state_) {
    case 0:
      if (m < kStillEnter) {
        timestampTimerReset(&still_timer_);
        timestampTimerStart(&still_timer_, t_ns);
        motion_state_ = 1;
        motion_gating_ = TtwMotionGating::kNone;
      } else if (high_motion_) {
        motion_state_ = 4;
        motion_gating_ = TtwMotionGating::kHighMotion;
      } else {
        motion_gating_ = TtwMotionGating::kNone;
      }
      break;
    case 1:
      if (m > kStillExit) {
        motion_state_ = 0;
        motion_gating_ = TtwMotionGating::kNone;
      } else if (timestampTimerUpdate(&still_timer_, t_ns)) {
        motion_state_ = 2;
        motion_gating_ = TtwMotionGating::kStill;
      }
      break;
    case 2:
      if (m > kStillExit) {
        motion_state_ = 0;
        motion_gating_ = TtwMotionGating::kNone;
      }
      break;
    case 4:
      if (!high_motion_) {
        motion_state_ = 0;
        motion_gating_ = TtwMotionGating::kNone;
      }
      break;
    default:
      motion_state_ = 0;
      break;
  }
}

// Standby needs the watch off the wrist, still and with its display off for the whole standby
// duration. Any one condition failing restarts the wait.
void TtwWrapperML::UpdateLowPowerStandbyState(int64_t t_ns) {
  bool candidate = false;
  if (standby_enabled_) {
    if (display_state_ == TtwDisplayState::kTurnedOn || display_state_ == TtwDisplayState::kOn ||
        motion_gating_ != TtwMotionGating::kStill || on_wrist_) {
      Restart(&standby_timer_, t_ns);
    } else {
      timestampTimerStart(&standby_timer_, t_ns);
      // Once in standby the timer is no longer asked; only a failed condition ends it.
      candidate = in_standby_ || timestampTimerUpdate(&standby_timer_, t_ns);
    }
  }
  bool standby = false;
  // Test modes override the candidate: kStandby forces standby, and any mode other than normal
  // keeps it off.
  if (power_config_ == PowerTestingConfig::kStandby) {
    standby = true;
  } else if (power_config_ == PowerTestingConfig::kNormal) {
    standby = candidate;
  }
  if (standby == in_standby_) return;
  in_standby_ = standby;
  if (standby) {
    PW_LOG_INFO("[TTW]: Low-Power Standby Mode: ON");
    standby_entry_ns_ = t_ns;
    // Gyroscope samples from before standby must not be paired with accelerometer samples after
    // it.
    pairing_.gyro().Clear();
    ringBufferIndexerInitialize(&window_ring_, kWindowSamples);
    window_count_ = 0;
  } else {
    PW_LOG_INFO("[TTW]: Low-Power Standby Mode: OFF (%.2f [min])",
                static_cast<double>(t_ns - standby_entry_ns_) / 60e9);
    // The gyroscope filters were fed zeros during standby, so their state says nothing about the
    // real signal.
    features_.Reset();
    post_standby_ = true;
  }
  if (standby_cb_) standby_cb_(t_ns, standby);
}

void TtwWrapperML::UpdateOrientationGatingState(int64_t t_ns, const Vec3& o) {
  if (face_up_enabled_) face_up_ = o.z > (face_up_ ? kFaceUpStay : kFaceUpEnter);
  float x_open = x_open_, x_closed = x_closed_, y_open = y_open_, y_closed = y_closed_;
  if (driving_) {
    x_open = kDrivingGate.x_open;
    x_closed = kDrivingGate.x_closed;
    y_open = kDrivingGate.y_open;
    y_closed = kDrivingGate.y_closed;
  }
  const float xt = orientation_gated_ ? x_closed : x_open;
  const float yt = orientation_gated_ ? y_closed : y_open;
  // The gate closes when x tips too far to either side or y too far negative; a large positive y
  // keeps it open. With the default limits, x = 0.8 leaves an open gate open (0.814116) and a
  // closed one closed (0.760406).
  const bool gated = o.x > xt || -o.x > xt || -o.y > yt;
  if (gated != orientation_gated_) {
    orientation_gated_ = gated;
    // The settle timer measures how long the gate has been closed without a break.
    timestampTimerReset(&settle_timer_);
    if (gated) timestampTimerStart(&settle_timer_, t_ns);
    // gaze_off_orientation_ is 0 when the gate was open at gaze off, 1 when it was closed at gaze
    // on, and 2 once orientation may trigger a change. Leaving the starting position for 100 ms
    // moves 0 or 1 to 2; coming back sooner stops the timer.
    const bool agrees =
        (gaze_off_orientation_ == 0 && !gated) || (gaze_off_orientation_ == 1 && gated);
    const bool disagrees =
        (gaze_off_orientation_ == 0 && gated) || (gaze_off_orientation_ == 1 && !gated);
    if (agrees) timestampTimerReset(&orientation_timer_);
    if (disagrees) Restart(&orientation_timer_, t_ns);
    if (orientation_cb_) orientation_cb_(t_ns, gated);
  }
  if (timestampTimerUpdate(&orientation_timer_, t_ns)) gaze_off_orientation_ = 2;
  non_glanceable_.UpdateGlanceableState(t_ns, orientation_gated_, false);
}

// --- Detection ---------------------------------------------------------------

bool TtwWrapperML::RefreshLimiter(int64_t t_ns) { return cap_.AllowGazeOn(t_ns, false); }

// The return value is not needed: the caller has already decided to report gaze on. Restarting the
// spacing timer marks this moment as the latest attempt.
void TtwWrapperML::RecordLimiterAttempt(int64_t t_ns) {
  cap_.AllowGazeOn(t_ns, true);
  Restart(&spacing_timer_, t_ns);
}

// Takes up outside display changes first, then overdue confirmations, then the motion gate, and
// only then looks for gaze, so detection works on settled state.
void TtwWrapperML::UpdateTtwState(int64_t t_ns) {
  if (display_state_ == TtwDisplayState::kTurnedOff) {
    timestampTimerReset(&display_timer_);
    // Set before the report, which logs the reason while the screen-on timer is still running.
    if (gaze_ == GestureResult::kGazeOn) reason_ = TtwGazeOffReason::kUserInteractionOrTimeout;
    ReportGazeStateChange(t_ns, GestureResult::kGazeOff, TtwDisplayState::kOff);
    if (detection_state_ == 8) detection_state_ = 9;
  } else if (display_state_ == TtwDisplayState::kTurnedOn) {
    Restart(&display_timer_, t_ns);
    reason_ = TtwGazeOffReason::kNone;
    // A display switched on by something else counts as user interaction and clears the limiter.
    cap_.Reset(t_ns, 1);
    ReportGazeStateChange(t_ns, GestureResult::kGazeOn, TtwDisplayState::kOn);
    if (detection_state_ == 9) detection_state_ = 8;
  }
  HandleDisplayStateTimeout(t_ns);

  // If the gate went from still to high motion between two runs, neither branch applies and state
  // 4 stays, which does no harm because 4 and 5 are handled alike.
  if (motion_gating_ != previous_motion_gating_) {
    if (previous_motion_gating_ == TtwMotionGating::kNone) {
      detection_state_ = motion_gating_ == TtwMotionGating::kStill ? 4 : 5;
    } else if (motion_gating_ == TtwMotionGating::kNone) {
      detection_state_ = previous_motion_gating_ == TtwMotionGating::kStill ? 6 : 7;
    }
    previous_motion_gating_ = motion_gating_;
    if (motion_cb_) motion_cb_(t_ns, motion_gating_);
  }

  switch (detection_state_) {
    case 4:
    case 5:
      DetermineGaze(t_ns);
      break;
    case 6:
    case 7:
    case 8:
    case 9:
      // DetermineGaze distinguishes only 8 and 9, so the steps out of a gate are resolved before
      // the call. The state is set again afterwards because the call may change gaze_.
      if (detection_state_ < 8) detection_state_ = gaze_ == GestureResult::kGazeOn ? 8 : 9;
      DetermineGaze(t_ns);
      detection_state_ = gaze_ == GestureResult::kGazeOn ? 8 : 9;
      break;
    default:
      detection_state_ = 9;
      break;
  }
}

// Tells the gaze sensor's listener alone; gaze_, the display and the gesture callback are not
// touched. ambient_set_ marks last_ambient_ns_ as valid.
void TtwWrapperML::NotifyAmbient(int64_t t_ns) {
  last_ambient_ns_ = t_ns;
  ambient_set_ = true;
  gaze_sensor_ = GestureResult::kGazeOn;
  if (gaze_sensor_cb_) gaze_sensor_cb_(t_ns, GestureResult::kGazeOn);
  PW_LOG_INFO("[TTW]: GazeSensor Gaze ON");
}

// Applies when the watch lies face up: gaze on then needs a turn of more than 25 degrees within
// the history, so a watch that has been lying flat does not light up. An inference clears
// post_standby_ first, so that exemption serves the single-sample path.
bool TtwWrapperML::DisplacementCheck() const {
  if (!face_up_ || post_standby_) return true;
  for (int32_t i = 0; i < history_ring_.count; ++i) {
    const Vec3& v = history_[ringBufferIndexerReadUsingLinearIndex(&history_ring_, i)];
    if (vec3Dot(&v, &last_orientation_) < kMinDisplacement) return true;
  }
  return false;
}

void TtwWrapperML::DetermineGaze(int64_t t_ns) {
  if (limiter_enabled_) limiter_active_ = !RefreshLimiter(t_ns);
  // Gaze goes off when the gate has been closed for 250 ms and the watch has turned at least 30
  // degrees from the reference. Both are needed, so crossing a gate limit by a small turn is not
  // enough.
  if (gaze_ == GestureResult::kGazeOn && gaze_off_orientation_ == 2 &&
      timestampTimerUpdate(&settle_timer_, t_ns)) {
    const float dot = min_dot_ < -100.0f ? -100.0f : min_dot_;
    if (has_reference_ && dot <= kRotationGazeOff) {
      reason_ = TtwGazeOffReason::kNonGlanceable;
      ReportGazeStateChange(t_ns, GestureResult::kGazeOff, TtwDisplayState::kOff);
    }
  }
  if (timestampTimerUpdate(&display_timer_, t_ns)) {
    reason_ = TtwGazeOffReason::kAlgoTimeout;
    ReportGazeStateChange(t_ns, GestureResult::kGazeOff, TtwDisplayState::kOff);
  }
  // Stands after the gaze-off checks because those must run while the gate is closed.
  if (orientation_gated_ || motion_gating_ != TtwMotionGating::kNone || in_standby_) return;

  bool gaze_on = false;
  bool ambient = false;
  // With gaze already on, a score is needed for ambient results alone, so the model is skipped
  // when those are off.
  if (ambient_enabled_ || detection_state_ == 9) {
    if (window_count_ == kWindowSamples) {
      DoGazeInference(t_ns, &gaze_on, &ambient);
    } else if (post_standby_ && detection_state_ == 9) {
      const float* newest = NewestFeatures();
      // Soon after standby the window is too short for the model. One row within 33 degrees of the
      // first fixed direction is accepted instead.
      if (window_floats() > 5 && newest != nullptr && newest[0] > kPostStandbyGaze) {
        gaze_on = ambient = true;
        PW_LOG_INFO("[TTW]: Standby Mode Gaze Detected");
      }
    }
  }
  // Repeats within a second of the last notice are held back while the gaze sensor is still on.
  if (ambient && ambient_enabled_ &&
      !(ambient_set_ && t_ns - last_ambient_ns_ < kAmbientNs &&
        gaze_sensor_ == GestureResult::kGazeOn)) {
    NotifyAmbient(t_ns);
  }
  if (detection_state_ == 8) {
    // The timer also starts at gaze on. After it has led to a repeated gesture it is reset, and a
    // result without gaze is needed to start it again.
    if (!gaze_on) {
      timestampTimerStart(&ambient_timer_, t_ns);
    } else if (timestampTimerUpdate(&ambient_timer_, t_ns)) {
      timestampTimerReset(&ambient_timer_);
      if (gesture_cb_) gesture_cb_(t_ns, GestureResult::kGazeOn);
      PW_LOG_INFO("[TTW]: Ambient Gaze ON");
    }
  } else if (detection_state_ == 9 && gaze_on_enabled_ && gaze_on && DisplacementCheck()) {
    // Recorded before the report, so an attempt that fills the limiter's window turns it on from
    // here.
    if (limiter_enabled_) RecordLimiterAttempt(t_ns);
    ReportGazeStateChange(t_ns, GestureResult::kGazeOn, TtwDisplayState::kOn);
  }
}

// Returns false without touching the two results if inference is bypassed or the window is not
// full, so callers must set them beforehand.
bool TtwWrapperML::DoGazeInference(int64_t t_ns, bool* gaze_on, bool* ambient) {
  (void)t_ns;
  if (power_config_ == PowerTestingConfig::kInferencesBypassed || window_count_ < kWindowSamples) {
    return false;
  }
  size_t count = 0;
  float* input = inference_.GetInputBuffer(0, &count);
  // The ring wraps in memory, so rows are copied oldest first to give the model the samples in
  // time order.
  for (size_t i = 0; i < kWindowSamples; ++i) {
    const int32_t slot =
        ringBufferIndexerReadUsingLinearIndex(&window_ring_, static_cast<int32_t>(i));
    memcpy(&input[i * kTtwFeaturesPerSample],
           &window_[static_cast<size_t>(slot) * kTtwFeaturesPerSample],
           kTtwFeaturesPerSample * sizeof(float));
  }
  inference_.Invoke();  // a failed or late inference keeps the previous score
  inference_done_ = true;
  // Failed runs are counted too, as the result of Invoke is not looked at.
  ++inference_count_;
  post_standby_ = false;
  const float s = *inference_.GetOutput(0, &count);
  // An active limiter swaps in its own threshold. In low sensitivity a score of 0.91 passes the
  // normal 0.9 but not the limiter's 0.925.
  const float threshold = limiter_active_ ? limiter_threshold_ : gaze_on_threshold_;
  *gaze_on = s >= threshold;
  *ambient = s >= ambient_threshold_;
  if (limiter_active_ && *gaze_on) {
    if (!(spacing_timer_.started && timestampTimerUpdate(&spacing_timer_, t_ns))) {
      cap_.AllowGazeOn(t_ns, true);
    }
    Restart(&spacing_timer_, t_ns);
  }
  return true;
}

// Finds a raise without the model: the watch turns from not facing to facing and is then held
// calmly for 200 ms. Runs on every pair, but needs gaze off, no driving and an orientation that
// has left its starting position.
void TtwWrapperML::UpdateHeuristicGazeOnEvent(int64_t t_ns, float m) {
  if (driving_ || detection_state_ != 9 || gaze_off_orientation_ != 2 ||
      (limiter_enabled_ && !RefreshLimiter(t_ns))) {
    return;
  }
  // True while there is too much motion: it sets above 0.2 and clears at 0.09 or less.
  heuristic_calm_flag_ = m > (heuristic_calm_flag_ ? kHeuristicMotionStay : kHeuristicMotionEnter);
  if (heuristic_calm_flag_) {
    timestampTimerReset(&heuristic_timer_);
    return;
  }
  const float* newest = NewestFeatures();
  if (newest == nullptr) return;
  const bool facing = newest[0] > (heuristic_facing_flag_ ? kFacingStay : kFacingEnter);
  if (facing && !heuristic_facing_flag_) {
    int not_facing = 0;
    for (size_t i = 0; i < window_count_; ++i) {
      const int32_t slot =
          ringBufferIndexerReadUsingLinearIndex(&window_ring_, static_cast<int32_t>(i));
      // At least seven rows must lie 45 degrees or more away from facing. This tells a raise from
      // a watch that wavers around the limit.
      if (window_[static_cast<size_t>(slot) * kTtwFeaturesPerSample] <= kPriorFacing) ++not_facing;
    }
    if (not_facing > kPriorFacingSamples) Restart(&heuristic_timer_, t_ns);
  } else if (!facing && heuristic_facing_flag_) {
    timestampTimerReset(&heuristic_timer_);
  }
  // Stored last because the comparisons above need the previous value.
  heuristic_facing_flag_ = facing;
  if (gaze_on_enabled_ && timestampTimerUpdate(&heuristic_timer_, t_ns) &&
      m < kHeuristicMotionStay) {
    timestampTimerReset(&heuristic_timer_);
    if (limiter_enabled_) RecordLimiterAttempt(t_ns);
    PW_LOG_INFO("[TTW]: Heuristic Gaze Trigger");
    ReportGazeStateChange(t_ns, GestureResult::kGazeOn, TtwDisplayState::kOn);
    // This runs outside UpdateTtwState, so the state is moved here for the next run to treat gaze
    // as on.
    detection_state_ = 8;
  }
}

// --- Reporting ---------------------------------------------------------------

void TtwWrapperML::ResetForGazeOff(int64_t t_ns) {
  has_reference_ = capture_pending_ = capture_started_ = false;
  min_dot_ = -100.0f;
  // If the gate is already closed, the arm has left the viewing position and a raise may trigger
  // at once. Otherwise the gate must first close for 100 ms.
  gaze_off_orientation_ = orientation_gated_ ? 2 : 0;
  for (TimestampTimerData* t : {&orientation_timer_, &settle_timer_, &display_timer_,
                                &screen_on_timer_, &heuristic_timer_}) {
    timestampTimerReset(t);
  }
  // Starts the two-second wait for the display to confirm that it went off.
  Restart(&confirmation_timer_, t_ns);
  gaze_ = GestureResult::kGazeOff;
}

// The reference is captured by the following samples, not here, so that it shows where the wrist
// came to rest.
void TtwWrapperML::PrepareGazeOffDetection(int64_t t_ns) {
  capture_pending_ = true;
  capture_started_ = false;
  has_reference_ = false;
  // If gaze starts with the gate closed, for instance from a button press with the arm hanging,
  // the gate must open for 100 ms before closing can end gaze.
  gaze_off_orientation_ = orientation_gated_ ? 1 : 2;
  for (TimestampTimerData* t : {&orientation_timer_, &settle_timer_, &heuristic_timer_}) {
    timestampTimerReset(t);
  }
  for (TimestampTimerData* t :
       {&screen_on_timer_, &display_timer_, &confirmation_timer_, &ambient_timer_}) {
    Restart(t, t_ns);
  }
  gaze_ = GestureResult::kGazeOn;
}

// A result equal to gaze_ still updates the display and the gaze sensor, but stops before the
// gesture, the log and the timers.
void TtwWrapperML::ReportGazeStateChange(int64_t t_ns, GestureResult r, TtwDisplayState d) {
  // 1. Display.
  if (!external_display_) {
    // Without an external display this class owns the display state. With one, a request does not
    // change it here; only a noted kTurnedOn or kTurnedOff is settled.
    if (d != display_state_) {
      display_state_ = d;
      if (display_cb_) display_cb_(t_ns, d);
    }
  } else if ((display_state_ == TtwDisplayState::kTurnedOn && d == TtwDisplayState::kOn) ||
             (display_state_ == TtwDisplayState::kTurnedOff && d == TtwDisplayState::kOff)) {
    display_state_ = d;
  }
  // 2. Gaze-sensor result.
  bool skip_sensor = false;
  if (r == GestureResult::kGazeOn) {
    // A gaze-sensor notice from the last second already covers this gaze on, so it is not sent
    // twice.
    if (ambient_set_ && t_ns - last_ambient_ns_ < kAmbientNs &&
        gaze_sensor_ == GestureResult::kGazeOn) {
      skip_sensor = true;
    } else {
      last_ambient_ns_ = t_ns;
      ambient_set_ = true;
    }
  }
  // A display change carries no gaze of its own, so the new display state stands in for it.
  const GestureResult sensor_r =
      r == GestureResult::kDisplayChange
          ? (d == TtwDisplayState::kOn ? GestureResult::kGazeOn : GestureResult::kGazeOff)
          : r;
  if (!skip_sensor && sensor_r != gaze_sensor_) {
    gaze_sensor_ = sensor_r;
    if (gaze_sensor_cb_) gaze_sensor_cb_(t_ns, sensor_r);
    if (sensor_r == GestureResult::kGazeOn) PW_LOG_INFO("[TTW]: GazeSensor Gaze ON");
  }
  // 3. Gesture.
  if (r == gaze_) return;
  if (r != GestureResult::kDisplayChange && gesture_cb_) gesture_cb_(t_ns, r);
  // 4. Reason and latency.
  if (reason_ != TtwGazeOffReason::kNone && screen_on_timer_.started) {
    PW_LOG_INFO("[TTW]: Gaze OFF Reason (%s); ScreenON %d [msec]", ReasonName(reason_),
                static_cast<int>((t_ns - screen_on_timer_.start_ns) / kTtwNsPerMs));
  }
  if (r == GestureResult::kGazeOn) {
    latency_pending_ = true;
    latency_gaze_ns_ = t_ns;
  }
  // 5-7.
  if (r == GestureResult::kGazeOff) {
    PW_LOG_INFO("[TTW]: Gaze OFF");
    ResetForGazeOff(t_ns);
  } else if (r == GestureResult::kDisplayChange) {
    if (d == TtwDisplayState::kOff) {
      PW_LOG_INFO("[TTW]: External Display OFF (no gesture)");
      ResetForGazeOff(t_ns);
    } else {
      PW_LOG_INFO("[TTW]: External Display ON (no gesture)");
      PrepareGazeOffDetection(t_ns);
    }
    // The helpers started the confirmation wait, but here the display has already changed and
    // nothing is left to confirm.
    timestampTimerReset(&confirmation_timer_);
  } else {
    PW_LOG_INFO("[TTW]: Gaze ON");
    PrepareGazeOffDetection(t_ns);
  }
}

// Sorts a display change into the answer to our own request or an outside event. Times must share
// the samples' time base, since the two are subtracted.
void TtwWrapperML::SetExternalDisplayState(int64_t t_ns, bool on) {
  // While a request is waiting and the display now agrees with the gaze, the state is accepted
  // directly and is not treated as user action.
  if (external_display_ && Running(confirmation_timer_) &&
      on == (gaze_ == GestureResult::kGazeOn)) {
    display_state_ = on ? TtwDisplayState::kOn : TtwDisplayState::kOff;
  }
  const TtwDisplayState expected = on ? TtwDisplayState::kOn : TtwDisplayState::kOff;
  if (display_state_ == expected && latency_pending_) {
    if (on) {
      // Gaze at 5.00 s and a lit display at 5.12 s give 120 ms. Stored before the atom is sent,
      // because the atom includes it.
      last_latency_ms_ = static_cast<int32_t>((t_ns - latency_gaze_ns_) / kTtwNsPerMs);
      PW_LOG_DEBUG("[TTW]: Gaze -> Display ON Latency: %d msec",
                   static_cast<int>(last_latency_ms_));
      CountGazeOn();
      SendLatencyAtom(latency_gaze_ns_, -1, 1);
      CountGazeOn();
    } else {
      SendLatencyAtom(t_ns, -1, 0);
    }
    latency_pending_ = false;
    timestampTimerReset(&confirmation_timer_);
    return;
  }
  if (display_state_ == expected) return;
  // An unrequested change is noted as kTurnedOff or kTurnedOn; the next UpdateTtwState reports it
  // and settles the state.
  if (!on) {
    if (display_state_ != TtwDisplayState::kOff) {
      display_state_ = TtwDisplayState::kTurnedOff;
      if (gaze_ == GestureResult::kGazeOn) reason_ = TtwGazeOffReason::kUserInteractionOrTimeout;
    }
  } else if (display_state_ != TtwDisplayState::kOn) {
    display_state_ = TtwDisplayState::kTurnedOn;
  }
}

// Runs when two seconds pass without confirmation. An external display wins: gaze is set to match
// what it shows, without a gesture callback.
void TtwWrapperML::HandleDisplayStateTimeout(int64_t t_ns) {
  if (!timestampTimerUpdate(&confirmation_timer_, t_ns)) return;
  if (latency_pending_ && !external_display_) {
    CountGazeOn();
    SendLatencyAtom(latency_gaze_ns_, -1, 1);
    CountGazeOn();
  }
  latency_pending_ = false;
  const bool expect_on = gaze_ == GestureResult::kGazeOn;
  PW_LOG_WARN("[TTW]: Display=%s not received within: %.1f [sec]", expect_on ? "ON" : "OFF", 2.0);
  if (external_display_) {
    if (display_state_ == TtwDisplayState::kOn) {
      PW_LOG_INFO("[TTW]: Display is ON (reverting to GazeOFF Detection)");
      PrepareGazeOffDetection(t_ns);
      detection_state_ = 8;
    } else {
      PW_LOG_INFO("[TTW]: Display is OFF (reverting to GazeON Detection)");
      ResetForGazeOff(t_ns);
      detection_state_ = 9;
    }
  }
  // The helpers above restart this timer; left running it would expire again two seconds later.
  timestampTimerReset(&confirmation_timer_);
}

// Sets the detection state the change starts from, then reports it like a detected one. Does
// nothing if that gaze state already holds, and ignores results other than on and off.
void TtwWrapperML::ForceGestureState(int64_t t_ns, GestureResult r) {
  if (r == gaze_) return;
  if (r == GestureResult::kGazeOn) {
    reason_ = TtwGazeOffReason::kNone;
    detection_state_ = 9;
    ReportGazeStateChange(t_ns, GestureResult::kGazeOn, TtwDisplayState::kOn);
  } else if (r == GestureResult::kGazeOff) {
    reason_ = TtwGazeOffReason::kGazeOffGesture;
    detection_state_ = 8;
    ReportGazeStateChange(t_ns, GestureResult::kGazeOff, TtwDisplayState::kOff);
  }
}

// Notifies the gaze sensor; the gesture state stays as it is.
void TtwWrapperML::ForceHighSensitivityGesture(int64_t t_ns) { NotifyAmbient(t_ns); }

// --- Telemetry ---------------------------------------------------------------

void TtwWrapperML::SendLatencyAtom(int64_t event_ns, int32_t first, int32_t code) {
  // code tells the senders apart: 0 and 1 for the display, 8 for non-glanceable time, and the
  // limiter event's own value. Unused fields carry -1.
  AtomLogger::logAtom(kLatencyAtomId, static_cast<int64_t>(event_ns / kTtwNsPerMs),
                      static_cast<int64_t>(-1), first, static_cast<int32_t>(-1),
                      static_cast<int32_t>(-1), code, static_cast<int32_t>(kModelVersion),
                      static_cast<int32_t>(0), last_latency_ms_);
}

void TtwWrapperML::SendStatistics() {
  // Seconds become minutes here, in the order standby, display on, motion gate, orientation gate,
  // on wrist. The period field is the nominal 900 / 60 = 15 minutes even when Pause sends early.
  AtomLogger::logAtom(kStatisticsAtomId, static_cast<int32_t>(kModelVersion),
                      static_cast<int32_t>(kStatisticsNs / kTtwNsPerSecond / 60),
                      static_cast<int32_t>(inference_count_), durations_s_[0] / 60.0f,
                      durations_s_[1] / 60.0f, durations_s_[2] / 60.0f, durations_s_[3] / 60.0f,
                      durations_s_[4] / 60.0f, static_cast<int32_t>(gaze_on_count_),
                      static_cast<int32_t>(0));
  // Cleared after sending, so each report covers only the time since the last one.
  inference_count_ = 0;
  gaze_on_count_ = 0;
  for (float& d : durations_s_) d = 0.0f;
}

}  // namespace morvel::sensors
