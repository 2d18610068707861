#pragma once

// The parts of the tilt-to-wake gaze detector, each owned by TtwWrapperML
// and driven from its sample path on the algorithm worker:
//   TtwMLFeatures         per-sample motion and rotation features, the
//                         orientation and the six model features;
//   TtwCap                the limiter of gazes per minute;
//   TtwNonGlanceableTime  accounting of the time spent turned away;
//   TtwMicroInference     model 0 ("TTW") on the ML service.

#include <stddef.h>
#include <stdint.h>

#include "calibration/math/vec.h"
#include "morvel/sensors/common/signal_utils.h"
#include "pw_function/function.h"
#include "vek/ml/blocking_inference_interface.h"
#include "vek/ml/model_config.h"

namespace vek::ml {
inline constexpr ModelId kTtwModelId = 0;
// Model 0's configuration for an inference without a board; its bytes are a
// labelled placeholder that no ML service loads (tests give a double).
extern const ModelConfig kTtwModelConfig;
}  // namespace vek::ml

namespace morvel::sensors {

inline constexpr int64_t kTtwNsPerSecond = 1'000'000'000;
inline constexpr int64_t kTtwNsPerMs = 1'000'000;

// Output axis i = sign[i] × input axis index[i].
struct TtwAxesMap {
  uint8_t index[3] = {0, 1, 2};
  int8_t sign[3] = {1, 1, 1};
};

// How the watch is worn; orientations 1 and 2 negate x and y.
enum class WearingOrientation : uint8_t {
  kLeftWristCrownRight = 0,
  kLeftWristCrownLeft = 1,
  kRightWristCrownRight = 2,
  kRightWristCrownLeft = 3,
};

struct TtwFeatureConfig {
  float accel_dc_alpha = 0.78f;
  float gyro_dc_alpha = 0.78f;
  float motion_decay = 0.65f;
  float rotation_decay = 0.65f;
  float rotation_clamp = 11.0f;
  float motion_clamp = 1.0f;
};

inline constexpr size_t kTtwFeaturesPerSample = 6;

struct TtwSampleFeatures {
  float motion = 0.0f;
  float rotation = 0.0f;
  Vec3 orientation{0.0f, 0.0f, 0.0f};
  float features[kTtwFeaturesPerSample] = {};
};

class TtwMLFeatures {
 public:
  void Initialize(const TtwFeatureConfig& config);
  void Reset();
  void set_axes_map(const TtwAxesMap& map) { axes_map_ = map; }
  void set_wearing_orientation(WearingOrientation o) { wearing_ = o; }

  // accel in m/s², gyro in rad/s.
  void ProcessSamples(int64_t timestamp_ns, const Vec3& accel, const Vec3& gyro,
                      TtwSampleFeatures* out);

 private:
  Vec3 Remap(const Vec3& v) const;

  TtwFeatureConfig config_;
  TtwAxesMap axes_map_;
  WearingOrientation wearing_ = WearingOrientation::kLeftWristCrownRight;
  BiQuadFilterData accel_lp_[3] = {};
  BiQuadFilterData gyro_lp_[3] = {};
  DcBlockingFilterData accel_dc_[3] = {};
  DcBlockingFilterData gyro_dc_[3] = {};
  float motion_ = 0.0f;
  float rotation_ = 0.0f;
};

// Limiter events passed to the event callback.
enum class TtwCapEvent : int32_t {
  kOn = 3,
  kOffAlgoReset = 5,
  kOffTimedOut = 6,
  kOffUserInteraction = 7,
};

class TtwCap {
 public:
  static constexpr size_t kMaxAttempts = 4;
  static constexpr int64_t kWindowNs = 60 * kTtwNsPerSecond;
  static constexpr int64_t kHoldNs = 60 * kTtwNsPerSecond;

  using EventCallback = pw::Function<void(int64_t timestamp_ns, TtwCapEvent event)>;

  TtwCap();
  void set_event_callback(EventCallback&& cb) { callback_ = std::move(cb); }

  // A recorded call stores the attempt; true when a gaze may wake the screen.
  bool AllowGazeOn(int64_t timestamp_ns, bool record);
  // Turns the limiter off; capacity min(n, 4).
  void UpdateAllowCount(uint8_t n);
  // reason ≠ 0: user interaction; 0: algorithm reset.
  void Reset(int64_t timestamp_ns, int reason);
  bool on() const { return on_; }
  uint8_t allow_count() const { return allow_count_; }

 private:
  void Emit(int64_t t, TtwCapEvent e) {
    if (callback_) callback_(t, e);
  }

  uint8_t allow_count_ = kMaxAttempts;
  bool on_ = false;
  int64_t attempts_[kMaxAttempts] = {};
  RingBufferIndexerData ring_{};
  EventCallback callback_;
};

class TtwNonGlanceableTime {
 public:
  static constexpr int64_t kReportIntervalNs = 900 * kTtwNsPerSecond;
  static constexpr int64_t kOverageNs = 120 * kTtwNsPerSecond;

  using ReportCallback = pw::Function<void(int64_t timestamp_ns, int64_t accumulated_ns)>;

  void set_report_callback(ReportCallback&& cb) { callback_ = std::move(cb); }
  // On the wrist, neither bedtime nor theatre mode, always-on display.
  void set_condition_enabled(bool enabled) { condition_enabled_ = enabled; }
  void UpdateGlanceableState(int64_t timestamp_ns, bool gate_closed, bool flush);
  void Reset(int64_t timestamp_ns);
  int64_t accumulated_ns() const { return accumulated_ns_; }

 private:
  void Report(int64_t timestamp_ns);

  int64_t accumulated_ns_ = 0;
  int64_t period_start_ns_ = 0;
  int64_t last_update_ns_ = 0;
  bool started_ = false;
  bool previous_ = false;
  bool condition_enabled_ = false;
  ReportCallback callback_;
};

// Model 0 through the board's blocking inference: 150 floats (25 samples ×
// 6 features, oldest first) in, one score out. A failed or late inference
// keeps the previous score; a completion that arrives after its call gave up
// is dropped by sequence number (in BlockingInference).
class TtwMicroInference {
 public:
  static constexpr size_t kInputCount = 150;
  static constexpr size_t kOutputCount = 1;
  static constexpr uint32_t kInferenceTimeoutMs = 10'000;
  static constexpr uint32_t kOutputGuard = 0xDEADBEEF;

  explicit TtwMicroInference(const char* name) : name_(name) {}

  void SetBlockingInference(vek::ml::BlockingInferenceInterface* inference) {
    inference_ = inference;
  }
  // Index 0 only (fatal otherwise).
  float* GetInputBuffer(int index, size_t* count);
  float* GetOutput(int index, size_t* count);
  bool Invoke();
  uint32_t failed_inferences() const { return failed_; }

 private:
  const char* name_;
  vek::ml::BlockingInferenceInterface* inference_ = nullptr;
  float input_[kInputCount] = {};
  float output_[kOutputCount] = {};
  float scratch_[kOutputCount] = {};
  uint32_t output_guard_ = kOutputGuard;
  uint32_t failed_ = 0;
};

}  // namespace morvel::sensors
