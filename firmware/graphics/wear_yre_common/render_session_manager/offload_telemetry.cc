// Keeps one statistics record per session id in a fixed-capacity vector and folds incoming
// telemetry into it. Creation and selection add records; destruction only marks them inactive, so
// their numbers stay readable and their slots stay taken. Selection also decides which records own
// histograms, and duration messages count only where a histogram block exists. Messages for an id
// without a record are logged and dropped.
#define PW_LOG_MODULE_NAME "RSM_Telemetry"

#include "display_offload/render_session_manager/offload_telemetry.h"

#include <algorithm>

#include "pw_log/log.h"

namespace display_offload::render_session_manager {
namespace {

// Histogram and bucket width per duration type 1-4.
constexpr int kHistogramOfType[4] = {1, 3, 0, 2};
// Both tables are indexed by type - 1, widths in microseconds: type 3 goes to histogram 0 with
// 2000 us buckets, type 4 to histogram 2 with 1000 us buckets.
constexpr int64_t kWidthOfType[4] = {2000, 1000, 2000, 1000};

}  // namespace

// Zeroes the numbers but keeps the histogram allocation, the id and both flags; the caller sets
// the flags itself.
void SessionStatsData::reset() {
  latest = 0;
  std::fill(std::begin(peak), std::end(peak), 0);
  std::fill(std::begin(current), std::end(current), 0);
  std::fill(std::begin(second_peak), std::end(second_peak), 0);
  if (histograms != nullptr) *histograms = SessionHistograms{};
}

const SessionStatsData* OffloadTelemetryCollector::find(int32_t id) const {
  for (const SessionStatsData& record : sessions_) {
    if (record.session_id == id) return &record;
  }
  return nullptr;
}

SessionStatsData* OffloadTelemetryCollector::findMutable(int32_t id) {
  return const_cast<SessionStatsData*>(find(id));
}

Owned<SessionHistograms> OffloadTelemetryCollector::newHistograms() {
  return New<SessionHistograms>(allocator_);
}

void OffloadTelemetryCollector::onSessionCreated(int32_t id) {
  // A reused id takes over its old record, so it needs no new slot and starts from zero. It loses
  // its selection until the next onSelectionChanged, though a histogram block it already owns
  // stays and keeps counting.
  if (SessionStatsData* record = findMutable(id); record != nullptr) {
    record->reset();
    record->active = true;
    record->selected = false;
    return;
  }
  if (sessions_.full()) {
    PW_LOG_WARN(
        "Cannot collect telemetry for session %d: Maximum total number of telemetry sessions (%d) "
        "reached (System limit is %d). Skipping session.",
        static_cast<int>(id), static_cast<int>(kMaxSessions), static_cast<int>(kMaxSessions));
    return;
  }
  sessions_.emplace_back();
  sessions_.back().session_id = id;
  sessions_.back().active = true;
}

void OffloadTelemetryCollector::onSessionDestroyed(int32_t id) {
  if (SessionStatsData* record = findMutable(id); record != nullptr) record->active = false;
}

void OffloadTelemetryCollector::onSelectionChanged(pw::span<const int32_t> ids) {
  // Cleared first because the flag also marks ids already handled in the loop below: a repeated id
  // is skipped and does not use up a second histogram place.
  for (SessionStatsData& record : sessions_) record.selected = false;
  size_t with_histograms = 0;
  for (int32_t id : ids) {
    SessionStatsData* record = findMutable(id);
    if (record != nullptr && record->selected) continue;
    if (record != nullptr) {
      record->selected = true;
      record->active = true;
      // Histogram places go in list order. A session past the limit remains selected and still
      // collects its counters.
      if (with_histograms == kMaxHistogramSessions) {
        PW_LOG_WARN(
            "Cannot track histograms for selected session %d: Maximum number of selected sessions "
            "(%d) reached.",
            static_cast<int>(id), static_cast<int>(kMaxHistogramSessions));
        continue;
      }
      ++with_histograms;
      // An existing block is kept, so selecting the same session again does not lose its counts.
      if (record->histograms == nullptr) record->histograms = newHistograms();
      continue;
    }
    if (sessions_.full()) {
      PW_LOG_WARN(
          "Cannot collect telemetry for selected session %d: Maximum total number of telemetry "
          "sessions (%d) reached. Skipping session.",
          static_cast<int>(id), static_cast<int>(kMaxSessions));
      continue;
    }
    sessions_.emplace_back();
    SessionStatsData& added = sessions_.back();
    added.session_id = id;
    added.selected = true;
    added.active = true;
    if (with_histograms < kMaxHistogramSessions) {
      ++with_histograms;
      added.histograms = newHistograms();
    } else {
      PW_LOG_WARN(
          "Cannot track histograms for newly enrolled selected session %d: Maximum number of "
          "selected sessions (%d) reached.",
          static_cast<int>(id), static_cast<int>(kMaxHistogramSessions));
    }
  }
  // Runs after the loop, when the flags are final; freeing earlier could discard the counts of a
  // session that is still selected.
  for (SessionStatsData& record : sessions_) {
    if (!record.selected) record.histograms.reset();
  }
}

void OffloadTelemetryCollector::onOffloadSessionTelemetry(int32_t id,
                                                          const TelemetryMessage& message) {
  SessionStatsData* record = findMutable(id);
  if (record == nullptr) {
    PW_LOG_WARN("Telemetry received for untracked session %d", static_cast<int>(id));
    return;
  }
  switch (message.type) {
    case 5:
      record->latest = message.values[0];
      return;
    case 6:
      for (int i = 0; i < 3; ++i) {
        // The first three values replace the current ones, the last three can only raise the
        // peaks: a stored peak of 40 stays 40 when 30 arrives.
        record->current[i] = message.values[i];
        record->peak[i] = std::max(record->peak[i], message.values[3 + i]);
      }
      return;
    case 7:
      for (int i = 0; i < 3; ++i) {
        record->second_peak[i] = std::max(record->second_peak[i], message.values[i]);
      }
      return;
    case 1:
    case 2:
    case 3:
    case 4:
      if (record->histograms != nullptr) {
        const int type = message.type - 1;
        updateSessionHistogram(record->histograms->histograms[kHistogramOfType[type]],
                               message.duration_us, kWidthOfType[type]);
      }
      return;
    default:
      return;
  }
}

// The bucket is (duration + width - 1000) / width. At width 1000, 3500 us lands in bucket 3. At
// width 2000 it lands in bucket 2, since bucket 0 covers only 0-999 us and bucket 1 covers
// 1000-2999 us.
void OffloadTelemetryCollector::updateSessionHistogram(
    std::array<int, SessionHistograms::kBuckets>& histogram, int64_t duration_us,
    int64_t bucket_width_us) {
  // A negative duration could give a negative bucket, which the cast to size_t would turn into an
  // index far outside the array.
  if (duration_us < 0) {
    PW_LOG_WARN("Received negative value: %lldus, expected non-negative.",
                static_cast<long long>(duration_us));
    return;
  }
  // Durations near the int64 limit saturate into the last bucket.
  const int64_t shifted =
      duration_us > INT64_MAX - bucket_width_us ? INT64_MAX : duration_us + bucket_width_us - 1000;
  const int64_t bucket = shifted / bucket_width_us;
  // The last bucket, 25, is open-ended: it takes everything from 25000 us at width 1000 and from
  // 49000 us at width 2000.
  ++histogram[static_cast<size_t>(std::min<int64_t>(bucket, SessionHistograms::kBuckets - 1))];
}

}  // namespace display_offload::render_session_manager
