/*
 * Declares the interface through which an owner feeds timestamped accelerometer and gyroscope
 * samples and receives gaze, display, gating and standby changes by callback, together with its
 * implementation, TtwWrapperML. The base class stores the callbacks and gives the optional tuning
 * setters empty bodies. The derived class holds its components, sample windows and detection state
 * by value, with the inference engine reached through a borrowed pointer. That state carries no
 * lock, so samples, setters and display reports belong on the same worker.
 */
#pragma once

// TtwWrapperML decides from accelerometer and gyroscope samples when the
// wearer raises the watch to look at it (gaze on) and when the glance is
// over (gaze off): model 0 on a one-second window of motion features,
// wrapped in a motion gate, an orientation gate, a low-power standby for an
// unworn still watch, a limiter of gazes per minute, a heuristic trigger, an
// ambient gaze notification for the gaze sensor and a reconciliation with
// the display state the system reports. Everything runs on the algorithm
// worker; the inference blocks it for at most 10 s.

#include <stddef.h>
#include <stdint.h>

#include "morvel/sensors/common/imu_pairing.h"
#include "morvel/sensors/common/signal_utils.h"
#include "morvel/sensors/ttw/ttw_components.h"
#include "pw_function/function.h"
#include "pw_metric/metric.h"

namespace morvel::sensors {

enum class GestureResult : uint8_t { kGazeOff = 0, kGazeOn = 1, kDisplayChange = 2 };

enum class TtwDisplayState : uint8_t {
  kUnknown = 0,
  kTurnedOn = 1,  // by the system, not yet processed
  kOn = 2,
  kTurnedOff = 3,  // by the system, not yet processed
  kOff = 4,
};

enum class TtwMotionGating : uint8_t { kNone = 0, kStill = 1, kHighMotion = 2 };
enum class TtwSensitivityMode : uint8_t { kDefault = 0, kLow = 1, kHigh = 2 };
enum class PowerTestingConfig : uint8_t {
  kNormal = 0,
  kContinuousInference = 1,
  kInferencesBypassed = 2,
  kStandby = 3,
  kTtwDisable = 4,
  kInferenceVerification = 5,
};

// Gaze-off reasons as logged.
enum class TtwGazeOffReason : uint8_t {
  // These numbers end up in logs, so renumbering an entry would change the meaning of data already
  // recorded; a new reason needs an unused value.
  kNone = 0,
  kUserInteractionOrTimeout = 1,
  kGazeOffGesture = 2,
  kNonGlanceable = 3,
  kAlgoTimeout = 4,
};

// The pw::Function members are move-only and the declared destructor suppresses the implicit move,
// so a wrapper can be neither copied nor moved; owners pass it by pointer or reference.
class TtwWrapper {
 public:
  using GestureCallback = pw::Function<void(int64_t, GestureResult)>;
  using DisplayCallback = pw::Function<void(int64_t, TtwDisplayState)>;
  using MotionGatingCallback = pw::Function<void(int64_t, TtwMotionGating)>;
  using FlagCallback = pw::Function<void(int64_t, bool)>;

  // Lets an owner that holds just a TtwWrapper pointer destroy the implementation correctly.
  virtual ~TtwWrapper() = default;
  virtual void ProcessAccelSample(int64_t t_ns, float x, float y, float z) = 0;
  virtual void ProcessGyroSample(int64_t t_ns, float x, float y, float z) = 0;
  virtual void Reset() = 0;
  virtual void set_axes_map(const TtwAxesMap& map) = 0;
  virtual void set_wearing_orientation(WearingOrientation o) = 0;
  virtual void update_display_timeout(float seconds) = 0;
  virtual void SetExternalDisplayState(int64_t t_ns, bool on) = 0;
  // From here to ForceGestureState the default bodies do nothing, so an implementation overrides
  // just the settings it supports. A caller gets no sign that a setting was ignored.
  virtual void set_inference_interval(uint32_t) {}
  virtual void set_gaze_on_threshold(float) {}
  virtual void set_low_power_standby_duration(float) {}
  virtual void enable_ttw_cap(bool) {}
  virtual void enable_face_up_orientation(bool) {}
  virtual void enable_heuristic_gaze_on_check(bool) {}
  virtual void enable_ambient_gaze_on_detection(bool) {}
  virtual void enable_low_power_standby_detection(bool) {}
  virtual void enable_high_motion_gating(bool) {}
  virtual void ForceGestureState(int64_t, GestureResult) {}

