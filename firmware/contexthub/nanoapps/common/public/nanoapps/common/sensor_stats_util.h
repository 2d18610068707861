/*
 * Keeps running totals for a sensor and turns them into a Stats snapshot on request. Start clears
 * everything and sets the bound tables; after it, Enable and Disable bracket the enabled
 * stretches, OnEvent feeds latency and accuracy, and OnSample feeds the intervals and the
 * flat-line detector. Events and samples are separate inputs with their own last timestamps.
 * Totals stay in nanoseconds until GetStats converts them, and GetStats changes nothing, so it can
 * be called at any point between the others.
 */
#pragma once

// Delivery statistics of one sensor for debug dumps: histograms of the
// intervals between sample timestamps and of the latencies between event
// deliveries, accuracy counts, flat-line runs and enabled time. The bucket
// bounds are the owner's constant tables (ascending lower bounds); a value is
// counted in the highest bucket whose bound it reaches, none when below the
// first. Runs on the owning nanoapp's event thread; no heap.

#include <cstdint>
#include <limits>

namespace chre::common {

template <uint32_t kIntervalBuckets, uint32_t kLatencyBuckets>
class SensorStatsUtilT {
 public:
  static constexpr uint32_t kAccuracySlots = 6;  // accuracy 0..4, then "above 4"
  // All ones rather than 0, because 0 is a possible timestamp.
  static constexpr uint64_t kNoSample = ~uint64_t{0};
  // A flat-line minimum duration that switches detection off.
  static constexpr int64_t kFlatLineOff = std::numeric_limits<int64_t>::max();

  struct Stats {
    bool enabled;
    float duration_s;
    float enabled_duration_s;
    float time_since_last_event_s;
    uint32_t enable_count;
    uint32_t disable_count;
    uint32_t interval_counts[kIntervalBuckets];
    float interval_max_ms;
    float interval_min_ms;
    uint32_t latency_counts[kLatencyBuckets];
    float latency_max_ms;
    float latency_min_ms;
    uint32_t accuracy_counts[kAccuracySlots];
    uint32_t flat_line_count;
    float flat_line_max_duration_s;
  };

  // Starts the statistics at `now_ns` (the sensor counts as enabled once).
  void Start(uint64_t now_ns, const int64_t (&interval_bounds)[kIntervalBuckets],
             const int64_t (&latency_bounds)[kLatencyBuckets], float flat_line_tolerance,
             int64_t flat_line_min_duration_ns) {
    *this = SensorStatsUtilT();
    start_time_ = now_ns;
    enable_time_ = now_ns;
    enabled_ = true;
    enable_count_ = 1;
    // Only pointers to the caller's tables are kept, so both tables must stay valid until the next
    // Start or the end of this object.
    interval_bounds_ = interval_bounds;
    latency_bounds_ = latency_bounds;
    flat_line_tolerance_ = flat_line_tolerance;
    flat_line_min_duration_ = flat_line_min_duration_ns;
  }

  // Owner-side enable and disable after the start.
  void Enable(uint64_t now_ns) {
    // A repeated Enable must not move enable_time_ forward, or the time already run in the open
    // stretch would be lost from enabled_total_.
    if (enabled_) return;
    enabled_ = true;
    ++enable_count_;
    enable_time_ = now_ns;
  }
  void Disable(uint64_t now_ns) {
    if (!enabled_) return;
    enabled_ = false;
    ++disable_count_;
    // Closes the stretch. Started at 0 s, disabled at 3 s, enabled at 5 s and read at 9 s, the
    // sensor has 3 s here plus 4 s still open, so 7 s enabled.
    enabled_total_ += now_ns - enable_time_;
  }

  // One delivered sample event.
  void OnEvent(uint64_t now_ns, uint8_t accuracy) {
    // Latency runs from the later of the last event and the last enable, so a pause is not counted
    // as delay: last event at 3 s, enabled at 5 s, event at 5.2 s gives 200 ms, not 2.2 s.
    const uint64_t since = enable_time_ > last_event_time_ ? enable_time_ : last_event_time_;
    const int64_t latency = static_cast<int64_t>(now_ns - since);
    Count(latency, latency_bounds_, kLatencyBuckets, latency_counts_);
    if (latency > latency_max_) latency_max_ = latency;
    if (latency < latency_min_) latency_min_ = latency;
    // Accuracy 4 goes to slot 4; 5 and 255 both go to slot 5, which keeps the index inside the
    // array.
    ++accuracy_counts_[accuracy < kAccuracySlots - 1 ? accuracy : kAccuracySlots - 1];
    last_event_time_ = now_ns;
  }

  // One sample; ignored while disabled.
  void OnSample(uint64_t timestamp_ns, float value) {
    if (!enabled_) return;
    // The first sample only sets the baseline for the interval and the flat line, so five samples
    // give four intervals.
    if (last_sample_time_ == kNoSample) {
      last_sample_time_ = timestamp_ns;
      flat_reference_ = value;
      flat_start_ = timestamp_ns;
      return;
    }
    // The cast makes a step back in time negative: 100 after 105 gives -5 instead of a huge
    // unsigned number.
    const int64_t interval = static_cast<int64_t>(timestamp_ns - last_sample_time_);
    Count(interval, interval_bounds_, kIntervalBuckets, interval_counts_);
    if (interval > interval_max_) interval_max_ = interval;
    if (interval < interval_min_) interval_min_ = interval;
    last_sample_time_ = timestamp_ns;
    if (flat_line_min_duration_ != kFlatLineOff) FlatLineStep(timestamp_ns, value);
  }

