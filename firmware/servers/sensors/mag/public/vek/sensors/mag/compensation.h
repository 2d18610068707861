#pragma once

// The corrections applied to the magnetometer's samples after the bridge
// offset: the software temperature correction, the battery current's
// field (with the hook that samples the current), and the one-sample spike
// detector. All run on the device worker and take no lock.

#include <bitset>
#include <cstdint>

#include "morvel/sensors/common/signal_utils.h"
#include "pw_containers/inline_deque.h"
#include "pw_function/function.h"
#include "pw_metric/metric.h"
#include "vek/sensors/imu/imu_types.h"
#include "vek/sensors/mag/types.h"
#include "vud/vud_err.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_registry.h"
#include "vud/vud_time.h"
#include "vud/vud_work.h"

namespace vek::sensors::mag {

class TempCompensation {
 public:
  // T is the external temperature when one is used and valid, else the
  // sample's own; the bias reference follows the field in steps of more
  // than the threshold.
  void ApplySwTemperatureCorrection(Sample& s);
  void SetExternalTemperature(float celsius) {
    external_temperature = celsius;
    external_temp_valid = true;
  }

  float slope[3] = {0, 0, 0};
  float offset[3] = {0, 0, 0};
  float bias_threshold = 0;
  float external_temperature = 0;
  float bias_reference[3] = {0, 0, 0};
  bool external_temp = false;
  bool external_temp_valid = false;
  uint32_t bias_events[3] = {0, 0, 0};  // "tco_cbe_event_0" .. "_2"
};

class CurrentCompensation {
 public:
  void SetCoefficients(const float* c) {
    for (int k = 0; k < 3; ++k) coefficients[k] = c[k];
  }
  // s[k] -= current x coefficients[k] when enabled.
  void ApplyCompensation(Sample& s) const;

  bool enable = false;
  float current = 0;
  float coefficients[3] = {0, 0, 0};
};

// The haptic actuator's field, from the measured acceleration: each
// magnetic sample waits until accelerometer samples bracket its time, the
// acceleration interpolated at that time goes through `transform` (uT per
// unit of acceleration, row-major 3x3) and is subtracted; the result goes
// to the output callback.
class HapticsCompensation {
 public:
  using Output = pw::Function<vud::VudErr(const Sample&)>;
  static constexpr size_t kAccelDepth = 12;
  static constexpr size_t kMagDepth = 8;
  static constexpr uint32_t kOverflowLogEvery = 9;
  struct Result {
    Sample sample;
    bool valid;
  };

  void SetOutput(Output output) { output_ = std::move(output); }
  void SetTransform(const float* t) {
    for (int k = 0; k < 9; ++k) transform[k] = t[k];
  }
  vud::VudErr OnMagData(const Sample& m);
  void OnAccelData(const imu::ThreeAxesSample& a);
  vud::VudErr ProcessSamples();
  Result CompensateSample(const Sample& m);
  static imu::ThreeAxesSample Interpolate(const imu::ThreeAxesSample& older,
                                          const imu::ThreeAxesSample& newer, uint64_t t);
  Sample TransformAndOffset(const imu::ThreeAxesSample& a, const Sample& m) const;
  void ClearBuffers() {
    accel_.clear();
    mag_.clear();
  }

  float transform[9] = {};
  uint32_t overflows = 0;
  uint32_t high_water = 0;
  uint32_t older_than_accel = 0;
  uint32_t deepest_pair = 0;
  size_t mag_queued() const { return mag_.size(); }

 private:
  Output output_;
  pw::InlineDeque<imu::ThreeAxesSample, kAccelDepth> accel_;  // newest at the front
  pw::InlineDeque<Sample, kMagDepth> mag_;                    // oldest at the front
};

// One axis.
class SpikeDetector {
 public:
  static constexpr float kDefaultThreshold = 30.0f;
  void Reset();
  // True when `v` ends a one-sample excursion: the last two steps were
  // jumps above the threshold, the one before was not, the two had
  // opposite signs, and `v` is back within the threshold of the value
  // before the excursion.
  bool Update(float v);

