#pragma once

// The distance algorithm: steps and GNSS fixes in; always-on and workout
// distance, speed and average step length out. Each step's length comes
// from its cadence: a learned table of step lengths per cadence (filled
// during outdoor walks and runs from stretches of steady, straight walking
// with good GNSS, and kept by the host), or a fixed baseline. In outdoor
// pedestrian workouts the step distance is kept from running ahead of the
// GNSS distance; in non-pedestrian workouts the workout distance is the
// GNSS distance. Single-threaded (the distance nanoapp's events); no heap.

#include <cstdint>

#include "algorithms/common/ring_buffer.h"
#include "morvel/sensors/closure.h"
#include "morvel/sensors/common/signal_utils.h"
#include "morvel/sensors/distance/distance_wrapper.h"

namespace morvel::sensors::distance {

// The GNSS fix flags as the distance nanoapp passes them.
namespace gnss_flags {
inline constexpr uint8_t kHasSpeed = 1;
inline constexpr uint8_t kHasBearing = 2;
inline constexpr uint8_t kHasAccuracy = 4;
inline bool HasBearing(uint8_t flags) { return (flags & kHasBearing) != 0; }
}  // namespace gnss_flags

inline constexpr uint8_t kWorkoutActionResume = 1;

namespace step_length {

// The mean of the last ten step lengths, at most every 3 s.
class StepLength {
 public:
  void Add(float length_m) { lengths_.PushBack(length_m); }
  float GetStepLengthM(int64_t t_ns);
  void Reset() { *this = StepLength(); }
  uint32_t reports() const { return reports_; }

 private:
  int64_t last_report_ns_ = 0;
  RingBuffer<float, 10> lengths_;
  uint32_t reports_ = 0;
};

}  // namespace step_length

namespace speed {

class Speed {
 public:
  void OnGnss(int64_t t_ns, float speed_mps);
  void OnDistance(int64_t t_ns, float workout_m, bool reset);
  float GetSpeedMps(int64_t t_ns, bool non_pedestrian);
  void Reset();
  uint32_t rejected() const { return rejected_; }

 private:
  bool RejectOutliers(int64_t* dt_ns, float* dw_m) const;

  uint32_t rejected_ = 0;
  RingBuffer<int64_t, 30> times_;
  RingBuffer<float, 30> distances_;
  uint32_t skipped_ = 0;
  float step_speed_mps_ = 0.0f;
  RingBuffer<float, 5> gnss_speeds_;
  float gnss_speed_mps_ = 0.0f;
  int64_t last_gnss_ns_ = -1;
  uint32_t startup_ = 0;
};

}  // namespace speed

namespace interface {

// Smooths successive fixes (within 2.2 s of each other) on integer
// coordinates.
class GnssAdjuster {
 public:
  void Adjust(int64_t fix_time_ns, int32_t* latitude_e7, int32_t* longitude_e7);
  void Reset() { *this = GnssAdjuster(); }

 private:
  int64_t last_fix_ns_ = 0;
  uint32_t adjusted_ = 0;
  RingBuffer<int32_t, 2> latitudes_;
  RingBuffer<int32_t, 2> longitudes_;
};

}  // namespace interface

namespace trevant {

class StepFrequencySmoother {
 public:
  void OnStep(int64_t t_ns);
  // Steps per second over the last five steps; −1 with fewer.
  float Compute() const;
  void Reset() { steps_ = {}; }

 private:
  RingBuffer<int64_t, 5> steps_;
};

struct StepBaselineTable {
  static constexpr float kStepFrequencyHzToStepLengthM[12] = {
      0.57f, 0.577f, 0.62f, 0.662f, 0.726f, 0.811f, 0.896f, 0.981f, 1.066f, 1.151f, 1.236f, 1.321f};
  static float GetStepLengthM(float f_hz);
};

class StepCalibrationTable {
 public:
  static constexpr float kMinStepFrequencyHz = 0.3f;
  static constexpr float kBucketSizeHz = 0.2f;
  static constexpr uint32_t kBuckets = 18;
  static constexpr uint32_t kEntriesPerBucket = 4;

