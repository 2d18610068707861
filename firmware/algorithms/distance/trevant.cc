// Turns step events and GNSS fixes into distances, a speed and an average step length for one
// listener. A step passes through the smoother to get a cadence, through StepDistance to get a
// length, and in a workout through the limiter before it joins the workout distance. A fix is
// smoothed first; it then feeds the calibrator and limiter in outdoor pedestrian workouts, or adds
// straight to the workout distance in non-pedestrian ones. The calibrator writes the table that
// StepDistance reads, so what is learned affects later steps at once. OnWorkoutUpdate selects the
// path and clears the per-workout state.
#define PW_LOG_MODULE_NAME "Distance"

#include "morvel/sensors/distance/trevant.h"

#include <algorithm>
#include <cmath>

#include "algorithms/common/latlngutils.h"
#include "pw_log/log.h"

namespace morvel::sensors::distance {
namespace {

// A longer pause between two steps starts the cadence window afresh.
constexpr int64_t kSmootherGapNs = 2'500'000'000;
// Age of the last fix beyond which the limiter drops its reference.
constexpr int64_t kLimiterGapNs = 10'000'000'000;
constexpr int64_t kResetLogIntervalNs = 10'000'000'000;
constexpr float kDegToRad = 0.017453292f;
// Lower than the 20 m/s of GnssDistance: a fix at 17 m/s can still add distance but ends a
// calibration window that already has a fix.
constexpr float kMaxCalibrationSpeedMps = 15.0f;

float Distance(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2) {
  return chre::nanoapps::common::latlngutils::CalculateDistanceM(lat1, lon1, lat2, lon2);
}

const char* ModeName(uint8_t mode) {
  // The raw mode byte is the index, so the order has to follow the values of the mode enum; 5 and
  // above give "unknown".
  static const char* const kNames[] = {"unspecified", "OUTDOOR_PEDESTRIAN",
                                       "OUTDOOR_NON_PEDESTRIAN", "TREADMILL", "SWIMMING"};
  return mode < 5 ? kNames[mode] : "unknown";
}

}  // namespace

// --- Step length ---------------------------------------------------------------

float step_length::StepLength::GetStepLengthM(int64_t t_ns) {
  // 0 means nothing to report yet, and ReportStepLength passes no zero on. The ring is not emptied
  // by a report, so at 2 steps a second successive means share some of their ten lengths.
  if (lengths_.count() < 10 || t_ns - last_report_ns_ < 3'000'000'000) return 0.0f;
  float sum = 0.0f;
  for (uint32_t i = 0; i < lengths_.count(); ++i) sum += lengths_.UnsafeGetValueAtIndex(i);
  ++reports_;
  if (reports_ % 10 == 0) PW_LOG_INFO("reported %u", static_cast<unsigned>(reports_));
  last_report_ns_ = t_ns;
  return sum / static_cast<float>(lengths_.count());
}

// --- Speed -----------------------------------------------------------------------

void speed::Speed::OnGnss(int64_t t_ns, float speed_mps) {
  // Only the first three fixes after a reset or a GNSS gap are held to the 15 m/s limit, and
  // refused fixes count among them. Three fixes at 20 m/s are dropped, and a fourth is taken.
  if (startup_ < 4) ++startup_;
  if (startup_ <= 3 && speed_mps >= 15.0f) {
    ++rejected_;
    PW_LOG_INFO("%.2f[m/s] speed above threshold (count %u)", static_cast<double>(speed_mps),
                static_cast<unsigned>(rejected_));
    return;
  }
  // Equal timestamps pass; only an older one is dropped, so last_gnss_ns_ never moves back.
  if (t_ns < last_gnss_ns_) {
    PW_LOG_INFO("Stale GNSS timestamp: %lld (latest %lld)", static_cast<long long>(t_ns),
                static_cast<long long>(last_gnss_ns_));
    return;
  }
  gnss_speeds_.PushBack(speed_mps);
  // The median of five hides up to two stray values: 1.3, 1.4, 9.0, 1.2, 1.3 gives 1.3. A speed of
  // nearly zero skips the median so that a stop shows at once.
  if (speed_mps > 0.01f && gnss_speeds_.count() == 5) {
    float sorted[5];
    gnss_speeds_.GetLatestTimeOrderedValues(5, sorted);
    std::sort(sorted, sorted + 5);
    gnss_speed_mps_ = sorted[2];
  } else {
    gnss_speed_mps_ = speed_mps;
  }
  last_gnss_ns_ = t_ns;
}

// Takes out the one interval whose speed lies furthest from the mean. Seven 1 s intervals, six of
// 1.3 m and one of 5 m, have a mean of 1.83 m/s; the 5 m interval goes, leaving 7.8 m in 6 s, or
// 1.3 m/s. On false both arguments are unchanged.
bool speed::Speed::RejectOutliers(int64_t* dt_ns, float* dw_m) const {
  const int64_t whole_s = *dt_ns / 1'000'000'000;
  // Also keeps the division below from a zero divisor when the span is under one second.
  if (whole_s <= 0) return false;
  const float mean = *dw_m / static_cast<float>(whole_s);
  float worst_deviation = -1.0f;
  int64_t worst_dt = 0;
  float worst_dw = 0.0f;
  for (uint32_t i = 1; i < times_.count(); ++i) {
    const int64_t dt = times_.UnsafeGetValueAtIndex(i) - times_.UnsafeGetValueAtIndex(i - 1);
    const float dw = distances_.UnsafeGetValueAtIndex(i) - distances_.UnsafeGetValueAtIndex(i - 1);
    // Two samples with the same time would divide by zero.
    if (dt <= 0) continue;
    const float deviation = std::fabs(dw / (static_cast<float>(dt) * 1e-9f) - mean);
    if (deviation > worst_deviation) {
      worst_deviation = deviation;
      worst_dt = dt;
      worst_dw = dw;
    }
  }
  const int64_t remaining_dt = *dt_ns - worst_dt;
  const float remaining_dw = *dw_m - worst_dw;
  // With no time left, or a negative distance, there is no usable speed, and the caller keeps its
  // previous one.
  if (remaining_dt <= 0 || remaining_dw < 0.0f) return false;
  *dt_ns = remaining_dt;
  *dw_m = remaining_dw;
  return true;
}

void speed::Speed::OnDistance(int64_t t_ns, float workout_m, bool reset) {
  // The largest value stands for no previous sample, so the first sample after a reset passes the
  // spacing check below.
  int64_t dt = INT64_MAX;
  if (times_.count() > 0) {
    dt = t_ns - times_.UnsafeGetValueAtIndex(times_.count() - 1);
    // Dropping the history keeps a pause from being averaged into the speed after it.
    if (reset || dt > 3'000'000'000) {
      times_ = {};
      distances_ = {};
      dt = INT64_MAX;
    }
  }
  // Samples closer than 0.5 s are skipped, but at most ten in a row; the next is stored whatever
  // its spacing, so very frequent reports cannot hold the history still.
  if (dt < 500'000'000 && skipped_ < 10) {
    ++skipped_;
    if (times_.count() <= 6) step_speed_mps_ = 0.0f;
    return;
  }
  times_.PushBack(t_ns);
  distances_.PushBack(workout_m);
  skipped_ = 0;
  // Speed stays 0 until there are seven samples, which takes 3 s at two steps a second.
  if (times_.count() <= 6) {
    step_speed_mps_ = 0.0f;
    return;
  }
  int64_t span = t_ns - times_.UnsafeGetValueAtIndex(0);
  float walked = workout_m - distances_.UnsafeGetValueAtIndex(0);
  if (span >= 1 && RejectOutliers(&span, &walked)) {
    step_speed_mps_ = walked / (static_cast<float>(span) / 1e9f);
  }
}

float speed::Speed::GetSpeedMps(int64_t t_ns, bool non_pedestrian) {
  if (!non_pedestrian) return step_speed_mps_;
  // GNSS speed holds for 3 s after its fix. Past that the result is 0, and clearing startup_ puts
  // the next three fixes under the 15 m/s check again.
  if (last_gnss_ns_ >= 0 && t_ns - last_gnss_ns_ <= 3'000'000'000) return gnss_speed_mps_;
  startup_ = 0;
  return 0.0f;
}

void speed::Speed::Reset() {
  // The count of refused fixes outlives a reset because DebugDump prints it.
  const uint32_t rejected = rejected_;
  *this = Speed();
  rejected_ = rejected;
}

// --- Position smoothing ------------------------------------------------------------

void interface::GnssAdjuster::Adjust(int64_t fix_time_ns, int32_t* latitude_e7,
                                     int32_t* longitude_e7) {
  // The first fix, or one after a longer gap, passes unchanged and becomes the only history, so
  // old positions cannot pull a new one back.
  if (latitudes_.count() == 0 || fix_time_ns - last_fix_ns_ > 2'200'000'000) {
    latitudes_ = {};
    longitudes_ = {};
    latitudes_.PushBack(*latitude_e7);
    longitudes_.PushBack(*longitude_e7);
    last_fix_ns_ = fix_time_ns;
    return;
  }
  // With one earlier point the result is midway between it and x. With two it is the mean of x and
  // a point half a step beyond p1, so part of the motion is predicted. At a steady spacing the
  // output trails by half of it, for example 2.5 m at 5 m per fix. The division truncates to whole
  // units.
  const auto adjust = [](const RingBuffer<int32_t, 2>& history, int32_t x) {
    const int32_t p1 = history.UnsafeGetValueAtIndex(history.count() - 1);
    if (history.count() == 1) return x + (p1 - x) / 2;
    const int32_t p0 = history.UnsafeGetValueAtIndex(0);
    return x + (2 * (p1 - x) + (p1 - p0)) / 4;
  };
  *latitude_e7 = adjust(latitudes_, *latitude_e7);
  *longitude_e7 = adjust(longitudes_, *longitude_e7);
  // The smoothed position is stored, so each output depends on the outputs before it.
  latitudes_.PushBack(*latitude_e7);
  longitudes_.PushBack(*longitude_e7);
  last_fix_ns_ = fix_time_ns;
  if (++adjusted_ % 120 == 0) PW_LOG_INFO("%u", static_cast<unsigned>(adjusted_));
}

namespace trevant {

// --- Cadence ---------------------------------------------------------------------

void StepFrequencySmoother::OnStep(int64_t t_ns) {
  if (steps_.count() > 0) {
    const int64_t delta = t_ns - steps_.UnsafeGetValueAtIndex(steps_.count() - 1);
    // A repeated or backward time also clears the window. The remaining times therefore strictly
    // increase, and the span in Compute is above zero.
    if (delta <= 0 || delta > kSmootherGapNs) {
      steps_ = {};
      PW_LOG_INFO("reset - time delta %llu[ns]", static_cast<unsigned long long>(delta));
    }
  }
  // Stored after the clearing, so the current step is the first of the new window and four more
  // are needed for a cadence.
  steps_.PushBack(t_ns);
}

float StepFrequencySmoother::Compute() const {
  if (steps_.count() < 5) return -1.0f;
  // Five steps enclose four intervals: steps at 0, 0.5, 1, 1.5 and 2 s give 4 / 2 = 2 Hz.
  const int64_t span = steps_.UnsafeGetValueAtIndex(4) - steps_.UnsafeGetValueAtIndex(0);
  return 4.0f / (static_cast<float>(span) / 1e9f);
}

// --- Tables ------------------------------------------------------------------------

float StepBaselineTable::GetStepLengthM(float f) {
  // The twelve table points lie 0.3 Hz apart from 0.8 to 4.1 Hz; outside that range the end value
  // holds.
  if (f <= 0.8f) return 0.57f;
  if (f >= 4.1000004f) return 1.321f;
  int i = static_cast<int>((f - 0.8f) / 0.3f);
  // Rounding just below 4.1 Hz could give 11, and t[i + 1] would then read past the table.
  i = std::min(i, 10);
  const float x = 0.8f + 0.3f * static_cast<float>(i);
  const float* t = kStepFrequencyHzToStepLengthM;
  // For 2.15 Hz, i is 4 and x is 2.0, so the length is 0.726 + 0.5 * 0.085 = 0.7685 m.
  return t[i] + (f - x) / 0.3f * (t[i + 1] - t[i]);
}

uint32_t StepCalibrationTable::BucketIndex(float f) {
  // Cadences outside 0.3 to 3.9 Hz share the end buckets. Inside, 2.0 Hz gives 1.7 / 0.2 = 8.5 and
  // so bucket 8, whose centre is 2.0 Hz.
  if (f <= kMinStepFrequencyHz) return 0;
  if (f >= 3.9f) return kBuckets - 1;
  const int i = static_cast<int>((f - kMinStepFrequencyHz) / kBucketSizeHz);
  return static_cast<uint32_t>(std::clamp(i, 0, static_cast<int>(kBuckets) - 1));
}

float StepCalibrationTable::GetStepLengthM(float f) const {
  const Bucket& b = buckets_[BucketIndex(f)];
  // Callers read 0 as nothing learned for this cadence.
  if (b.lengths.count() == 0) return 0.0f;
  float sum = 0.0f;
  for (uint32_t i = 0; i < b.lengths.count(); ++i) sum += b.lengths.UnsafeGetValueAtIndex(i);
  return sum / static_cast<float>(b.lengths.count());
}

void StepCalibrationTable::Add(float f, int64_t time_ns, float length_m) {
  Bucket& b = buckets_[BucketIndex(f)];
  // Both rings are pushed together so that an index means the same entry in each; Pull relies on
  // that. A fifth entry replaces the oldest.
  b.times.PushBack(time_ns);
  b.lengths.PushBack(length_m);
}

uint32_t StepCalibrationTable::entries() const {
  uint32_t n = 0;
  for (const Bucket& b : buckets_) n += b.lengths.count();
  return n;
}

void StepCalibrationTable::Pull(distance_elevation_CalibrationModel* model) const {
  *model = distance_elevation_CalibrationModel_init_zero;
  // The has_ flags make these optional fields count as present, and Push refuses a model that
  // lacks one of the four.
  model->has_min_freq_hz = true;
  model->min_freq_hz = kMinStepFrequencyHz;
  model->has_bucket_size_hz = true;
  model->bucket_size_hz = kBucketSizeHz;
  model->has_num_buckets = true;
  model->num_buckets = kBuckets;
  model->has_entries_per_bucket = true;
  model->entries_per_bucket = kEntriesPerBucket;
  model->buckets_count = kBuckets;
  for (uint32_t i = 0; i < kBuckets; ++i) {
    auto& out = model->buckets[i];
    out.entries_count = static_cast<pb_size_t>(buckets_[i].lengths.count());
    for (uint32_t e = 0; e < out.entries_count; ++e) {
      out.entries[e].has_timestamp = true;
      out.entries[e].timestamp = static_cast<uint64_t>(buckets_[i].times.UnsafeGetValueAtIndex(e));
      out.entries[e].has_step_length_m = true;
      out.entries[e].step_length_m = buckets_[i].lengths.UnsafeGetValueAtIndex(e);
    }
  }
}

// The layout is checked in full before the first bucket is touched, so a refused model leaves the
// table as it was.
bool StepCalibrationTable::Push(const distance_elevation_CalibrationModel& m) {
  if (!m.has_num_buckets || m.num_buckets != kBuckets) {
    PW_LOG_WARN("discard | # buckets %u != %u", static_cast<unsigned>(m.num_buckets),
                static_cast<unsigned>(kBuckets));
    return false;
  }
  // Exact float comparison works because Pull writes this very constant.
  if (!m.has_min_freq_hz || m.min_freq_hz != kMinStepFrequencyHz) {
    PW_LOG_WARN("discard | min step frequency Hz %.2f != %.2f", static_cast<double>(m.min_freq_hz),
                static_cast<double>(kMinStepFrequencyHz));
    return false;
  }
  if (!m.has_bucket_size_hz || m.bucket_size_hz != kBucketSizeHz) {
    PW_LOG_WARN("discard | bucket size Hz %.2f != %.2f", static_cast<double>(m.bucket_size_hz),
                static_cast<double>(kBucketSizeHz));
    return false;
  }
  if (!m.has_entries_per_bucket || m.entries_per_bucket != kEntriesPerBucket) {
    PW_LOG_WARN("discard | # entries per bucket %u != %u",
                static_cast<unsigned>(m.entries_per_bucket),
                static_cast<unsigned>(kEntriesPerBucket));
    return false;
  }
  for (uint32_t i = 0; i < kBuckets; ++i) {
    // Buckets are cleared even when the model carries none for them, so a push replaces the table
    // and does not merge into it.
    buckets_[i] = Bucket();
    if (i >= m.buckets_count) continue;
    const auto& in = m.buckets[i];
    for (uint32_t e = 0; e < in.entries_count && e < kEntriesPerBucket; ++e) {
      // An entry without a timestamp is left out of both rings, which keeps them the same length.
      if (!in.entries[e].has_timestamp) continue;
      buckets_[i].times.PushBack(static_cast<int64_t>(in.entries[e].timestamp));
      buckets_[i].lengths.PushBack(in.entries[e].step_length_m);
    }
  }
  return true;
}

// --- Step distance -------------------------------------------------------------------

float StepDistance::CalculateCalibratedStepLengthM(float f) const {
  if (table_ == nullptr) return 0.0f;
  const float own = table_->GetStepLengthM(f);
  // What was learned at this cadence comes before anything the neighbours suggest.
  if (own != 0.0f) return own;
  // At the ends of the range a neighbour maps to the same empty bucket and so counts as empty.
  const float lo_f = f - StepCalibrationTable::kBucketSizeHz;
  const float hi_f = f + StepCalibrationTable::kBucketSizeHz;
  const float lo = table_->GetStepLengthM(lo_f);
  const float hi = table_->GetStepLengthM(hi_f);
  const float lo_centre =
      StepCalibrationTable::BucketCentre(StepCalibrationTable::BucketIndex(lo_f));
  const float hi_centre =
      StepCalibrationTable::BucketCentre(StepCalibrationTable::BucketIndex(hi_f));
  if (lo == 0.0f && hi == 0.0f) return 0.0f;
  // One learned neighbour shifts the baseline by its own difference from it. At 2.0 Hz with 0.80 m
  // learned around 2.2 Hz: 0.726 + 0.80 - 0.7827 = 0.743 m.
  if (lo == 0.0f) {
    return StepBaselineTable::GetStepLengthM(f) + hi - StepBaselineTable::GetStepLengthM(hi_centre);
  }
  if (hi == 0.0f) {
    return StepBaselineTable::GetStepLengthM(f) + lo - StepBaselineTable::GetStepLengthM(lo_centre);
  }
  return (lo + hi) / 2.0f;
}

float StepDistance::OnStep(int64_t t_ns, float f) {
  // Compute returns this exact constant for no cadence, so == is reliable here. These steps return
  // early and stay out of the average step length.
  if (f == -1.0f) {
    if (step_callback_.is_set()) step_callback_(t_ns, 0, -1.0f, kDefaultStepLengthM);
    ++default_steps_;
    return kDefaultStepLengthM;
  }
  float length = CalculateCalibratedStepLengthM(f);
  int32_t source = 2;
  // 0 from the calibrated lookup means neither this bucket nor a neighbour has entries.
  if (length == 0.0f) {
    length = StepBaselineTable::GetStepLengthM(f);
    source = 1;
    ++baseline_steps_;
  } else {
    ++calibrated_steps_;
  }
  if (step_callback_.is_set()) step_callback_(t_ns, source, f, length);
  if (default_steps_ + baseline_steps_ + calibrated_steps_ >= 30) {
    PW_LOG_INFO("%u cal, %u base, %u default", static_cast<unsigned>(calibrated_steps_),
                static_cast<unsigned>(baseline_steps_), static_cast<unsigned>(default_steps_));
    default_steps_ = baseline_steps_ = calibrated_steps_ = 0;
  }
  // Attached only during outdoor pedestrian workouts; otherwise the pointer is null.
  if (step_length_ != nullptr) step_length_->Add(length);
  return length;
}

// --- GNSS distance -----------------------------------------------------------------

float GnssDistance::OnGnss(int64_t, int32_t latitude_e7, int32_t longitude_e7, float speed_mps,
                           float accuracy_m) {
  // At most ten poor fixes in a row are refused and the eleventh is used, so long spells of poor
  // reception still add distance. A refused fix does not move the last position, so the next
  // accepted one spans the gap.
  if (accuracy_m > kMaxAccuracyM && consecutive_accuracy_ < 10) {
    ++consecutive_accuracy_;
    ++accuracy_rejections_;
    PW_LOG_INFO("%.2f[m] acc above threshold %hhu|%u", static_cast<double>(accuracy_m),
                consecutive_accuracy_, static_cast<unsigned>(accuracy_rejections_));
    return 0.0f;
  }
  consecutive_accuracy_ = 0;
  // The same scheme with a shorter limit: after two fast fixes in a row the third is accepted.
  if (speed_mps > kMaxSpeedMps && consecutive_speed_ < 2) {
    ++consecutive_speed_;
    ++speed_rejections_;
    PW_LOG_INFO("%.2f[mps] speed above threshold %hhu|%u", static_cast<double>(speed_mps),
                consecutive_speed_, static_cast<unsigned>(speed_rejections_));
    return 0.0f;
  }
  consecutive_speed_ = 0;
  // Both coordinates at zero mean no position yet, as after Reset; this fix only sets the start.
  if (last_latitude_e7_ == 0 && last_longitude_e7_ == 0) {
    last_latitude_e7_ = latitude_e7;
    last_longitude_e7_ = longitude_e7;
    return 0.0f;
  }
  const float d = Distance(last_latitude_e7_, last_longitude_e7_, latitude_e7, longitude_e7);
  // The last position stays put on a short move, so slow walking adds up: at 0.4 m per fix the
  // third returns 1.2 m. Jitter of less than 1 m while standing adds nothing.
  if (d < 1.0f) {
    if (++short_distances_ % 10 == 0) {
      PW_LOG_INFO("distance short %u", static_cast<unsigned>(short_distances_));
    }
    return 0.0f;
  }
  last_latitude_e7_ = latitude_e7;
  last_longitude_e7_ = longitude_e7;
  return d;
}

void GnssDistance::Reset() {
  // The totals of refused and short fixes are kept, since DebugDump prints them.
  last_latitude_e7_ = last_longitude_e7_ = 0;
  consecutive_accuracy_ = consecutive_speed_ = 0;
}

// --- Limiter -----------------------------------------------------------------------

bool StepDistanceLimiter::OnGnss(float workout_m, int64_t t_ns, int32_t latitude_e7,
                                 int32_t longitude_e7, float speed_mps, float accuracy_m) {
  // Compared before last_gnss_ns_ is updated below, or the gap would always be zero. After the
  // reset this fix is only a new starting point.
  if (last_gnss_ns_ != kNoTime && t_ns > last_gnss_ns_ + kLimiterGapNs) {
    PW_LOG_INFO("reset due to gnss time delta %llu[ns] above threshold",
                static_cast<unsigned long long>(t_ns - last_gnss_ns_));
    Reset();
  }
  last_gnss_ns_ = t_ns;
  const float d = gnss_.OnGnss(t_ns, latitude_e7, longitude_e7, speed_mps, accuracy_m);
  // The reference starts from the workout distance at the first measured move, then grows by GNSS
  // alone. With 100 m walked and moves of 3 and 2 m it becomes 103, then 105 m.
  if (d > 0.0f) gnss_total_m_ = (gnss_total_m_ == kNoReference ? workout_m : gnss_total_m_) + d;
  return d > 0.0f;
}

float StepDistanceLimiter::LimitDistanceDelta(int64_t t_ns, float workout_m, float delta_m) {
  // Without recent fixes the reference no longer grows and would shorten every step, so it is
  // dropped and the step counts in full.
  if (last_gnss_ns_ != kNoTime && t_ns > last_gnss_ns_ + kLimiterGapNs) {
    PW_LOG_INFO("reset due to distance delta time delta %llu[ns] above threshold",
                static_cast<unsigned long long>(t_ns - last_gnss_ns_));
    Reset();
    return delta_m;
  }
  if (gnss_total_m_ == kNoReference) return delta_m;
  // With a reference of 103 m, 102.5 + 0.74 m goes past it and the step adds 0.703 m. Shortening
  // by 5% slows the distance but does not stop it, so it keeps moving with each step.
  if (workout_m + delta_m < gnss_total_m_) return delta_m;
  if (++limited_ % 20 == 0) {
    PW_LOG_INFO("limited distance deltas #%u", static_cast<unsigned>(limited_));
  }
  return delta_m * 0.95f;
}

void StepDistanceLimiter::Reset() {
  gnss_total_m_ = kNoReference;
  last_gnss_ns_ = kNoTime;
  gnss_.Reset();
  PW_LOG_INFO("reset (limited %u)", static_cast<unsigned>(limited_));
}

// --- Calibrator ----------------------------------------------------------------------

StepLengthCalibrator::StepLengthCalibrator(StepCalibrationTable* table) : table_(table) {
  // Both moving windows work on this object's own arrays of ten, so the sizes given here have to
  // match them.
  MovingAngularMeanInitialize(&bearings_, bearing_storage_, 10);
  movingStatisticsInitialize(&cadences_, cadence_storage_, 10, 1);
}

void StepLengthCalibrator::SetConfig(const StepCalibrationConfig& c) {
  // Both bounds are exclusive: exactly 5 s or 60 s is refused and the earlier setting stays.
  if (c.has_time_window_min_ns && c.time_window_min_ns > 5'000'000'000 &&
      c.time_window_min_ns < 60'000'000'000) {
    time_window_min_ns_ = c.time_window_min_ns;
    PW_LOG_DEBUG("time window min: %llu", static_cast<unsigned long long>(time_window_min_ns_));
  }
  if (c.has_step_frequency_variance_max && c.step_frequency_variance_max > 0.001f &&
      c.step_frequency_variance_max < 0.2f) {
    step_frequency_variance_max_ = c.step_frequency_variance_max;
    PW_LOG_DEBUG("step frequency max: %.2f", static_cast<double>(step_frequency_variance_max_));
  }
  if (c.has_bearing_variance_max && c.bearing_variance_max > 0.001f &&
      c.bearing_variance_max < 0.2f) {
    bearing_variance_max_ = c.bearing_variance_max;
    PW_LOG_DEBUG("gnss bearing max: %.2f", static_cast<double>(bearing_variance_max_));
  }
}

void StepLengthCalibrator::ResetCalibrator(int64_t t_ns, const char* reason) {
  // A null reason makes the reset silent. Otherwise one log line per 10 s is allowed, shared by
  // all reasons.
  if (reason != nullptr &&
      (last_reset_log_ns_ == 0 || t_ns - last_reset_log_ns_ >= kResetLogIntervalNs)) {
    PW_LOG_DEBUG("%s", reason);
    last_reset_log_ns_ = t_ns;
  }
  // Only the current stretch is dropped. The moving cadence and bearing windows keep their values,
  // so steadiness is still judged on recent input; Reset clears those too.
  gnss_distance_m_ = 0.0f;
  gnss_.Reset();
  first_gnss_ns_ = last_gnss_ns_ = last_fix_ns_ = 0;
  steps_ = 0;
  first_step_ns_ = last_step_ns_ = 0;
}

void StepLengthCalibrator::Reset() {
  ResetCalibrator(0, nullptr);
  MovingAngularMeanReset(&bearings_);
  movingStatisticsReset(&cadences_);
}

void StepLengthCalibrator::OnStep(int64_t t_ns, float f) {
  // No cadence means fewer than five steps since a pause, so the stretch was interrupted.
  if (f == -1.0f) {
    ResetCalibrator(t_ns, "reset triggered due to invalid step freq.");
    return;
  }
  // The same range as the table's buckets, which keeps outliers from being learned in the end
  // buckets.
  if (f < 0.3f || f > 3.9f) {
    ResetCalibrator(t_ns, "reset triggered due to out-of-bound step freq");
    return;
  }
  movingStatisticsUpdate(&cadences_, f);
  // The variance is judged only on a full window of ten. The value that caused the reset stays in
  // it, so resets go on until the cadence settles.
  if (cadences_.valid && ringBufferGetNumElements(&cadences_.window) == 10 &&
      cadences_.variance > step_frequency_variance_max_) {
    ResetCalibrator(t_ns, "reset triggered due to high step freq variance");
    return;
  }
  // 0 marks a stretch without steps yet.
  if (first_step_ns_ == 0) first_step_ns_ = t_ns;
  last_step_ns_ = t_ns;
  ++steps_;
  TryCalibrate(t_ns);
}

void StepLengthCalibrator::OnGnss(int64_t t_ns, int64_t fix_time_ns, int32_t latitude_e7,
                                  int32_t longitude_e7, float speed_mps, float bearing_deg,
                                  float accuracy_m, uint8_t flags) {
  // Unlike GnssDistance, this refuses exactly 15 m too.
  if (accuracy_m >= GnssDistance::kMaxAccuracyM) {
    ResetCalibrator(t_ns, "reset triggered due to low accuracy");
    return;
  }
  if (gnss_flags::HasBearing(flags)) {
    MovingAngularMeanUpdate(&bearings_, bearing_deg * kDegToRad);
    // One minus the resultant length is near 0 for equal bearings and grows as they spread. Nine
    // bearings at 0 and one at 90 degrees give 1 - 0.906 = 0.094, above the default limit of 0.05,
    // so a turn ends the stretch.
    if (MovingAngularMeanCompute(&bearings_) &&
        1.0f - bearings_.resultant_length > bearing_variance_max_) {
      ResetCalibrator(t_ns, "reset triggered due to high bearing variance");
      return;
    }
  } else {
    // The stretch itself goes on; only the old bearings are forgotten, so they are not mixed with
    // those after a gap.
    MovingAngularMeanReset(&bearings_);
  }
  if (first_gnss_ns_ == 0) first_gnss_ns_ = t_ns;
  // Taken before last_gnss_ns_ is set, so the first fix of a stretch is not held to the speed
  // limit.
  const bool earlier_fix = last_gnss_ns_ != 0;
  const float d = gnss_.OnGnss(t_ns, latitude_e7, longitude_e7, speed_mps, accuracy_m);
  if (speed_mps > kMaxCalibrationSpeedMps && earlier_fix) {
    ResetCalibrator(t_ns, "reset triggered due to high speed");
    return;
  }
  last_gnss_ns_ = t_ns;
  last_fix_ns_ = fix_time_ns;
  gnss_distance_m_ += d;
  TryCalibrate(t_ns);
}

bool StepLengthCalibrator::IsPlausibleStepLength(float f, float length_m) {
  const float baseline = StepBaselineTable::GetStepLengthM(f);
  // At 2 Hz, with a baseline of 0.726 m, this accepts 0.436 to 1.343 m.
  return length_m >= 0.6f * baseline && length_m <= 1.85f * baseline;
}

// Called after both steps and fixes, since either can be the one that brings the second span up to
// the window. Once both are long enough, each outcome resets the calibrator, so no two stretches
// overlap.
void StepLengthCalibrator::TryCalibrate(int64_t t_ns) {
  const int64_t step_span = last_step_ns_ - first_step_ns_;
  const int64_t gnss_span = last_gnss_ns_ - first_gnss_ns_;
  const auto window = static_cast<int64_t>(time_window_min_ns_);
  if (first_step_ns_ == 0 || first_gnss_ns_ == 0 || step_span < window || gnss_span < window) {
    return;
  }
  // Scales the GNSS distance to the time the steps cover. For 53 steps over 26 s and 32.5 m over
  // 25 s of GNSS the factor is 1.04, the cadence 52 / 26 = 2 Hz and the length 33.8 / 52 = 0.65 m.
  const float factor = static_cast<float>(step_span) / static_cast<float>(gnss_span);
  if (factor < 0.9f || factor > 1.1f) {
    ResetCalibrator(t_ns, "reset triggered due to temporal diff");
    return;
  }
  // With fewer than two steps there is no interval, and steps_ - 1 would be zero below.
  if (table_ == nullptr || steps_ < 2) {
    ResetCalibrator(t_ns, nullptr);
    return;
  }
  const float f = static_cast<float>(steps_ - 1) / (static_cast<float>(step_span) / 1e9f);
  const float length = factor * gnss_distance_m_ / static_cast<float>(steps_ - 1);
  if (!IsPlausibleStepLength(f, length)) {
    PW_LOG_INFO("reject cal");
    ResetCalibrator(t_ns, nullptr);
    return;
  }
  // The entry carries the time of the last fix, not the event time t_ns.
  table_->Add(f, last_fix_ns_, length);
  // Must come before the reset, which clears gnss_distance_m_.
  if (callback_.is_set()) callback_(t_ns, f, length, gnss_distance_m_, step_span, gnss_span);
  PW_LOG_INFO("add cal");
  ResetCalibrator(t_ns, nullptr);
}

// --- The algorithm -----------------------------------------------------------------------

Trevant::Trevant(const StepCalibrationConfig& config) { calibrator_.SetConfig(config); }

bool Trevant::IsNonPedestrianWorkout() const {
  // Looks at the mode alone; callers pair it with workout_enabled_ where an active workout
  // matters.
  return workout_mode_ == distance_elevation_Request_WorkoutMode_OUTDOOR_NON_PEDESTRIAN ||
         workout_mode_ == distance_elevation_Request_WorkoutMode_SWIMMING;
}

void Trevant::OnStep(int64_t t_ns, float) {
  // In these workouts steps count towards neither distance.
  if (workout_enabled_ && IsNonPedestrianWorkout()) return;
  smoother_.OnStep(t_ns);
  const float f = smoother_.Compute();
  // Runs before the length lookup, so a calibration completed by this step already applies to it.
  if (OutdoorPedestrian()) calibrator_.OnStep(t_ns, f);
  const float d = step_distance_.OnStep(t_ns, f);
  // The always-on distance takes the full length; only the workout distance passes through the
  // limiter. In other pedestrian modes the limiter receives no fixes and returns the step
  // unchanged.
  always_on_m_ += d;
  if (workout_enabled_) workout_m_ += limiter_.LimitDistanceDelta(t_ns, workout_m_, d);
  ReportDistance(t_ns, false);
  if (OutdoorPedestrian()) ReportStepLength(t_ns);
}

void Trevant::OnStepTimeout(int64_t t_ns) {
  smoother_.Reset();
  if (workout_enabled_ && !IsNonPedestrianWorkout()) {
    calibrator_.Reset();
    step_length_.Reset();
    // The true argument clears the speed history, so the reported speed falls to 0 while the
    // distances stay.
    ReportDistance(t_ns, true);
  }
}

void Trevant::OnGnss(int64_t t_ns, int64_t fix_time_ns, int32_t latitude_e7, int32_t longitude_e7,
                     float speed_mps, float bearing_deg, float accuracy_m, uint8_t flags) {
  // Changes the local copies of the coordinates, so everything below works on smoothed positions.
  // The gap is measured in fix time, not event time.
  adjuster_.Adjust(fix_time_ns, &latitude_e7, &longitude_e7);
  speed_.OnGnss(t_ns, speed_mps);
  if (OutdoorPedestrian()) {
    calibrator_.OnGnss(t_ns, fix_time_ns, latitude_e7, longitude_e7, speed_mps, bearing_deg,
                       accuracy_m, flags);
    // The current workout distance goes along as the start value for a new reference.
    limiter_.OnGnss(workout_m_, t_ns, latitude_e7, longitude_e7, speed_mps, accuracy_m);
  } else if (workout_enabled_ && IsNonPedestrianWorkout()) {
    workout_m_ += gnss_distance_.OnGnss(t_ns, latitude_e7, longitude_e7, speed_mps, accuracy_m);
    ReportDistance(t_ns, false);
  }
}

float Trevant::OnWorkoutUpdate(uint8_t action, uint8_t mode) {
  if (action == kWorkoutActionResume || action == kWorkoutActionStart) {
    // Resume keeps the distance gathered so far. Any action other than resume or start ends the
    // workout.
    if (action == kWorkoutActionStart) workout_m_ = 0.0f;
    // Mode and flag must be set before ResetWorkout, which uses them to decide whether step
    // lengths are averaged.
    workout_mode_ = mode;
    workout_enabled_ = true;
    speed_.Reset();
    adjuster_.Reset();
    ResetWorkout();
  } else {
    StopWorkout();
    if (workout_enabled_) {
      PW_LOG_INFO("workout stop distance %.2f[m]", static_cast<double>(workout_m_));
    }
    workout_enabled_ = false;
    workout_mode_ = 0;
  }
  // After a stop this is still the final distance, as only a start clears it.
  return workout_m_;
}

void Trevant::ResetWorkout() {
  // The cadence smoother and always-on distance are left alone, since they carry on across
  // workouts.
  gnss_distance_.Reset();
  calibrator_.Reset();
  limiter_.Reset();
  step_length_.Reset();
  step_distance_.Attach(OutdoorPedestrian() ? &step_length_ : nullptr);
}

void Trevant::StopWorkout() { step_distance_.Attach(nullptr); }

void Trevant::ReportDistance(int64_t t_ns, bool reset) {
  if (listener_ == nullptr) return;
  const bool non_pedestrian = workout_enabled_ && IsNonPedestrianWorkout();
  // An absent distance is sent as kNoDistance: the always-on one in non-pedestrian workouts, the
  // workout one outside a workout.
  listener_->OnDistance(t_ns, non_pedestrian ? kNoDistance : always_on_m_,
                        workout_enabled_ ? workout_m_ : kNoDistance);
  if (workout_enabled_) {
    // The new distance goes in before the speed is read, so the report includes this event.
    speed_.OnDistance(t_ns, workout_m_, reset);
    listener_->OnSpeed(t_ns, speed_.GetSpeedMps(t_ns, non_pedestrian));
  }
}

void Trevant::ReportStepLength(int64_t t_ns) {
  if (listener_ == nullptr || !OutdoorPedestrian()) return;
  const float length = step_length_.GetStepLengthM(t_ns);
  // 0 means the average is not due or not yet full.
  if (length != 0.0f) listener_->OnStepLength(t_ns, length);
}

bool Trevant::PullCalibration(distance_elevation_CalibrationModel* model) {
  table_.Pull(model);
  LogCalibration();
  return true;
}

void Trevant::PushCalibration(const distance_elevation_CalibrationModel& model) {
  // A refused model changes nothing and logs only the reason given in Push.
  if (table_.Push(model)) LogCalibration();
}

void Trevant::LogCalibration() {
  PW_LOG_INFO("#entries %d, #buckets %u, #entriesPerBucket %u, minFreqHz %.2f, bucketSizeHz %.2f",
              static_cast<int>(table_.entries()),
              static_cast<unsigned>(StepCalibrationTable::kBuckets),
              static_cast<unsigned>(StepCalibrationTable::kEntriesPerBucket),
              static_cast<double>(StepCalibrationTable::kMinStepFrequencyHz),
              static_cast<double>(StepCalibrationTable::kBucketSizeHz));
}

void Trevant::DebugDump(DumpSink sink) {
  sink(
      "- Trevant start -\ndistance always-on %.2f[m], workout %.2f[m]\nworkout  enabled %s, mode "
      "%s\n- Trevant end -\n\n",
      static_cast<double>(always_on_m_), static_cast<double>(workout_m_),
      workout_enabled_ ? "true" : "false", ModeName(workout_mode_));
  // These counts cover the instance used in non-pedestrian workouts; the limiter and calibrator
  // each hold their own.
  sink(
      "- GnssDistance start -\naccuracy outliers %u, speed outliers %u, short distances %u\n- "
      "GnssDistance end -\n\n",
      static_cast<unsigned>(gnss_distance_.accuracy_rejections()),
      static_cast<unsigned>(gnss_distance_.speed_rejections()),
      static_cast<unsigned>(gnss_distance_.short_distances()));
  sink("- StepDistanceLimiter start -\nlimited distance deltas #%u\n",
       static_cast<unsigned>(limiter_.limited()));
  sink("- StepDistanceLimiter end -\n\n");
  sink("- Speed start -\ngnss speed outliers %u\n- Speed end -\n\n",
       static_cast<unsigned>(speed_.rejected()));
  sink("- StepLength start -\nreported %u\n- StepLength end -\n\n",
       static_cast<unsigned>(step_length_.reports()));
}

}  // namespace trevant
}  // namespace morvel::sensors::distance