  bool initialized = false;
  float threshold = kDefaultThreshold;
  float previous = 0;
  float before_previous = 0;
  uint8_t jump_history = 0xFF;
  uint8_t sign_history = 0;
};

class MagSpikeDetector {
 public:
  void SetThresholds(const float* t) {
    for (int k = 0; k < 3; ++k) axes[k].threshold = t[k];
  }
  void Reset() {
    for (auto& a : axes) a.Reset();
  }
  std::bitset<3> Update(const Sample& s);

  SpikeDetector axes[3];
};

}  // namespace vek::sensors::mag

namespace vek::sensors::mag::mmc3630 {

// The current hook: samples the battery current on a timer while the
// magnetometer runs fast enough for the current compensation, through a
// moving average of `window` readings.
class Pmic {
 public:
  static constexpr uint32_t kMaxWindow = 16;
  static constexpr uint64_t kShutdownDelayNs = 1'000'000'000;
  static constexpr uint64_t kMinPeriodMs = 100;
  static constexpr uint32_t kDebugLogSkip = 20;

  explicit Pmic(CurrentProvider& provider);
  ~Pmic();

  void SetWorker(refcount::reffed_ptr<vud::VudWorker> worker) { worker_ = std::move(worker); }
  vud::VudErr Init();
  // "cc_debug", "cc_input", "pmic_window", "pmic_period_ms" of `node`.
  vud::VudErr LoadProperties(vud::VudRegistryNode* node);
  // 0 when the limiter is configured, 12 when not, 1 when it cannot be
  // asked.
  uint32_t IsBclConfigured();
  vud::VudErr StartSampling(uint64_t period_ns);
  vud::VudErr StopSampling();
  void SampleTimerHandler();
  void ShutdownTimerHandler();
  vud::VudErr UpdateCurrent();

  float filtered_current() const { return filtered_current_; }
  float current() const { return current_; }
  uint64_t period_ns() const { return period_ns_; }
  uint32_t window() const { return window_; }
  uint8_t input() const { return input_; }
  bool sampling() const { return sampling_; }
  bool stop_pending() const { return stop_pending_; }
  const pw::metric::Group& bcl_metrics() const { return bcl_; }
  const pw::metric::Group& metrics() const { return own_; }

 private:
  static void OnSampleTimer(void* ctx) { static_cast<Pmic*>(ctx)->SampleTimerHandler(); }
  static void OnShutdownTimer(void* ctx) { static_cast<Pmic*>(ctx)->ShutdownTimerHandler(); }

  CurrentProvider& provider_;
  refcount::reffed_ptr<vud::VudWorker> worker_;
  refcount::reffed_ptr<vud::VudTimer> sample_timer_;
  refcount::reffed_ptr<vud::VudTimer> shutdown_timer_;
  MovingAverageData average_{};
  float storage_[kMaxWindow] = {};
  uint8_t input_ = 2;
  bool debug_ = false;
  float filtered_current_ = 0;
  float current_ = 0;
  uint32_t window_ = 10;
  uint64_t period_ns_ = UINT64_MAX;
  uint64_t debug_counter_ = 0;
  bool sampling_ = false;
  bool stop_pending_ = false;

  pw::metric::Group bcl_{"bcl"};
  PW_METRIC(bcl_, starts_, "starts", 0u);
  PW_METRIC(bcl_, stops_, "stops", 0u);
  PW_METRIC(bcl_, cancelled_stops_, "cancelled_stops", 0u);
  PW_METRIC(bcl_, restarts_, "restarts", 0u);
  pw::metric::Group own_{"mag"};
  PW_METRIC(own_, sample_count_, "pmic_sample_count", 0u);
  PW_METRIC(own_, current_metric_, "pmic_current", 0.0f);
  PW_METRIC(own_, filtered_metric_, "pmic_filtered_current", 0.0f);
  PW_METRIC(own_, sampling_errors_, "pmic_sampling_errors", 0u);
};

}  // namespace vek::sensors::mag::mmc3630
