#pragma once

// Elevation gain, flights of stairs and the elevation wrapper. The wrapper
// is the one object through which the elevation nanoapp uses the elevation
// algorithms: barometer samples (downsampled to 10 Hz) and GNSS fixes feed
// the absolute elevation estimator; while the step events say the wearer is
// active, the gain estimator turns the filtered elevation into climbing
// increments, and the stairs counter turns those into floors. The telemetry
// logger counts the algorithms' faults and reports them every 6 hours
// (atom 100084). The nanoapp's event thread only; no heap.

#include <cstdint>

#include "morvel/sensors/closure.h"
#include "morvel/sensors/common/signal_utils.h"
#include "morvel/sensors/elevation/absolute_elevation_estimator.h"
#include "morvel/sensors/elevation/elevation_gain_wrapper.h"

namespace morvel::sensors::elevation {

struct ElevationGainEstimatorParameters {
  float start_climbing_rise_m;
  float stop_climbing_rise_m;
  float largest_step_m;
  float peak_drop_m;
  float peak_margin_m;
};

inline constexpr ElevationGainEstimatorParameters kAlwaysOnElevationGainParameters = {
    2.13f, 1.0f, 1.0f, 1.5f, 1.0f};
inline constexpr ElevationGainEstimatorParameters kPedestrianWorkoutElevationGainParameters = {
    1.0f, 1.0f, 1.5f, 2.0f, 1.0f};

// The process-wide fault counters of the elevation algorithms; the nanoapp
// calls TrySendTelemetryData with each pressure sample.
class ElevationTelemetryLogger : public ElevationTelemetry, public ElevationFaultCounter {
 public:
  static constexpr int64_t kReportIntervalMs = 21'600'000;  // 6 hours
  static constexpr int kCounters = 12;
  static constexpr int kGainBufferResets = 9;
  static constexpr int kInvalidEstimatorStates = 10;

  static ElevationTelemetryLogger& GetSingleton();

  bool TrySendTelemetryData(int64_t t_ns) override;
  void CountInvalidEstimatorState() override { Increment(kInvalidEstimatorStates); }
  void CountGainBufferReset() override { Increment(kGainBufferResets); }
  void Increment(int counter);
  int32_t counter(int index) const { return counters_[index]; }
  // Back to the state of first use.
  void Clear();

 private:
  int64_t last_report_ms_ = 0;
  int32_t counters_[kCounters] = {};
};

class ActivityStateEstimator {
 public:
  struct Parameters {
    int64_t active_hold_ns;
    int64_t largest_step_gap_ns;
    int8_t steps_needed;
  };
  static constexpr Parameters kAlwaysOnActivityStateParameters = {12'000'000'000, 5'000'000'000,
                                                                  10};
  static constexpr Parameters kWorkoutActivityStateParameters = {12'000'000'000, 5'000'000'000, 5};

  virtual ~ActivityStateEstimator() = default;
  void AddStepCountEvent(int64_t t_ns);
  bool IsActive(int64_t t_ns) const;
  void StartWorkout(uint8_t mode);
  void StopWorkout();
  void Reset();
  void DebugDump(DumpSink sink) const;

 private:
  Parameters params_ = kAlwaysOnActivityStateParameters;
  int64_t last_step_ns_ = 0;
  int64_t last_active_ns_ = 0;
  int32_t consecutive_steps_ = 0;
  uint8_t workout_mode_ = 0;
};

class ElevationGainEstimator {
 public:
  static constexpr uint32_t kBufferCapacity = 30;

  explicit ElevationGainEstimator(ElevationFaultCounter* faults = nullptr) : faults_(faults) {}
  // Returns the gain of this sample (0 for none).
  float UpdateElevationGain(int64_t t_ns, float elevation_m, bool active);
  void SetParameters(const ElevationGainEstimatorParameters& p) { params_ = p; }
  void Reset();
  void DebugDump(DumpSink sink) const;

 private:
  struct ElevationData {
    int64_t t_ns;
    float elevation_m;
  };
  void ClearClimb();
  void Push(const ElevationData& d);
  void DropOldest();
  const ElevationData& At(uint32_t i) const { return buffer_[(first_ + i) % kBufferCapacity]; }
  void UpdateElevationGainBuffer(int64_t t_ns, float elevation_m);
  void ResetBufferIfMaximumThresholdsAreExceeded();
  float CalculateElevationGain();

  ElevationFaultCounter* faults_;
  ElevationData buffer_[kBufferCapacity] = {};
  uint32_t first_ = 0;
  uint32_t count_ = 0;
  ElevationData reference_ = {0, 0.0f};
  SimpleMovingAverageDownsampler downsampler_{1'000'000'000};
  ElevationGainEstimatorParameters params_ = kAlwaysOnElevationGainParameters;
  bool peak_set_ = false;
  float peak_m_ = 0.0f;
  bool climbing_ = false;
};

class FlightsOfStairsEstimator {
 public:
  static constexpr float kFirstFloorM = 2.13f;
  static constexpr float kFloorM = 3.0f;
  static constexpr int64_t kClimbGapNs = 10'000'000'000;

  // The floors that this gain completes.
  int32_t UpdateFlightsOfStairsCnt(int64_t t_ns, float gain_m);
  void Reset();
  void DebugDump(DumpSink sink) const;
  float unreported_gain_m() const { return unreported_m_; }

 private:
  float unreported_m_ = 0.0f;
  int64_t last_gain_ns_ = 0;
  bool first_floor_ = true;
};

class ElevationGainWrapper : public ElevationWrapper {
 public:
  using ActivityCallback = Closure<void(int64_t, bool)>;

  explicit ElevationGainWrapper(
      ElevationTelemetryLogger* telemetry = &ElevationTelemetryLogger::GetSingleton());

  void Reset() override;
  void AddBarometerSample(int64_t t_ns, float pressure_hpa, float accuracy) override;
  void AddStepCounterStepInfo(int64_t t_ns, float steps) override;
  void AddGNSSSample(int64_t t_ns, int32_t latitude_e7, int32_t longitude_e7, float altitude_m,
                     float horizontal_accuracy_m, float vertical_accuracy_m) override;
  void StartWorkout(distance_elevation_Request_WorkoutMode mode) override;
  void PauseWorkout() override {}
  void ResumeWorkout(distance_elevation_Request_WorkoutMode mode) override;
  void StopWorkout() override;
  void SetElevationEstimatorConfiguration(
      const distance_elevation_ElevationConfiguration& configuration) override;
  void DebugDump(DumpSink sink) override;
  // Gain, floors, absolute elevation, configuration and poll go to the
  // listener.
  void SetListener(ElevationListener* listener) override { listener_ = listener; }
  void RegisterActivityStateCallback(ActivityCallback cb) { activity_ = cb; }

  const AbsoluteElevationEstimator& estimator() const { return estimator_; }

 private:
  AbsoluteElevationEstimator estimator_;
  ElevationGainEstimator gain_;
  FlightsOfStairsEstimator flights_;
  ActivityStateEstimator activity_state_;
  bool last_active_ = false;
  SimpleMovingAverageDownsampler pressure_downsampler_{100'000'000};
  RateLimitedLogger pressure_log_, altitude_log_;
  ElevationListener* listener_ = nullptr;
  ActivityCallback activity_;
};

}  // namespace morvel::sensors::elevation
