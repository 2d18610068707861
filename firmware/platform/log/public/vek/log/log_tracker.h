#pragma once

// Statistics of the log paths, as metrics of their group.

#include <cstddef>
#include <cstdint>

#include "pw_metric/metric.h"

namespace vek::log {

// Minimum, maximum and running average of a value, over metrics of a group;
// `count` counts the values (its owner increments it after AddValue).
class MinMaxAvgTracker {
 public:
  MinMaxAvgTracker(pw::metric::TypedMetric<uint32_t>& min, pw::metric::TypedMetric<uint32_t>& max,
                   pw::metric::TypedMetric<float>& avg, pw::metric::TypedMetric<uint32_t>& count)
      : min_(min), max_(max), avg_(avg), count_(count) {}

  void AddValue(uint32_t value);

 private:
  pw::metric::TypedMetric<uint32_t>& min_;
  pw::metric::TypedMetric<uint32_t>& max_;
  pw::metric::TypedMetric<float>& avg_;
  pw::metric::TypedMetric<uint32_t>& count_;
};

inline constexpr uint32_t kMinMetricStart = 0xFFFFFFFF;

class LogTracker {
 public:
  explicit LogTracker(pw::metric::Group& group);

  // One packet of `entries` entries and `bytes` bytes went out.
  void TrackNewLogEntries(size_t entries, size_t bytes);

  pw::metric::Group& group() { return group_; }

 protected:
  pw::metric::Group& group_;
  pw::metric::TypedMetric<uint32_t> log_count_;
  pw::metric::TypedMetric<uint32_t> bytes_sent_;
  pw::metric::TypedMetric<uint32_t> packet_count_;
  pw::metric::TypedMetric<uint32_t> logs_per_packet_min_;
  pw::metric::TypedMetric<uint32_t> logs_per_packet_max_;
  pw::metric::TypedMetric<float> logs_per_packet_avg_;
  pw::metric::TypedMetric<uint32_t> packet_size_min_;
  pw::metric::TypedMetric<uint32_t> packet_size_max_;
  pw::metric::TypedMetric<float> packet_size_avg_;
  MinMaxAvgTracker logs_per_packet_;
  MinMaxAvgTracker packet_size_;
};

// The log stream to the application processor: also per flush, per
// disconnect and per wake-up of the application processor.
class LogStreamTracker : public LogTracker {
 public:
  explicit LogStreamTracker(pw::metric::Group& group);

  void TrackNewLogEntries(size_t entries, size_t bytes);
  // Ends the current flush: records its entries and bytes and counts it.
  void StopFlushTracking();
  void TrackDataLinkDisconnect(uint32_t count = 1);
  void TrackFlushRequestedAllLogsRead();
  // The application processor was woken with `unread_bytes` waiting.
  void TrackApWakeUp(uint32_t unread_bytes);

  uint32_t flush_requests_all_read() const { return flush_requests_all_read_; }

 private:
  pw::metric::TypedMetric<uint32_t> disconnect_count_;
  pw::metric::TypedMetric<uint32_t> flush_count_;
  pw::metric::TypedMetric<uint32_t> logs_per_flush_min_;
  pw::metric::TypedMetric<uint32_t> logs_per_flush_max_;
  pw::metric::TypedMetric<float> logs_per_flush_avg_;
  pw::metric::TypedMetric<uint32_t> bytes_per_flush_min_;
  pw::metric::TypedMetric<uint32_t> bytes_per_flush_max_;
  pw::metric::TypedMetric<float> bytes_per_flush_avg_;
  pw::metric::TypedMetric<uint32_t> unread_bytes_ap_wake_up_count_;
  pw::metric::TypedMetric<uint32_t> unread_bytes_ap_wake_up_min_;
  pw::metric::TypedMetric<uint32_t> unread_bytes_ap_wake_up_max_;
  pw::metric::TypedMetric<float> unread_bytes_ap_wake_up_avg_;
  MinMaxAvgTracker logs_per_flush_;
  MinMaxAvgTracker bytes_per_flush_;
  MinMaxAvgTracker unread_bytes_ap_wake_up_;
  uint32_t flush_entries_ = 0;
  uint32_t flush_bytes_ = 0;
  uint32_t flush_requests_all_read_ = 0;
};

}  // namespace vek::log
