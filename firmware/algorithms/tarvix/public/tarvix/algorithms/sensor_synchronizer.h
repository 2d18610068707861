#pragma once

// SensorSynchronizer<A, NA, B, NB>: delivers the samples of two sensors to
// their callbacks in timestamp order (ordered mode), or each A sample with
// its nearest B sample (resample mode). Both sample types start with their
// u64 timestamp (ns). Each sensor's queue overwrites its oldest sample when
// full.
//
// AddSample reports, and never hides, what went wrong while the samples
// keep flowing: OUT_OF_RANGE for an interval outside the sensor's range,
// RESOURCE_EXHAUSTED when the queue overwrote a sample, DATA_LOSS when an
// invalid-data check (alternation, timestamp jump) fired on a delivered
// sample. Within one delivery round, after a status other than OK no further
// sample reaches a callback; the queues are still consumed.
//
// Single-threaded; nothing allocates.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "pw_assert/check.h"
#include "pw_containers/inline_queue.h"
#include "pw_function/function.h"
#include "pw_status/status.h"

namespace tarvix::common {

struct SamplingIntervalRange {
  uint64_t min_ns = 0;
  uint64_t max_ns = 0;
  bool Contains(uint64_t interval_ns) const {
    return min_ns <= interval_ns && interval_ns <= max_ns;
  }
};

struct SensorSynchronizerConfig {
  struct Sensor {
    bool interval_check_enabled = false;
    SamplingIntervalRange range;
    std::optional<SamplingIntervalRange> second_range;
  };
  bool resample_mode = false;
  uint64_t resample_tolerance_ns = 0;
  Sensor sensor_a;
  Sensor sensor_b;
  // Irregular intervals tolerated per window (both sensors).
  bool irregular_tolerance_enabled = false;
  uint64_t irregular_window_ns = 0;
  uint32_t max_irregular_per_window = 0;
  // Alternation of the two sensors.
  bool alternation_check_enabled = false;
  uint64_t alternation_max_gap_ns = 0;
  // Every N-th sample of each sensor compares the sensors' times (0: off).
  uint32_t jump_check_period = 0;
  uint64_t max_jump_ns = 0;
};

template <typename A, size_t kNa, typename B, size_t kNb>
class SensorSynchronizer {
  static_assert(std::is_trivially_copyable_v<A> && sizeof(A) >= sizeof(uint64_t));
  static_assert(std::is_trivially_copyable_v<B> && sizeof(B) >= sizeof(uint64_t));

 public:
  using CallbackA = pw::Function<void(const A&)>;
  using CallbackB = pw::Function<void(const B&)>;

  SensorSynchronizer(const SensorSynchronizerConfig& config, CallbackA sensor_a_callback,
                     CallbackB sensor_b_callback)
      : config_(config),
        sensor_a_callback_(std::move(sensor_a_callback)),
        sensor_b_callback_(std::move(sensor_b_callback)) {
    PW_CHECK(sensor_a_callback_ != nullptr);
    PW_CHECK(sensor_b_callback_ != nullptr);
  }

  pw::Status AddSample(const A& sample) {
    const bool in_range = CheckInterval(Time(sample), config_.sensor_a, a_);
    const bool overwrote = queue_a_.full();
    queue_a_.push_overwrite(sample);
    return Result(Deliver(), in_range, overwrote);
  }
  pw::Status AddSample(const B& sample) {
    const bool in_range = CheckInterval(Time(sample), config_.sensor_b, b_);
    const bool overwrote = queue_b_.full();
    queue_b_.push_overwrite(sample);
    return Result(Deliver(), in_range, overwrote);
  }

  void Reset() {
    queue_a_.clear();
    queue_b_.clear();
    a_ = {};
    b_ = {};
    window_start_.reset();
    window_count_ = 0;
    balance_.reset();
  }

  size_t queued_a() const { return queue_a_.size(); }
  size_t queued_b() const { return queue_b_.size(); }

 private:
  struct PerSensor {
    uint64_t previous_ns = 0;  // 0: none
    std::optional<uint64_t> last_alternation_ns;
    uint32_t jump_counter = 0;
    std::optional<uint64_t> snapshot_ns;
  };

  template <typename T>
  static uint64_t Time(const T& sample) {
    uint64_t t;
    std::memcpy(&t, &sample, sizeof(t));
    return t;
  }

  static pw::Status Result(pw::Status delivered, bool in_range, bool overwrote) {
    if (!delivered.ok()) return delivered;
    if (!in_range) return pw::Status::OutOfRange();
    if (overwrote) return pw::Status::ResourceExhausted();
    return pw::OkStatus();
  }

  // True when the interval passes; the sample's time becomes the previous.
  bool CheckInterval(uint64_t t, const SensorSynchronizerConfig::Sensor& config, PerSensor& s) {
    bool pass = true;
    if (config.interval_check_enabled && s.previous_ns != 0) {
      pass = IsSamplingIntervalInRange(t, s.previous_ns, config);
    }
    s.previous_ns = t;
    return pass;
  }

