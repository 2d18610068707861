// Checks accelerometer samples one at a time for faulty data, knocks and free falls, with small
// fixed-size state kept between calls. Most configured limits are cached in the detectors, so a
// new configuration reaches those only through OnConfigUpdated. The corruption detector combines a
// timestamp, a stuck-value and a straight-line check and reports the first that hits. The gesture
// and free-fall detectors need samples in time order, since their durations are unsigned
// differences.
#define PW_LOG_MODULE_NAME "CarCrash"

#include "carcrash/sensor_checks.h"

#include <cmath>

#include "carcrash/config.h"
#include "pw_log/log.h"

namespace carcrash {
namespace {

constexpr float kRegularityMinValue = 11.76f;  // 1.2 g
constexpr float kKnockThreshold = 120.0f;      // m/s2
constexpr uint64_t kGestureWindowNs = 1'200'000'000;

}  // namespace

// Uses closed forms for the sums of x and x*x, so only the sums with y need a loop. Points 1, 3, 5
// give sy = 9, sxy = 13, sx = 3, sxx = 5 and d = 6, hence slope 2, intercept 1 and an rmse of 0.
LinearFitResult LinearFit(const chre::ArrayQueue<float, 16>& points) {
  const size_t count = points.size();
  // A single point fixes no slope, and an empty queue would divide by zero in the rmse.
  if (count < 2) return {0, 0};
  const float n = static_cast<float>(count);
  float sy = 0, sxy = 0;
  for (size_t i = 0; i < count; ++i) {
    sy += points[i];
    sxy += static_cast<float>(i) * points[i];
  }
  const float sx = n * (n - 1) / 2;
  const float sxx = n * (n - 1) * (2 * n - 1) / 6;
  // Equals n*n*(n*n-1)/12, which is positive from two points on; 16 points give 5440.
  const float d = n * sxx - sx * sx;
  if (d == 0) return {0, 0};
  const float slope = (n * sxy - sx * sy) / d;
  const float intercept = (sxx * sy - sx * sxy) / d;
  float sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const float r = intercept + slope * static_cast<float>(i) - points[i];
    sum += r * r;
  }
  return {slope, std::sqrt(sum / n)};
}

TimestampErrorDetector::TimestampErrorDetector(uint64_t interval_ns) {
  OnConfigUpdated(interval_ns);
}

void TimestampErrorDetector::OnConfigUpdated(uint64_t interval_ns) {
  const auto& faults = GetConfig().sensor_fault_config;
  interval_ns_ = interval_ns;
  // The tolerance is a fraction of the interval: 20 ms with a tolerance of 0.5 allows gaps up to
  // 30 ms.
  max_gap_ns_ =
      static_cast<uint64_t>(static_cast<float>(interval_ns) * (1.0f + faults.timestamp_tolerance));
  error_limit_ = faults.timestamp_error_limit;
}

// One good interval clears the count, so only an unbroken run of bad ones adds up: after warm-up
// and with a limit of 5, the sixth in a row returns true. A last_ns_ of 0 means that there is no
// earlier sample to measure from.
bool TimestampErrorDetector::OnData(uint64_t time_ns) {
  if (last_ns_ != 0) {
    const uint64_t d = time_ns - last_ns_;
    // The difference wraps when time runs backwards, so the times themselves are compared too.
    // Gaps under 1 ms count as bad, which covers repeated timestamps.
    const bool good = time_ns > last_ns_ && d >= 1'000'000 && d <= max_gap_ns_;
    if (good) {
      warm_up_ = false;
      error_count_ = 0;
    } else if (warm_up_) {
      // Bad intervals right after a start are forgiven. The 101st ends the warm-up without being
      // counted itself; a good interval ends it at once.
      if (++warm_up_count_ >= kWarmUpSamples) warm_up_ = false;
    } else if (error_count_ < UINT16_MAX) {
      ++error_count_;
    }
  }
  last_ns_ = time_ns;
  return error_count_ > error_limit_;
}

void TimestampErrorDetector::Reset() {
  last_ns_ = 0;
  error_count_ = 0;
  warm_up_count_ = 0;
  warm_up_ = true;
}