  static uint32_t BucketIndex(float f_hz);
  static float BucketCentre(uint32_t index) {
    return kMinStepFrequencyHz + (static_cast<float>(index) + 0.5f) * kBucketSizeHz;
  }
  float GetStepLengthM(float f_hz) const;
  void Add(float f_hz, int64_t time_ns, float length_m);
  void Pull(distance_elevation_CalibrationModel* model) const;
  // False (and the table unchanged) when the layout differs.
  bool Push(const distance_elevation_CalibrationModel& model);
  uint32_t entries() const;

 private:
  struct Bucket {
    RingBuffer<int64_t, kEntriesPerBucket> times;
    RingBuffer<float, kEntriesPerBucket> lengths;
  };
  Bucket buckets_[kBuckets];
};

class StepDistance {
 public:
  // (time, source 0 default / 1 baseline / 2 calibrated, cadence, length).
  using StepCallback = Closure<void(int64_t, int32_t, float, float)>;
  static constexpr float kDefaultStepLengthM = 0.74f;

  explicit StepDistance(const StepCalibrationTable* table) : table_(table) {}
  float OnStep(int64_t t_ns, float f_hz);
  float CalculateCalibratedStepLengthM(float f_hz) const;
  void Attach(step_length::StepLength* step_length) { step_length_ = step_length; }
  void RegisterStepCallback(StepCallback cb) { step_callback_ = cb; }

 private:
  const StepCalibrationTable* table_;
  step_length::StepLength* step_length_ = nullptr;
  StepCallback step_callback_;
  uint8_t default_steps_ = 0, baseline_steps_ = 0, calibrated_steps_ = 0;
};

class GnssDistance {
 public:
  static constexpr float kMaxAccuracyM = 15.0f;
  static constexpr float kMaxSpeedMps = 20.0f;

  // Metres since the previous accepted fix (0 for a rejected or short one).
  float OnGnss(int64_t t_ns, int32_t latitude_e7, int32_t longitude_e7, float speed_mps,
               float accuracy_m);
  void Reset();
  uint32_t accuracy_rejections() const { return accuracy_rejections_; }
  uint32_t speed_rejections() const { return speed_rejections_; }
  uint32_t short_distances() const { return short_distances_; }

 private:
  uint32_t accuracy_rejections_ = 0, speed_rejections_ = 0, short_distances_ = 0;
  int32_t last_latitude_e7_ = 0, last_longitude_e7_ = 0;
  uint8_t consecutive_accuracy_ = 0, consecutive_speed_ = 0;
};

class StepDistanceLimiter {
 public:
  static constexpr float kNoReference = 40'075'016.0f;
  static constexpr int64_t kNoTime = 2'000'000'000'000'000'000;

  bool OnGnss(float workout_m, int64_t t_ns, int32_t latitude_e7, int32_t longitude_e7,
              float speed_mps, float accuracy_m);
  float LimitDistanceDelta(int64_t t_ns, float workout_m, float delta_m);
  void Reset();
  uint32_t limited() const { return limited_; }

 private:
  float gnss_total_m_ = kNoReference;
  int64_t last_gnss_ns_ = kNoTime;
  GnssDistance gnss_;
  uint32_t limited_ = 0;
};

// The calibrator's settings; values outside their ranges are not taken.
struct StepCalibrationConfig {
  bool has_time_window_min_ns = false;
  uint64_t time_window_min_ns = 0;
  bool has_step_frequency_variance_max = false;
  float step_frequency_variance_max = 0;
  bool has_bearing_variance_max = false;
  float bearing_variance_max = 0;
};

class StepLengthCalibrator {
 public:
  // (time, cadence, step length, GNSS distance, step span ns, GNSS span ns).
  using CalibrationCallback = Closure<void(int64_t, float, float, float, int64_t, int64_t)>;

