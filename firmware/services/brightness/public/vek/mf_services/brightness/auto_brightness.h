#pragma once

// Auto-brightness: ambient light into a display brightness value while the
// MCU drives the panel. Two curves (always-on display and normal mode, each
// at most 20 points, monotone cubic), hysteresis thresholds that widen in
// dim light, a darkening debounce (4 s unless configured, never below 2 s),
// a hold on samples taken just after the display itself changed (its light
// leaks into the sensor), and a result callback for each new brightness.
//
// Everything runs on the brightness service's thread except the sample
// intake (`OnAlsSample`, on the sensor worker) and the timers (in the timer
// interrupt); those only store the sample and schedule an event. All state
// is fixed-size; the sample path does not allocate.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_function/function.h"
#include "pw_status/status.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "vek/chrono/steady_clock.h"
#include "vek/chrono/steady_timer.h"
#include "vek/mf_services/brightness/brightness_types.h"
#include "vek/mf_services/brightness/sensor_ports.h"

namespace vek::mf_services::auto_brightness {

using brightness::BrightnessConfiguration;
using brightness::BrightnessCurveControlPoint;
using brightness::kMaxCurvePoints;

using AlsSample = brightness::LightSample;

struct Result {
  float brightness;  // display brightness value, rounded half away from zero
  float lux;
  uint64_t timestamp_ns;
};

enum class AutoBrightnessEvent : uint8_t {
  kOnAlsSample = 0,
  kOnPalmDownEvent = 1,
  kOnMcuTakeDisplayControlEvent = 2,
  kOnDebounceTimerExpiredEvent = 3,
};

struct AutoBrightnessEventPayload {
  std::optional<uint64_t> timestamp_ns;
};

inline constexpr uint64_t kDefaultDarkeningDebounceNs = 4'000'000'000;
inline constexpr uint64_t kMinDarkeningDebounceNs = 2'000'000'000;
inline constexpr uint64_t kPalmDownWindowNs = 1'999'999'999;
inline constexpr uint64_t kCurveChangeWindowNs = 500'000'000;
inline constexpr uint64_t kLastSampleLifetimeNs = 30'000'000'000;

// Microseconds as 32768 Hz ticks, rounded up.
chrono::SteadyClock::duration MicrosecondsToTicks(uint64_t us);

class BrightnessCurve {
 public:
  enum class InterpolateMode : uint8_t { kLinear = 0, kCubicSpline = 1, kLogarithmic = 2 };

  explicit BrightnessCurve(InterpolateMode mode) : mode_(mode) {}

  // True when the curve took new points. An invalid curve (logged) clears
  // the valid flag; the same points again return false and change nothing.
  bool ConfigureCurve(const BrightnessCurveControlPoint* points, size_t count);
  // 110 for an empty or invalid curve.
  float GetBrightness(float lux) const;

  bool valid() const { return valid_; }
  size_t length() const { return length_; }
  const BrightnessCurveControlPoint& point(size_t i) const { return points_[i]; }

 private:
  float CubicSplineInterpolate(float lux, size_t index) const;
  static float LogarithmicInterpolate(float lux, const BrightnessCurveControlPoint& p0,
                                      const BrightnessCurveControlPoint& p1);
  bool CalculateCubicSplineTangents();

  InterpolateMode mode_;
  BrightnessCurveControlPoint points_[kMaxCurvePoints] = {};
  size_t length_ = 0;
  bool valid_ = false;
  float tangents_[kMaxCurvePoints] = {};
};

class AlsThresholding {
 public:
  void ComputesNewThresholds(float lux);
  bool IsCrossingThresholds(float lux) const { return lux > brightening_ || lux < darkening_; }
  // So that the next sample crosses.
  void Reset();
  float brightening() const { return brightening_; }
  float darkening() const { return darkening_; }

 private:
  float brightening_ = -1.0f;
  float darkening_ = 3.402823466e+38f;
};

class AutoBrightnessAlgorithm {
 public:
  using ResultCallback = pw::Function<void(const Result&)>;

  explicit AutoBrightnessAlgorithm(ResultCallback&& callback)
      : result_callback_(std::move(callback)) {}
  virtual ~AutoBrightnessAlgorithm() = default;

  pw::Status Init();   // INTERNAL when the sensor cannot be bound
  pw::Status Start();  // INTERNAL when the sensor does not start
  pw::Status Stop();   // INTERNAL when the sensor does not stop
  // False for a curve that cannot be used (the service then falls back).
  bool SetBrightnessCurve(const BrightnessConfiguration& configuration, bool nbm_mode,
                          bool aod_enabled);
  void ProcessAlsSample(const AlsSample& sample);
  void ProcessPalmDownEvent(uint64_t timestamp_ns) { palm_down_ns_ = timestamp_ns; }
  void ProcessMcuTakeDisplayControlEvent() { take_display_control_ = true; }
  void ProcessDebounceTimerExpiredEvent();
  // The last ambient-light sample's lux, and the normal-mode curve's
  // brightness for it.
  std::optional<float> GetLastProcessedLux() const;
  std::optional<float> GetNbmBrightnessFromLastAls() const;
  // Drops a last sample older than 30 s while the algorithm is stopped.
  void InvalidateLastAlsSampleIfNeeded();