AccelerometerCorruptionDetector::AccelerometerCorruptionDetector()
    : timestamps_(GetConfig().sensor_config.accel_interval_ns) {
  OnConfigUpdated();
}

void AccelerometerCorruptionDetector::OnConfigUpdated() {
  const auto& config = GetConfig();
  interval_ns_ = config.sensor_config.accel_interval_ns;
  if (interval_ns_ == 0) interval_ns_ = 1;  // a zero interval from the host divides nothing
  // Spreads 16 points over the window: 1600 ms at a 10 ms interval keeps every 10th sample. The
  // result is held between 1 and UINT16_MAX, because a plain cast to 16 bits would wrap.
  const uint64_t decimation =
      uint64_t{config.sensor_fault_config.regularity_window_ms} * 1'000'000 / (16 * interval_ns_);
  decimation_ = static_cast<uint16_t>(decimation == 0           ? 1
                                      : decimation > UINT16_MAX ? UINT16_MAX
                                                                : decimation);
  const uint64_t stuck =
      uint64_t{config.sensor_fault_config.stuck_value_ms} * 1'000'000 / interval_ns_;
  stuck_limit_ = static_cast<uint16_t>(stuck > UINT16_MAX ? UINT16_MAX : stuck);
  timestamps_.OnConfigUpdated(interval_ns_);
}

// The order matters: a sample reported by one check is not shown to the later ones, so their runs
// and points stand still meanwhile.
CorruptionType AccelerometerCorruptionDetector::OnData(uint64_t time_ns,
                                                       const ThreeAxisSample& sample) {
  if (timestamps_.OnData(time_ns)) return kCorruptionTimestamp;
  if (Stuck(sample)) return kCorruptionStuck;
  if (Regular(sample)) return kCorruptionRegular;
  return kCorruptionNone;
}

// Each axis counts exact repeats on its own, and one axis is enough for a fault. With 1000 ms at
// 10 ms the limit is 100, so the 101st repeat in a row is the first to report.
bool AccelerometerCorruptionDetector::Stuck(const ThreeAxisSample& sample) {
  const float now[3] = {sample.x, sample.y, sample.z};
  const float last[3] = {last_.x, last_.y, last_.z};
  bool fault = false;
  for (int axis = 0; axis < 3; ++axis) {
    if (now[axis] == last[axis]) {
      if (runs_[axis] < UINT16_MAX) ++runs_[axis];
    } else {
      runs_[axis] = 0;
    }
    if (runs_[axis] > stuck_limit_) fault = true;
  }
  last_ = sample;
  return fault;
}

bool AccelerometerCorruptionDetector::Regular(const ThreeAxisSample& sample) {
  if (++decimation_count_ < decimation_) return false;
  decimation_count_ = 0;
  const float values[3] = {sample.x, sample.y, sample.z};
  for (int axis = 0; axis < 3; ++axis) points_[axis].kick_push(values[axis]);
  // The three queues are filled together, so the size of one speaks for all. Once full, kick_push
  // drops the oldest point, and each kept sample gives a new fit.
  if (points_[0].size() < 16) return false;
  const float bound = GetConfig().sensor_fault_config.regularity_rmse;
  for (int axis = 0; axis < 3; ++axis) {
    const LinearFitResult fit = LinearFit(points_[axis]);
    const float magnitude = std::fabs(values[axis]);
    // values[axis] is the newest point of the fit. The level test keeps a watch at rest, whose
    // readings near 1 g also lie on a line, from counting as a fault.
    if (fit.rmse < bound && magnitude > bound && magnitude > kRegularityMinValue) return true;
  }
  return false;
}

void AccelerometerCorruptionDetector::Reset() {
  timestamps_.Reset();
  decimation_count_ = 0;
  last_ = {};
  for (auto& run : runs_) run = 0;
  for (auto& points : points_) points.clear();
}