  bool IsSamplingIntervalInRange(uint64_t t, uint64_t previous,
                                 const SensorSynchronizerConfig::Sensor& config) {
    if (t < previous) return false;
    const uint64_t interval = t - previous;
    if (config.range.Contains(interval)) return true;
    if (!config_.irregular_tolerance_enabled) return false;
    if (config.second_range.has_value() && !config.second_range->Contains(interval)) return false;
    if (window_start_.has_value() && t - *window_start_ <= config_.irregular_window_ns) {
      ++window_count_;
    } else {
      window_start_ = t;
      window_count_ = 1;
    }
    return window_count_ <= config_.max_irregular_per_window;
  }

  pw::Status Deliver() {
    round_status_ = pw::OkStatus();
    if (config_.resample_mode) {
      ResampleAndProvideSampleInOrder();
    } else {
      ProvideSamplesInOrder();
    }
    return round_status_;
  }

  void ProvideSamplesInOrder() {
    while (!queue_a_.empty() && !queue_b_.empty()) {
      const uint64_t ta = Time(queue_a_.front());
      const uint64_t tb = Time(queue_b_.front());
      if (ta == tb) {
        Run(queue_a_.front());
        Run(queue_b_.front());
        queue_a_.pop();
        queue_b_.pop();
      } else if (ta < tb) {
        Run(queue_a_.front());
        queue_a_.pop();
      } else {
        Run(queue_b_.front());
        queue_b_.pop();
      }
    }
  }

  void ResampleAndProvideSampleInOrder() {
    const uint64_t tol = config_.resample_tolerance_ns;
    while (!queue_a_.empty() && !queue_b_.empty()) {
      const A a = queue_a_.front();
      const uint64_t ta = Time(a);
      while (!queue_b_.empty() && ta >= tol && Time(queue_b_.front()) < ta - tol) queue_b_.pop();
      if (queue_b_.empty()) return;
      if (Time(queue_b_.back()) < ta + tol) return;  // wait for more B samples
      std::optional<size_t> best;
      uint64_t best_distance = 0;
      for (size_t i = 0; i < queue_b_.size(); ++i) {
        const uint64_t tb = Time(queue_b_[i]);
        const uint64_t distance = tb >= ta ? tb - ta : ta - tb;
        if (distance <= tol && (!best.has_value() || distance <= best_distance)) {
          best = i;
          best_distance = distance;
        }
      }
      if (best.has_value() && Time(queue_b_[*best]) >= ta) {
        Run(a);
        Run(queue_b_[*best]);
      } else if (best.has_value()) {
        if (Run(queue_b_[*best])) Run(a);
      } else {
        Run(a);
      }
      queue_a_.pop();
    }
  }

  // Delivers one sample unless this round already failed; true when the
  // delivery returned OK.
  bool Run(const A& sample) { return RunOne(sample, true, sensor_a_callback_); }
  bool Run(const B& sample) { return RunOne(sample, false, sensor_b_callback_); }

  template <typename T, typename Callback>
  bool RunOne(const T& sample, bool is_a, Callback& callback) {
    if (!round_status_.ok()) return false;
    const bool invalid = IsInvalidDataDetected(Time(sample), is_a);
    callback(sample);
    if (invalid) round_status_ = pw::Status::DataLoss();
    return !invalid;
  }

  bool IsInvalidDataDetected(uint64_t t, bool is_a) {
    bool fired = false;
    PerSensor& self = is_a ? a_ : b_;
    PerSensor& other = is_a ? b_ : a_;
    if (config_.alternation_check_enabled) {
      if (balance_.has_value()) {
        *balance_ += is_a ? -1 : 1;
        if (*balance_ < -1 || *balance_ > 1) {
          fired = true;
          balance_.reset();
          a_.last_alternation_ns.reset();
          b_.last_alternation_ns.reset();
        }
      } else {
        if (other.last_alternation_ns.has_value()) {
          const uint64_t o = *other.last_alternation_ns;
          const uint64_t gap = t >= o ? t - o : o - t;
          balance_ = gap > config_.alternation_max_gap_ns ? (is_a ? -1 : 1) : 0;
        }
        self.last_alternation_ns = t;
      }
    }
    if (config_.jump_check_period > 0) {
      self.jump_counter = (self.jump_counter + 1) % config_.jump_check_period;
      if (self.jump_counter == 0) {
        if (self.snapshot_ns.has_value()) {
          fired = true;
          self.snapshot_ns.reset();
        } else {
          self.snapshot_ns = t;
          if (IsTimestampJumpDetected()) fired = true;
        }
      }
    }
    return fired;
  }

  bool IsTimestampJumpDetected() {
    if (!a_.snapshot_ns.has_value() || !b_.snapshot_ns.has_value()) return false;
    const uint64_t ta = *a_.snapshot_ns;
    const uint64_t tb = *b_.snapshot_ns;
    a_.snapshot_ns.reset();
    b_.snapshot_ns.reset();
    return (ta > tb ? ta - tb : tb - ta) >= config_.max_jump_ns;
  }

  SensorSynchronizerConfig config_;
  CallbackA sensor_a_callback_;
  CallbackB sensor_b_callback_;
  pw::InlineQueue<A, kNa> queue_a_;
  pw::InlineQueue<B, kNb> queue_b_;
  PerSensor a_;
  PerSensor b_;
  std::optional<uint64_t> window_start_;
  uint32_t window_count_ = 0;
  std::optional<int> balance_;
  pw::Status round_status_;
};

}  // namespace tarvix::common