  void set_darkening_debounce_ns(uint64_t ns) { darkening_debounce_ns_ = ns; }
  uint64_t darkening_debounce_ns() const { return darkening_debounce_ns_; }
  bool running() const { return running_; }
  const std::optional<Result>& last_result() const { return last_result_; }
  const AlsThresholding& thresholds() const { return thresholds_; }
  const BrightnessCurve* active_curve() const { return active_curve_; }
  const BrightnessCurve& nbm_curve() const { return nbm_curve_; }
  const BrightnessCurve& aod_curve() const { return aod_curve_; }

 protected:
  virtual void StartDebounceTimer(uint64_t us) = 0;
  virtual void StopDebounceTimer() = 0;
  virtual bool InitAlsSensor() = 0;
  virtual bool StartAlsSensor() = 0;
  virtual bool StopAlsSensor() = 0;
  virtual uint64_t GetCurrentSystemTimestampNs() = 0;

 private:
  std::optional<Result> CalculateDisplayAutoBrightness(const AlsSample& sample);

  ResultCallback result_callback_;
  std::optional<Result> last_result_;
  AlsThresholding thresholds_;
  BrightnessCurve aod_curve_{BrightnessCurve::InterpolateMode::kCubicSpline};
  BrightnessCurve nbm_curve_{BrightnessCurve::InterpolateMode::kCubicSpline};
  const BrightnessCurve* active_curve_ = nullptr;
  bool running_ = false;
  std::optional<AlsSample> pending_darkening_;
  std::optional<AlsSample> last_als_;
  bool curve_changed_ = false;
  uint64_t curve_changed_ns_ = 0;
  std::optional<uint64_t> palm_down_ns_;
  bool take_display_control_ = false;
  uint64_t darkening_debounce_ns_ = kDefaultDarkeningDebounceNs;
};

// Holds back samples taken just after a display-mode or brightness change:
// 3 s in dim light (below 10 lux), else 300 ms. A held sample goes out when
// its window ends unless a newer one replaced it. The intake runs on the
// sensor worker, the timer in its interrupt; changes are recorded from the
// service thread.
class DisplayLeakageDebounce {
 public:
  using Output = pw::Function<void(const AlsSample&)>;
  static constexpr chrono::SteadyClock::duration kDimWindow{98304};
  static constexpr chrono::SteadyClock::duration kWindow{9831};

  explicit DisplayLeakageDebounce(Output&& output);

  void Start();
  void Stop() { timer_.Cancel(); }
  void OnAlsSample(const AlsSample& sample);
  void OnDisplayModeChange();
  void OnDisplayBrightnessChange();

 private:
  void OnTimer();

  Output output_;
  chrono::SteadyTimer timer_;
  pw::sync::InterruptSpinLock lock_;
  std::optional<AlsSample> pending_;
  std::optional<chrono::SteadyClock::time_point> mode_changed_;
  std::optional<chrono::SteadyClock::time_point> brightness_changed_;
  std::optional<float> last_forwarded_lux_;
};

// The firmware's algorithm on an ambient-light port and steady timers.
class AutoBrightnessAlgorithmImpl final : public AutoBrightnessAlgorithm {
 public:
  using EventScheduler = pw::Function<void(AutoBrightnessEvent)>;

  AutoBrightnessAlgorithmImpl(brightness::LightSensorPort& sensor, EventScheduler&& scheduler,
                              ResultCallback&& callback);

  // On the service thread: one scheduled event.
  void ProcessEvent(AutoBrightnessEvent event,
                    const std::optional<AutoBrightnessEventPayload>& payload);
  // On the sensor worker: the last sample of a batch.
  void OnAlsSample(const AlsSample& sample) { leakage_.OnAlsSample(sample); }
  void OnDisplayStateChange(std::optional<uint8_t> status, std::optional<uint8_t> percentage,
                            std::optional<uint8_t> third);
  std::optional<float> GetLastObservedLux() const;

 protected:
  void StartDebounceTimer(uint64_t us) override;
  void StopDebounceTimer() override { debounce_timer_.Cancel(); }
  bool InitAlsSensor() override;
  bool StartAlsSensor() override;
  bool StopAlsSensor() override;
  uint64_t GetCurrentSystemTimestampNs() override { return sensor_.NowNs(); }

 private:
  void ScheduleEvent(AutoBrightnessEvent event);

  brightness::LightSensorPort& sensor_;
  EventScheduler scheduler_;
  chrono::SteadyTimer debounce_timer_;
  mutable pw::sync::InterruptSpinLock observed_lock_;
  std::optional<AlsSample> last_observed_;
  DisplayLeakageDebounce leakage_;
  std::optional<uint8_t> last_display_status_;
};

// Carries one lux value from the brightness service to the ambient-light
// sensor for 3 s, so that the application processor's own auto-brightness
// does not restart darker than the MCU left the panel. One float and a
// validity flag under a lock: the service writes them, the timer service's
// thread clears them and the light sensor's worker reads them.
class AutoBrightnessSynchronizer {
 public:
  static constexpr chrono::SteadyClock::duration kLifetime{98304};

  static AutoBrightnessSynchronizer& Instance();

  void OverwriteAlsLux(float lux);
  void ClearOverwrittenLux();
  // The stored value when it is above `observed` (logged), else `observed`.
  float GetOverwrittenLux(float observed);

 private:
  AutoBrightnessSynchronizer();

  pw::sync::InterruptSpinLock lock_;
  std::optional<float> lux_;
  chrono::SteadyTimer timer_;
};

}  // namespace vek::mf_services::auto_brightness