  // Each setter replaces the earlier callback. The rvalue parameter means that a named function
  // object has to be passed with std::move.
  void set_gesture_callback(GestureCallback&& cb) { gesture_cb_ = std::move(cb); }
  void set_gaze_sensor_callback(GestureCallback&& cb) { gaze_sensor_cb_ = std::move(cb); }
  void set_display_state_callback(DisplayCallback&& cb) { display_cb_ = std::move(cb); }
  void set_motion_gating_callback(MotionGatingCallback&& cb) { motion_cb_ = std::move(cb); }
  void set_orientation_gating_callback(FlagCallback&& cb) { orientation_cb_ = std::move(cb); }
  void set_standby_callback(FlagCallback&& cb) { standby_cb_ = std::move(cb); }

 protected:
  // Empty until the matching setter runs. Calling an empty pw::Function is fatal, so a use needs a
  // check first, like the one in TtwCap::Emit.
  GestureCallback gesture_cb_;
  GestureCallback gaze_sensor_cb_;
  DisplayCallback display_cb_;
  MotionGatingCallback motion_cb_;
  FlagCallback orientation_cb_;
  FlagCallback standby_cb_;
};

class TtwWrapperML final : public TtwWrapper {
 public:
  static constexpr size_t kFifoCapacity = 15;
  static constexpr size_t kWindowSamples = 25;
  // 25 samples × 6 features = 150 floats, which has to equal TtwMicroInference::kInputCount. That
  // constant is written out separately, so a change to the window length or the feature count must
  // be made there too.
  static constexpr size_t kWindowFloats = kWindowSamples * kTtwFeaturesPerSample;
  static constexpr size_t kOrientationHistory = 12;
  static constexpr int64_t kPairToleranceNs = kTtwNsPerMs;
  static constexpr int kModelVersion = 33;
  static constexpr uint32_t kLatencyAtomId = 100052;
  static constexpr uint32_t kStatisticsAtomId = 100256;

  TtwWrapperML();

  // The pointer is stored, not owned: the inference object has to outlive this wrapper or be
  // replaced first. It is null until this call.
  void SetBlockingInference(vek::ml::BlockingInferenceInterface* inference) {
    inference_.SetBlockingInference(inference);
  }

  void ProcessAccelSample(int64_t t_ns, float x, float y, float z) override;
  void ProcessGyroSample(int64_t t_ns, float x, float y, float z) override;
  void Reset() override;
  // The map is held in features_ alone, as is the wearing orientation below. This class keeps no
  // copy, so code that replaced features_ would lose both settings.
  void set_axes_map(const TtwAxesMap& map) override { features_.set_axes_map(map); }
  void set_wearing_orientation(WearingOrientation o) override {
    features_.set_wearing_orientation(o);
  }
  void update_display_timeout(float seconds) override;
  void SetExternalDisplayState(int64_t t_ns, bool on) override;
  void set_inference_interval(uint32_t n) override { inference_interval_ = n; }
  void set_gaze_on_threshold(float threshold) override;
  void set_low_power_standby_duration(float seconds) override;
  // The inline switches here just store a flag. No state is reset and no callback runs during the
  // call, so whatever was already under way is left as it is.
  void enable_ttw_cap(bool on) override { limiter_enabled_ = on; }
  void enable_face_up_orientation(bool on) override { face_up_enabled_ = on; }
  void enable_heuristic_gaze_on_check(bool on) override { heuristic_enabled_ = on; }
  void enable_ambient_gaze_on_detection(bool on) override { ambient_enabled_ = on; }
  void enable_low_power_standby_detection(bool on) override { standby_enabled_ = on; }
  void enable_high_motion_gating(bool on) override { high_motion_gating_ = on; }
  void ForceGestureState(int64_t t_ns, GestureResult r) override;

  // The methods from here on are not part of TtwWrapper, so calling them takes the concrete type.
  void ForceHighSensitivityGesture(int64_t t_ns);
  void SetOnWristState(bool on);
  void SetTtwSensitivityMode(TtwSensitivityMode mode);
  void SetPowerTestingConfig(PowerTestingConfig config);
  void enable_driving_thresholds(bool on) { driving_ = on; }
  void enable_external_display(bool on) { external_display_ = on; }
  // The condition starts out false in TtwNonGlanceableTime, and it is stored there, not in this
  // class.
  void set_non_glanceable_condition(bool enabled) {
    non_glanceable_.set_condition_enabled(enabled);
  }
  void Pause();
  void Resume();
  int GetLogModelVersion() const;