  explicit StepLengthCalibrator(StepCalibrationTable* table);
  void SetConfig(const StepCalibrationConfig& config);
  void OnStep(int64_t t_ns, float f_hz);
  void OnGnss(int64_t t_ns, int64_t fix_time_ns, int32_t latitude_e7, int32_t longitude_e7,
              float speed_mps, float bearing_deg, float accuracy_m, uint8_t flags);
  void Reset();
  void RegisterCalibrationCallback(CalibrationCallback cb) { callback_ = cb; }
  uint64_t time_window_min_ns() const { return time_window_min_ns_; }

 private:
  void ResetCalibrator(int64_t t_ns, const char* reason);
  void TryCalibrate(int64_t t_ns);
  static bool IsPlausibleStepLength(float f_hz, float length_m);

  uint64_t time_window_min_ns_ = 25'000'000'000;
  float step_frequency_variance_max_ = 0.042f;
  float bearing_variance_max_ = 0.05f;
  float gnss_distance_m_ = 0.0f;
  GnssDistance gnss_;
  float bearing_storage_[10] = {};
  MovingAngularMeanData bearings_{};
  float cadence_storage_[10] = {};
  MovingStatisticsData cadences_{};
  int64_t first_gnss_ns_ = 0, last_gnss_ns_ = 0, last_fix_ns_ = 0;
  uint32_t steps_ = 0;
  int64_t first_step_ns_ = 0, last_step_ns_ = 0;
  StepCalibrationTable* table_;
  CalibrationCallback callback_;
  int64_t last_reset_log_ns_ = 0;
};

class Trevant : public DistanceWrapper {
 public:
  explicit Trevant(const StepCalibrationConfig& config = {});

  void OnStep(int64_t t_ns, float value) override;
  void OnStepTimeout(int64_t t_ns) override;
  void OnGnss(int64_t t_ns, int64_t fix_time_ns, int32_t latitude_e7, int32_t longitude_e7,
              float speed_mps, float bearing_deg, float accuracy_m, uint8_t flags) override;
  float OnWorkoutUpdate(uint8_t action, uint8_t mode) override;
  void ReportDistance(int64_t t_ns) override { ReportDistance(t_ns, false); }
  bool HasActiveWorkout() const override { return workout_enabled_; }
  bool IsNonPedestrianWorkout() const override;
  bool PullCalibration(distance_elevation_CalibrationModel* model) override;
  void PushCalibration(const distance_elevation_CalibrationModel& model) override;
  void LogCalibration() override;
  void DebugDump(DumpSink sink) override;
  void SetListener(DistanceListener* listener) override { listener_ = listener; }

  void RegisterCalibrationCallback(StepLengthCalibrator::CalibrationCallback cb) {
    calibrator_.RegisterCalibrationCallback(cb);
  }
  void RegisterStepCallback(StepDistance::StepCallback cb) {
    step_distance_.RegisterStepCallback(cb);
  }

  float always_on_distance_m() const { return always_on_m_; }
  float workout_distance_m() const { return workout_m_; }
  const StepCalibrationTable& table() const { return table_; }

 private:
  bool OutdoorPedestrian() const {
    return workout_enabled_ &&
           workout_mode_ == distance_elevation_Request_WorkoutMode_OUTDOOR_PEDESTRIAN;
  }
  void ReportDistance(int64_t t_ns, bool reset);
  void ReportStepLength(int64_t t_ns);
  void ResetWorkout();
  void StopWorkout();

  float always_on_m_ = 0.0f;
  float workout_m_ = 0.0f;
  bool workout_enabled_ = false;
  uint8_t workout_mode_ = 0;
  speed::Speed speed_;
  step_length::StepLength step_length_;
  interface::GnssAdjuster adjuster_;
  StepFrequencySmoother smoother_;
  StepCalibrationTable table_;
  StepLengthCalibrator calibrator_{&table_};
  StepDistance step_distance_{&table_};
  StepDistanceLimiter limiter_;
  GnssDistance gnss_distance_;
  DistanceListener* listener_ = nullptr;
};

}  // namespace trevant
}  // namespace morvel::sensors::distance