  void GetStats(uint64_t now_ns, Stats* out) const {
    *out = Stats{};
    out->enabled = enabled_;
    out->duration_s = static_cast<float>(now_ns - start_time_) / 1e9f;
    // Adds the stretch that is still open, which enabled_total_ does not hold until Disable.
    const uint64_t enabled_ns = enabled_total_ + (enabled_ ? now_ns - enable_time_ : 0);
    out->enabled_duration_s = static_cast<float>(enabled_ns) / 1e9f;
    // The comparison keeps the unsigned subtraction from wrapping when now_ns is not past the last
    // event.
    out->time_since_last_event_s =
        last_event_time_ < now_ns ? static_cast<float>(now_ns - last_event_time_) / 1e9f : 0.0f;
    out->enable_count = enable_count_;
    out->disable_count = disable_count_;
    for (uint32_t i = 0; i < kIntervalBuckets; ++i) out->interval_counts[i] = interval_counts_[i];
    for (uint32_t i = 0; i < kLatencyBuckets; ++i) out->latency_counts[i] = latency_counts_[i];
    for (uint32_t i = 0; i < kAccuracySlots; ++i) out->accuracy_counts[i] = accuracy_counts_[i];
    out->interval_max_ms = MaxMs(interval_max_);
    out->interval_min_ms = MinMs(interval_min_);
    out->latency_max_ms = MaxMs(latency_max_);
    out->latency_min_ms = MinMs(latency_min_);
    out->flat_line_count = flat_line_count_;
    out->flat_line_max_duration_s = static_cast<float>(flat_line_max_duration_) / 1e9f;
  }

 private:
  // Each extreme starts at the opposite end of the range, so the first value replaces both. MaxMs
  // and MinMs report an untouched extreme as 0.
  static constexpr int64_t kInitialMax = std::numeric_limits<int64_t>::min();
  static constexpr int64_t kInitialMin = std::numeric_limits<int64_t>::max();

  // Searches from the top bucket down. With bounds 0, 10, 20, 50, 100 the value 30 fails 100 and
  // 50, reaches 20 and is counted in bucket 2. Before Start the bounds are null and nothing is
  // counted.
  static void Count(int64_t value, const int64_t* bounds, uint32_t buckets, uint32_t* counts) {
    if (bounds == nullptr) return;
    for (uint32_t i = buckets; i-- > 0;) {
      if (bounds[i] <= value) {
        ++counts[i];
        return;
      }
    }
  }
  static float MaxMs(int64_t v) { return v == kInitialMax ? 0.0f : static_cast<float>(v) / 1e6f; }
  static float MinMs(int64_t v) { return v == kInitialMin ? 0.0f : static_cast<float>(v) / 1e6f; }

  // Compares with the first sample of the run, not the previous one, so a slow drift also ends it.
  // Tolerance 0.5, minimum 2 s: 1.0, 1.2, 1.3, 1.1 at 0 to 3 s, then 5.0 at 4 s, records a 3 s run
  // and starts a new one at 5.0. A run is counted only when a sample breaks it.
  void FlatLineStep(uint64_t timestamp_ns, float value) {
    const float d = value - flat_reference_;
    // Both limits are exclusive, so a tolerance of 0 matches nothing. A NaN difference fails too
    // and ends the run.
    if (-flat_line_tolerance_ < d && d < flat_line_tolerance_) {
      flat_last_ = timestamp_ns;
      ++flat_samples_;
      return;
    }
    const int64_t duration = static_cast<int64_t>(flat_last_ - flat_start_);
    // flat_samples_ leaves out the reference sample, so a run needs at least three samples.
    // Testing it also keeps a flat_last_ left from an earlier run from being used.
    if (flat_samples_ >= 2 && duration > flat_line_min_duration_) {
      ++flat_line_count_;
      if (duration > flat_line_max_duration_) flat_line_max_duration_ = duration;
    }
    flat_samples_ = 0;
    flat_start_ = timestamp_ns;
    flat_reference_ = value;
  }

  uint64_t start_time_ = 0;
  const int64_t* interval_bounds_ = nullptr;
  const int64_t* latency_bounds_ = nullptr;
  bool enabled_ = false;
  uint32_t enable_count_ = 0;
  uint32_t disable_count_ = 0;
  uint64_t enable_time_ = 0;
  uint64_t enabled_total_ = 0;
  uint64_t last_event_time_ = 0;
  uint64_t last_sample_time_ = kNoSample;
  uint32_t interval_counts_[kIntervalBuckets] = {};
  int64_t interval_max_ = kInitialMax;
  int64_t interval_min_ = kInitialMin;
  uint32_t latency_counts_[kLatencyBuckets] = {};
  int64_t latency_max_ = kInitialMax;
  int64_t latency_min_ = kInitialMin;
  uint32_t accuracy_counts_[kAccuracySlots] = {};
  float flat_line_tolerance_ = 0.0f;
  int64_t flat_line_min_duration_ = kFlatLineOff;
  float flat_reference_ = 0.0f;
  uint64_t flat_start_ = 0;
  uint64_t flat_last_ = 0;
  uint32_t flat_samples_ = 0;
  uint32_t flat_line_count_ = 0;
  int64_t flat_line_max_duration_ = 0;
};

// The firmware's one instantiation: five interval and four latency buckets.
using SensorStatsUtil = SensorStatsUtilT<5, 4>;

}  // namespace chre::common