  // State for the owner's logs and for tests.
  GestureResult gaze() const { return gaze_; }
  GestureResult gaze_sensor_result() const { return gaze_sensor_; }
  TtwDisplayState display_state() const { return display_state_; }
  TtwMotionGating motion_gating() const { return motion_gating_; }
  TtwGazeOffReason gaze_off_reason() const { return reason_; }
  bool orientation_gated() const { return orientation_gated_; }
  bool in_standby() const { return in_standby_; }
  bool limiter_active() const { return limiter_active_; }
  uint8_t detection_state() const { return detection_state_; }
  uint32_t inference_count() const { return inference_count_; }
  uint32_t processed_pairs() const { return processed_pairs_; }
  // Refers to the live member, not a snapshot; copy it if the value is needed after further
  // samples.
  const Vec3& last_paired_gyro() const { return last_gyro_; }
  int64_t last_paired_time() const { return last_sample_ns_; }
  // window_count_ counts samples, not floats: 10 samples give 60, and a full window of 25 gives
  // 150.
  size_t window_floats() const { return window_count_ * kTtwFeaturesPerSample; }
  uint32_t failed_inferences() const { return inference_.failed_inferences(); }
  float gaze_on_threshold() const { return gaze_on_threshold_; }
  float limiter_threshold() const { return limiter_threshold_; }
  // The "ttw" metrics: the owner sets the model version.
  void set_model_version_metric(uint32_t v) { model_version_metric_.Set(v); }
  uint32_t gaze_on_count_metric() const { return gaze_on_count_metric_.value(); }
  uint32_t model_version_metric() const { return model_version_metric_.value(); }

 private:
  void Initialize();
  void ResetState(bool keep);
  void CheckFifoAndProcess(int64_t t_ns);
  // Array parameters are really pointers, so the compiler does not check the length; both must
  // point to at least three floats.
  void ProcessSamples(int64_t t_ns, const float accel[3], const float gyro[3]);
  void UpdateMotionGatingState(int64_t t_ns, float motion, float rotation);
  void UpdateLowPowerStandbyState(int64_t t_ns);
  void UpdateOrientationGatingState(int64_t t_ns, const Vec3& o);
  void UpdateTtwState(int64_t t_ns);
  void DetermineGaze(int64_t t_ns);
  // Both verdicts leave through the pointers; the returned bool is a third result and must not be
  // read as the gaze decision.
  bool DoGazeInference(int64_t t_ns, bool* gaze_on, bool* ambient);
  void UpdateHeuristicGazeOnEvent(int64_t t_ns, float motion);
  void ReportGazeStateChange(int64_t t_ns, GestureResult r, TtwDisplayState d);
  void PrepareGazeOffDetection(int64_t t_ns);
  void ResetForGazeOff(int64_t t_ns);
  void HandleDisplayStateTimeout(int64_t t_ns);
  void NotifyAmbient(int64_t t_ns);
  bool DisplacementCheck() const;
  bool RefreshLimiter(int64_t t_ns);
  void RecordLimiterAttempt(int64_t t_ns);
  void SendLatencyAtom(int64_t gaze_ns, int32_t first, int32_t code);
  void SendStatistics();
  // Raises the plain counter and the exported metric together. Counting a gaze by touching just
  // one of them would let the two drift apart.
  void CountGazeOn() {
    ++gaze_on_count_;
    gaze_on_count_metric_.Increment();
  }
  const float* NewestFeatures() const;

  TtwMLFeatures features_;
  TtwCap cap_;
  TtwNonGlanceableTime non_glanceable_;
  // The component keeps the name as a bare pointer without copying it; a string literal lives long
  // enough for that.
  TtwMicroInference inference_{"TTW"};

  // Configuration.
  float gaze_on_threshold_ = 0.8f;
  float limiter_threshold_ = 0.8f;
  // Lower than the default gaze-on threshold of 0.8: a score of 0.6 clears this one but not that
  // one.
  float ambient_threshold_ = 0.45f;
  // 7 × 1'000'000'000 = 7'000'000'000 ns, which is more than 32 bits hold, so durations like this
  // need int64_t throughout.
  int64_t display_timeout_ns_ = 7 * kTtwNsPerSecond;
  int64_t standby_ns_ = 120 * kTtwNsPerSecond;
  // Each axis has two limits, open above closed. The band between them, 0.760406 to 0.814116 for
  // x, leaves room for a value to waver without flipping the gate; making the two equal would
  // remove it.
  float x_open_ = 0.814116f, x_closed_ = 0.760406f;
  float y_open_ = 0.461749f, y_closed_ = 0.382683f;
  bool limiter_enabled_ = false, ambient_enabled_ = false, face_up_enabled_ = false;
  // Of all these switches the heuristic is the one that starts on; the others stay off until
  // enabled.
  bool heuristic_enabled_ = true, standby_enabled_ = false, high_motion_gating_ = false;
  bool driving_ = false, external_display_ = false;
  uint32_t inference_interval_ = 0;
  TtwSensitivityMode mode_ = TtwSensitivityMode::kDefault;

