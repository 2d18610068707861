/*
 * Keeps running statistics on log traffic as metrics registered in a group. A min/max/average
 * helper works on metrics owned by the trackers and borrows a count that it reads but does not
 * advance, so callers add the value first and increment the count afterwards. The stream tracker
 * extends the per-packet figures with totals gathered between flushes, and with disconnects and
 * wake-ups of the application processor.
 */
#include "vek/log/log_tracker.h"

namespace vek::log {

// Updates the average without storing samples: with an average of 10 over 2 values, adding 16
// gives (10 * 2 + 16) / 3 = 12.
void MinMaxAvgTracker::AddValue(uint32_t value) {
  if (value > max_.value()) max_.Set(value);
  // Not an else branch, because one value, such as the first, may set both extremes.
  if (value < min_.value()) min_.Set(value);
  // The number of values before this one. At 0 the old average drops out and the new value becomes
  // the average.
  const float n = static_cast<float>(count_.value());
  avg_.Set((avg_.value() * n + static_cast<float>(value)) / (n + 1.0f));
}

LogTracker::LogTracker(pw::metric::Group& group)
    : group_(group),
      log_count_("log_count", 0u, group),
      bytes_sent_("bytes_sent", 0u, group),
      packet_count_("packet_count", 0u, group),
      logs_per_packet_min_("logs_per_packet_min", kMinMetricStart, group),
      logs_per_packet_max_("logs_per_packet_max", 0u, group),
      logs_per_packet_avg_("logs_per_packet_avg", 0.0f, group),
      packet_size_min_("packet_size_min", kMinMetricStart, group),
      packet_size_max_("packet_size_max", 0u, group),
      packet_size_avg_("packet_size_avg", 0.0f, group),
      logs_per_packet_(logs_per_packet_min_, logs_per_packet_max_, logs_per_packet_avg_,
                       packet_count_),
      packet_size_(packet_size_min_, packet_size_max_, packet_size_avg_, packet_count_) {}

void LogTracker::TrackNewLogEntries(size_t entries, size_t bytes) {
  log_count_.Increment(static_cast<uint32_t>(entries));
  bytes_sent_.Increment(static_cast<uint32_t>(bytes));
  // Both helpers share packet_count_, so it may rise only after both have used it; raising it
  // earlier would weigh the old average once too often.
  logs_per_packet_.AddValue(static_cast<uint32_t>(entries));
  packet_size_.AddValue(static_cast<uint32_t>(bytes));
  packet_count_.Increment();
}

LogStreamTracker::LogStreamTracker(pw::metric::Group& group)
    : LogTracker(group),
      disconnect_count_("disconnect_count", 0u, group),
      flush_count_("flush_count", 0u, group),
      logs_per_flush_min_("logs_per_flush_min", kMinMetricStart, group),
      logs_per_flush_max_("logs_per_flush_max", 0u, group),
      logs_per_flush_avg_("logs_per_flush_avg", 0.0f, group),
      bytes_per_flush_min_("bytes_per_flush_min", kMinMetricStart, group),
      bytes_per_flush_max_("bytes_per_flush_max", 0u, group),
      bytes_per_flush_avg_("bytes_per_flush_avg", 0.0f, group),
      unread_bytes_ap_wake_up_count_("unread_bytes_ap_wake_up_count", 0u, group),
      unread_bytes_ap_wake_up_min_("unread_bytes_ap_wake_up_min", kMinMetricStart, group),
      unread_bytes_ap_wake_up_max_("unread_bytes_ap_wake_up_max", 0u, group),
      unread_bytes_ap_wake_up_avg_("unread_bytes_ap_wake_up_avg", 0.0f, group),
      logs_per_flush_(logs_per_flush_min_, logs_per_flush_max_, logs_per_flush_avg_, flush_count_),
      bytes_per_flush_(bytes_per_flush_min_, bytes_per_flush_max_, bytes_per_flush_avg_,
                       flush_count_),
      unread_bytes_ap_wake_up_(unread_bytes_ap_wake_up_min_, unread_bytes_ap_wake_up_max_,
                               unread_bytes_ap_wake_up_avg_, unread_bytes_ap_wake_up_count_) {}

void LogStreamTracker::TrackNewLogEntries(size_t entries, size_t bytes) {
  LogTracker::TrackNewLogEntries(entries, bytes);
  // Running sums since the last flush: packets of 5 and 3 entries count as one flush of 8.
  flush_entries_ += static_cast<uint32_t>(entries);
  flush_bytes_ += static_cast<uint32_t>(bytes);
}

// Closes the current flush: records its sums, counts it, then clears them for the next. A flush
// without any logs records 0 and so pulls the minimums down to 0.
void LogStreamTracker::StopFlushTracking() {
  logs_per_flush_.AddValue(flush_entries_);
  bytes_per_flush_.AddValue(flush_bytes_);
  flush_count_.Increment();
  flush_entries_ = 0;
  flush_bytes_ = 0;
}

void LogStreamTracker::TrackDataLinkDisconnect(uint32_t count) {
  disconnect_count_.Increment(count);
}

void LogStreamTracker::TrackFlushRequestedAllLogsRead() { ++flush_requests_all_read_; }

void LogStreamTracker::TrackApWakeUp(uint32_t unread_bytes) {
  // Recorded before the count rises, as the average needs the number of earlier wake-ups.
  unread_bytes_ap_wake_up_.AddValue(unread_bytes);
  unread_bytes_ap_wake_up_count_.Increment();
}

}  // namespace vek::log
