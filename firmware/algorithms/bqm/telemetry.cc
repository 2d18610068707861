/*
 * Counts what a session did and reports it through the platform's telemetry and the log. Counts
 * collect in one set of atoms until Flush hands them over and zeroes them. The debug logger has
 * two separate inputs: error events go into a bounded queue for a consumer, while metrics update
 * local counters and the atoms of the telemetry object it refers to. That object is shared, so
 * resetting the logger's metrics clears its atoms as well.
 */
#include "bqm/telemetry.h"

#include <cstring>

#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_log/log.h"

namespace tarvix::device::algorithms::bqm {
namespace {

constexpr uint64_t kOneSecondNs = 1'000'000'000ull;
// Half of the 60 seconds: a minute with 30 good seconds passes, one with 29 counts as poor.
constexpr uint32_t kGoodSecondsPerMinute = 30;

// The array's length is deduced, so a value cast from outside the enum gives the fallback text
// instead of reading past the table.
template <size_t N>
const char* Name(const char* const (&names)[N], size_t i, const char* unknown) {
  return i < N ? names[i] : unknown;
}

// Indexed by enumerator value, so the order here must follow the enum's; the two tables below work
// the same way.
constexpr const char* kSignalQualityNames[] = {
    "kGoodR2SignalQualitySeconds", "kBadR2SignalQualitySeconds", "kTotalMinutes",
    "kNumBadSignalQualityMinutesPoorR2", "kNumBadSignalQualityMinutesTxJump"};
constexpr const char* kInferenceNames[] = {
    "kInferenceCount", "kInferenceLatencyGreaterThan1sCount", "kInferenceLatencyGreaterThan3sCount",
    "kInferenceLatencyGreaterThan5sCount", "kAverageInferenceDurationNs"};
constexpr const char* kActiveNames[] = {"kBqmActiveDurationSeconds", "kSleepActiveDurationSeconds"};

// Enum can't be deduced from the arguments, so each caller names it; it selects the ToString
// overload that labels the rows.
template <typename Enum, size_t N>
void Print(const char* title, const std::array<int64_t, N>& values) {
  PW_LOG_INFO("%s", title);
  for (size_t i = 0; i < N; ++i) {
    PW_LOG_INFO("    %s: %lld", ToString(static_cast<Enum>(i)), static_cast<long long>(values[i]));
  }
}

}  // namespace

const char* ToString(BqmSignalQualityEventType type) {
  return Name(kSignalQualityNames, static_cast<size_t>(type), "kUnknownSignalQualityEventType");
}
const char* ToString(BqmInferenceDurationMetricType type) {
  return Name(kInferenceNames, static_cast<size_t>(type), "kUnknownInferenceDurationMetricType");
}
const char* ToString(BqmActiveDurationMetricType type) {
  return Name(kActiveNames, static_cast<size_t>(type), "kUnknownActiveDurationMetricType");
}

BqmTelemetry::BqmTelemetry()
    : flush_([](const BqmTelemetryAtoms& atoms) { return LogAtoms(atoms); }) {}

// The enum value is the array index; a value beyond the array is dropped, as in the three adders
// below.
void BqmTelemetry::AddErrorEvent(BqmErrorEventType type) {
  const size_t i = static_cast<size_t>(type);
  if (i < atoms_.error_events.size()) ++atoms_.error_events[i];
}
void BqmTelemetry::AddSignalQuality(BqmSignalQualityEventType type, int64_t n) {
  const size_t i = static_cast<size_t>(type);
  if (i < atoms_.signal_quality.size()) atoms_.signal_quality[i] += n;
}
void BqmTelemetry::AddInferenceDuration(BqmInferenceDurationMetricType type, int64_t n) {
  const size_t i = static_cast<size_t>(type);
  if (i < atoms_.inference_duration.size()) atoms_.inference_duration[i] += n;
}
void BqmTelemetry::AddActiveDuration(BqmActiveDurationMetricType type, int64_t n) {
  const size_t i = static_cast<size_t>(type);
  if (i < atoms_.active_duration.size()) atoms_.active_duration[i] += n;
}

// With no callback registered the counts are discarded without a warning.
void BqmTelemetry::Flush() {
  if (flush_ && !flush_(atoms_)) PW_LOG_WARN("Failed to flush BQM telemetry atoms.");
  Reset();
}

// Always reports success, so the warning in Flush can only come from another registered callback.
bool BqmTelemetry::LogAtoms(const BqmTelemetryAtoms& atoms) {
  using morvel::sensors::TelemetryWrapper;
  TelemetryWrapper::LogBqmAlgorithmErrorEvents(atoms.error_events);
  TelemetryWrapper::LogBqmSignalQuality(atoms.signal_quality);
  TelemetryWrapper::LogBqmInferenceDuration(atoms.inference_duration);
  TelemetryWrapper::LogBqmActiveDuration(atoms.active_duration[0], atoms.active_duration[1]);
  PW_LOG_INFO("Successfully logged BQM telemetry atoms.");
  return true;
}

void BqmTelemetry::PrintAtoms() const {
  PW_LOG_INFO("BQM Telemetry Atoms:");
  Print<BqmErrorEventType>("  BQM Error Events:", atoms_.error_events);
  Print<BqmSignalQualityEventType>("  BQM Signal Quality:", atoms_.signal_quality);
  Print<BqmInferenceDurationMetricType>("  BQM Inference Duration:", atoms_.inference_duration);
  Print<BqmActiveDurationMetricType>("  BQM Active Duration:", atoms_.active_duration);
}

// Packing avoids alignment padding: 200 events take 1800 bytes, where a struct padded to 16 bytes
// would take 3200. When the queue is full the oldest event gives way to the new one. The atoms are
// not touched here.
void DebugEventLogger::Log(uint64_t timestamp_ns, EventType type) {
  PackedEvent packed;
  std::memcpy(packed.bytes, &timestamp_ns, sizeof(timestamp_ns));
  packed.bytes[8] = static_cast<uint8_t>(type);
  events_.push_overwrite(packed);
}

// Index 0 is the oldest event, and i must be below queued(). Copying the bytes out avoids a
// misaligned 64-bit read.
DebugEvent DebugEventLogger::event(size_t i) const {
  DebugEvent event{};
  std::memcpy(&event.timestamp_ns, events_[i].bytes, sizeof(event.timestamp_ns));
  event.type = static_cast<EventType>(events_[i].bytes[8]);
  return event;
}

void DebugEventLogger::Log(const Metric& metric) {
  using Inference = BqmInferenceDurationMetricType;
  using Quality = BqmSignalQualityEventType;
  if (metric.kind == Metric::kInference) {
    const uint64_t d = metric.inference.duration_ns;
    ++metrics_.inferences;
    telemetry_.AddInferenceDuration(Inference::kInferenceCount, 1);
    // An inference of exactly one second counts as longer than one second.
    if (d > kOneSecondNs - 1) {
      ++metrics_.latency_over_1s;
      telemetry_.AddInferenceDuration(Inference::kInferenceLatencyGreaterThan1sCount, 1);
    }
    // The tiers are cumulative: an inference of 3.2 s counts in the 1 s and 3 s tiers but not in
    // the 5 s one.
    if (d > 3 * kOneSecondNs - 1) {
      ++metrics_.latency_over_3s;
      telemetry_.AddInferenceDuration(Inference::kInferenceLatencyGreaterThan3sCount, 1);
    }
    if (d > 5 * kOneSecondNs - 1) {
      ++metrics_.latency_over_5s;
      telemetry_.AddInferenceDuration(Inference::kInferenceLatencyGreaterThan5sCount, 1);
    }
    metrics_.total_inference_ns += d;
    return;
  }
  if (metric.kind != Metric::kSignalQuality) return;
  const float r2 = metric.signal_quality.r2[0];
  // Only the infrared-red pair decides. A value of 0.22 is marginal: it reaches no atom and does
  // not help the minute, so the good and bad atoms may add up to less than 60 per minute.
  if (r2 >= 0.25f) {
    ++metrics_.good_seconds;
    ++metrics_.minute_good_seconds;
    telemetry_.AddSignalQuality(Quality::kGoodR2SignalQualitySeconds, 1);
  } else if (r2 < 0.2f) {
    ++metrics_.bad_seconds;
    telemetry_.AddSignalQuality(Quality::kBadR2SignalQualitySeconds, 1);
  } else {
    ++metrics_.marginal_seconds;
  }
  metrics_.last_tx_jump = metric.signal_quality.tx_jump;
  // A minute is 60 metrics received, not clock time: the 60th, 120th and so on close one, and the
  // rest return here.
  if (++metrics_.signal_quality_metrics % 60 != 0) return;
  // Each minute gets at most one cause, poor R² first: 20 good seconds with a current jump counts
  // only as poor R². The jump flag tested is the one from the closing second.
  if (metrics_.minute_good_seconds < kGoodSecondsPerMinute) {
    ++metrics_.poor_r2_minutes;
    telemetry_.AddSignalQuality(Quality::kNumBadSignalQualityMinutesPoorR2, 1);
  } else if (metrics_.last_tx_jump) {
    ++metrics_.tx_jump_minutes;
    telemetry_.AddSignalQuality(Quality::kNumBadSignalQualityMinutesTxJump, 1);
  }
  telemetry_.AddSignalQuality(Quality::kTotalMinutes, 1);
  metrics_.minute_good_seconds = 0;
  metrics_.last_tx_jump = false;
}

// Events stay queued while the consumer runs and the size is read again on each pass, so the
// consumer must not log events back here. Without a consumer they are simply dropped.
void DebugEventLogger::FlushEvents() {
  for (size_t i = 0; i < events_.size(); ++i) {
    if (consumer_) consumer_(event(i));
  }
  events_.clear();
}

void DebugEventLogger::Reset() {
  events_.clear();
  ResetMetrics();
}

// This also zeroes atoms the logger never wrote, such as active durations, so flush the telemetry
// first if its counts are still wanted. The 60-second count starts over too.
void DebugEventLogger::ResetMetrics() {
  metrics_ = {};
  telemetry_.Reset();
}

}  // namespace tarvix::device::algorithms::bqm