  // Resamplers and FIFOs.
  LinearResamplerData accel_resampler_{};
  // Linear interpolation needs the two samples around the output time, so the previous one is kept
  // beside the latest.
  float accel_prev_[3] = {}, accel_latest_[3] = {};
  ImuPairing<kFifoCapacity> pairing_;

  // Windows.
  float window_[kWindowFloats] = {};
  // The indexer holds positions while window_ holds the data, so the ring and window_count_ have
  // to be reset together. Otherwise the count would claim samples that the ring no longer places.
  RingBufferIndexerData window_ring_{};
  size_t window_count_ = 0;
  Vec3 history_[kOrientationHistory] = {};
  // Indexes history_ in the same way and must be sized for its 12 entries, not for the 25 of the
  // feature window.
  RingBufferIndexerData history_ring_{};

  // Detection.
  uint8_t detection_state_ = 9;
  TtwDisplayState display_state_ = TtwDisplayState::kUnknown;
  GestureResult gaze_ = GestureResult::kGazeOff;
  GestureResult gaze_sensor_ = GestureResult::kGazeOff;
  TtwGazeOffReason reason_ = TtwGazeOffReason::kNone;
  uint8_t motion_state_ = 0;
  TtwMotionGating motion_gating_ = TtwMotionGating::kNone;
  // Starts equal to motion_gating_, so comparing the two before the first update shows no change.
  TtwMotionGating previous_motion_gating_ = TtwMotionGating::kNone;
  bool high_motion_ = false;
  bool orientation_gated_ = false;
  bool face_up_ = false;
  uint8_t gaze_off_orientation_ = 0;
  float min_dot_ = -100.0f;
  Vec3 reference_{0.0f, 0.0f, 0.0f};
  // A separate flag is needed because the zero vector in reference_ is an ordinary Vec3 value and
  // cannot by itself mean that nothing was captured.
  bool has_reference_ = false;
  bool capture_pending_ = false;
  int64_t capture_start_ns_ = 0;
  bool capture_started_ = false;
  int64_t last_ambient_ns_ = 0;
  // Tells an unset last_ambient_ns_ from a genuine timestamp of 0; capture_started_ does the same
  // for capture_start_ns_.
  bool ambient_set_ = false;
  bool in_standby_ = false;
  int64_t standby_entry_ns_ = 0;
  bool post_standby_ = false;
  bool heuristic_calm_flag_ = false;
  bool heuristic_facing_flag_ = false;
  bool on_wrist_ = false;
  bool gaze_on_enabled_ = true;
  bool limiter_active_ = false;
  PowerTestingConfig power_config_ = PowerTestingConfig::kNormal;
  bool verification_logged_ = false;
  bool paused_ = false;
  bool processed_any_ = false;
  int64_t last_sample_ns_ = 0;
  Vec3 last_gyro_{0.0f, 0.0f, 0.0f};
  Vec3 last_orientation_{0.0f, 0.0f, 0.0f};
  bool inference_done_ = false;
  uint32_t sample_counter_ = 0;
  uint32_t inference_count_ = 0;
  uint32_t gaze_on_count_ = 0;
  uint32_t processed_pairs_ = 0;
  float durations_s_[5] = {};
  int64_t statistics_start_ns_ = 0;
  bool latency_pending_ = false;
  int64_t latency_gaze_ns_ = 0;
  // A measured latency is not negative, so −1 cannot be confused with a real result, while 0 ms
  // could be.
  int32_t last_latency_ms_ = -1;

  // Timers.
  TimestampTimerData still_timer_{};
  // Time reaches this class through the t_ns arguments of its methods, so a deadline that passes
  // between calls can be noticed no earlier than the next call that brings a timestamp.
  TimestampTimerData display_timer_{};
  TimestampTimerData confirmation_timer_{};
  TimestampTimerData settle_timer_{};
  TimestampTimerData ambient_timer_{};
  TimestampTimerData spacing_timer_{};
  TimestampTimerData standby_timer_{};
  TimestampTimerData orientation_timer_{};
  TimestampTimerData heuristic_timer_{};
  TimestampTimerData screen_on_timer_{};

  // Has to stay above the two metrics: members are constructed in declaration order, and each
  // metric adds itself to this group in its constructor.
  pw::metric::Group metrics_{"ttw"};
  pw::metric::TypedMetric<uint32_t> gaze_on_count_metric_{"gaze_on_count", 0u, metrics_};
  pw::metric::TypedMetric<uint32_t> model_version_metric_{"model_version", 0u, metrics_};
};

}  // namespace morvel::sensors