// Works on crossings of the threshold only: a rise counts a knock, a fall below it completes one.
// With the first rise at 10.0 s and the third knock ending at 11.0 s, 1.0 s is within the window
// and the result is true.
bool HealthGestureDetector::Detect(uint64_t time_ns, float x) {
  const bool above = std::fabs(x) > kKnockThreshold;
  if (above == last_above_) return false;
  bool detected = false;
  if (above) {
    if (first_knock_ns_ == 0) first_knock_ns_ = time_ns;
    if (knocks_ < UINT8_MAX) ++knocks_;
  } else {
    detected = knocks_ >= 3 && first_knock_ns_ != 0 && time_ns - first_knock_ns_ < kGestureWindowNs;
  }
  last_above_ = above;
  // Ends the attempt once it is detected or too old. Clearing last_above_ lets a next sample that
  // is still above the threshold begin a new attempt.
  if (detected || (first_knock_ns_ != 0 && time_ns - first_knock_ns_ > kGestureWindowNs)) {
    first_knock_ns_ = 0;
    last_above_ = false;
    knocks_ = 0;
  }
  return detected;
}

void HealthGestureDetector::Reset() {
  first_knock_ns_ = 0;
  last_above_ = false;
  knocks_ = 0;
}

FreeFallDetector::FreeFallDetector() { OnConfigUpdated(); }

void FreeFallDetector::OnConfigUpdated() {
  const auto& detector = GetConfig().crash_detector_config;
  window_ms_ = detector.free_fall_window_ms;
  threshold_ = detector.free_fall_threshold;
  min_duration_ms_ = detector.min_free_fall_ms;
}

// Falls are queued in order of their end, so the search can stop at the first one still inside.
// With a 1000 ms window a fall that ended at 5000 ms stays through 6000 ms and goes at 6001 ms.
void FreeFallDetector::RemoveOutOfWindowFreeFalls(uint64_t time_ms) {
  const uint64_t now_ns = MsToNsSaturating(time_ms);
  while (!falls_.empty()) {
    const uint64_t end_ns = MsToNsSaturating(falls_.front().end_ms);
    const uint64_t window_ns = MsToNsSaturating(window_ms_);
    // Saturates instead of wrapping, since a wrapped limit would look long past and drop a recent
    // fall.
    const uint64_t limit = end_ns > UINT64_MAX - window_ns ? UINT64_MAX : end_ns + window_ns;
    if (limit >= now_ns) break;
    falls_.pop();
  }
}

void FreeFallDetector::EnqueueFreeFall(uint64_t end_ms, uint64_t duration_ms) {
  PW_LOG_DEBUG("enqueue free fall, end_time=%llu, duration=%llu",
               static_cast<unsigned long long>(end_ms),
               static_cast<unsigned long long>(duration_ms));
  falls_.kick_push(FreeFall{end_ms, duration_ms});
}

// A fall runs from its first to its last sample under the threshold. Samples under it at 100, 110
// and 120 ms and one over it at 130 ms give an end of 120 ms and a duration of 20 ms.
void FreeFallDetector::OnSample(uint64_t time_ms, float x, float y, float z) {
  RemoveOutOfWindowFreeFalls(time_ms);
  // Comparing squares saves a square root on every sample.
  if (x * x + y * y + z * z < threshold_ * threshold_) {
    if (!in_fall_) {
      in_fall_ = true;
      fall_start_ms_ = time_ms;
    }
    last_in_fall_ms_ = time_ms;
  } else if (in_fall_) {
    const uint64_t duration = last_in_fall_ms_ - fall_start_ms_;
    if (duration >= min_duration_ms_) EnqueueFreeFall(last_in_fall_ms_, duration);
    in_fall_ = false;
  }
}

// Also considers the fall still going on, whatever its length, as the minimum duration is applied
// only when a fall ends. On equal durations the earlier fall wins; with no falls the result is
// empty.
std::optional<FreeFall> FreeFallDetector::GetLongestFreeFallInWindow() const {
  std::optional<FreeFall> longest;
  for (size_t i = 0; i < falls_.size(); ++i) {
    if (!longest || falls_[i].duration_ms > longest->duration_ms) longest = falls_[i];
  }
  if (in_fall_) {
    const FreeFall current{last_in_fall_ms_, last_in_fall_ms_ - fall_start_ms_};
    if (!longest || current.duration_ms > longest->duration_ms) longest = current;
  }
  return longest;
}

}  // namespace carcrash
