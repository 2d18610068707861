// The session's counters: inference latencies, signal-quality seconds and
// minutes, the event history and the atoms' flush.

#include <gtest/gtest.h>

#include <vector>

#include "bqm/telemetry.h"
#include "pw_log/host_sink.h"

namespace tarvix::device::algorithms::bqm {
namespace {

using Inference = BqmInferenceDurationMetricType;
using Quality = BqmSignalQualityEventType;

// Only the duration is set here. The logger adds it to its total and compares it with the latency
// limits.
Metric InferenceOf(uint64_t ns) {
  Metric m;
  m.kind = Metric::kInference;
  m.inference.duration_ns = ns;
  return m;
}

Metric QualityOf(float r2, bool tx_jump = false) {
  Metric m;
  m.kind = Metric::kSignalQuality;
  // The good flag follows from the same R² that is passed along: 0.3 is good, while 0.22 and 0.1
  // are not. The value goes in as well, because the logger has to tell a marginal second from a
  // bad one.
  m.signal_quality = {0, r2 >= 0.25f, tx_jump, {r2, 1, 1}};
  return m;
}

TEST(BqmTelemetryTest, InferenceLatencyBuckets) {
  BqmTelemetry telemetry;
  DebugEventLogger logger(telemetry);
  // The latencies sit on the limits to show that these are inclusive and cumulative. Exactly 1 s
  // already counts as over 1 s, and 5 s counts in all three buckets, which gives 3, 2 and 1; one
  // nanosecond under 1 s counts only as an inference.
  for (uint64_t ns : {999'999'999ull, 1'000'000'000ull, 3'000'000'000ull, 5'000'000'000ull}) {
    logger.Log(InferenceOf(ns));
  }
  const auto& counts = telemetry.atoms().inference_duration;
  EXPECT_EQ(counts[static_cast<size_t>(Inference::kInferenceCount)], 4);
  EXPECT_EQ(counts[static_cast<size_t>(Inference::kInferenceLatencyGreaterThan1sCount)], 3);
  EXPECT_EQ(counts[static_cast<size_t>(Inference::kInferenceLatencyGreaterThan3sCount)], 2);
  EXPECT_EQ(counts[static_cast<size_t>(Inference::kInferenceLatencyGreaterThan5sCount)], 1);
  EXPECT_EQ(logger.metrics().total_inference_ns, 9'999'999'999ull);
}

TEST(BqmTelemetryTest, SignalQualityMinutes) {
  BqmTelemetry telemetry;
  DebugEventLogger logger(telemetry);
  // Minute 1: 29 good, 1 marginal, 30 bad → poor R².
  for (int i = 0; i < 29; ++i) logger.Log(QualityOf(0.3f));
  // A marginal second lands in neither the good nor the bad counter. The totals below are
  // therefore 29 + 30 = 59 good and 30 + 30 = 60 bad out of 120.
  logger.Log(QualityOf(0.22f));
  for (int i = 0; i < 30; ++i) logger.Log(QualityOf(0.1f));
  // Minute 2: 30 good, the 60th metric with a TX jump.
  for (int i = 0; i < 30; ++i) logger.Log(QualityOf(0.3f));
  for (int i = 0; i < 29; ++i) logger.Log(QualityOf(0.1f));
  // The jump arrives with the metric that completes the minute, so it must be taken in before the
  // minute is closed.
  logger.Log(QualityOf(0.1f, true));
  const auto& counts = telemetry.atoms().signal_quality;
  EXPECT_EQ(counts[static_cast<size_t>(Quality::kGoodR2SignalQualitySeconds)], 59);
  EXPECT_EQ(counts[static_cast<size_t>(Quality::kBadR2SignalQualitySeconds)], 60);
  EXPECT_EQ(counts[static_cast<size_t>(Quality::kTotalMinutes)], 2);
  // Minute 1 has 29 good seconds of 60 and counts as poor; minute 2 has 30 and does not.
  EXPECT_EQ(counts[static_cast<size_t>(Quality::kNumBadSignalQualityMinutesPoorR2)], 1);
  EXPECT_EQ(counts[static_cast<size_t>(Quality::kNumBadSignalQualityMinutesTxJump)], 1);
  EXPECT_EQ(logger.metrics().marginal_seconds, 1u);
}

TEST(BqmTelemetryTest, TheHistoryKeepsTheNewest200Events) {
  BqmTelemetry telemetry;
  DebugEventLogger logger(telemetry);
  // One event more than the history holds, so the event at time 1 is dropped and 2 to 201 remain.
  for (uint64_t t = 1; t <= 201; ++t) logger.Log(t, EventType::kStaleSleepWakeMask);
  ASSERT_EQ(logger.queued(), 200u);
  std::vector<uint64_t> times;
  // The consumer is set after logging; queued events wait for FlushEvents, which hands them over
  // oldest first and empties the queue.
  logger.SetEventConsumer([&](const DebugEvent& e) { times.push_back(e.timestamp_ns); });
  logger.FlushEvents();
  ASSERT_EQ(times.size(), 200u);
  EXPECT_EQ(times.front(), 2u);
  EXPECT_EQ(times.back(), 201u);
  EXPECT_EQ(logger.queued(), 0u);
  EXPECT_STREQ(ToString(EventType::kDroppedSleepWakeMask), "kDroppedSleepWakeMask");
  EXPECT_STREQ(ToString(static_cast<EventType>(17)), "kUnknownErrorEventType");
}

TEST(BqmTelemetryTest, FlushHandsTheAtomsOnAndResetsThem) {
  pw::log_host::ScopedCapture logs;
  BqmTelemetry telemetry;
  telemetry.AddErrorEvent(EventType::kInferenceResultFailure);
  telemetry.AddActiveDuration(BqmActiveDurationMetricType::kBqmActiveDurationSeconds, 3600);
  std::vector<BqmTelemetryAtoms> flushed;
  telemetry.RegisterFlushCallback([&](const BqmTelemetryAtoms& atoms) {
    // Keeps a copy, since the telemetry's own counters are zero once Flush returns.
    flushed.push_back(atoms);
    return false;
  });
  telemetry.Flush();
  ASSERT_EQ(flushed.size(), 1u);
  // The index is the event's numeric value, so renumbering the event types breaks this check.
  EXPECT_EQ(flushed[0].error_events[11], 1);
  EXPECT_EQ(flushed[0].active_duration[0], 3600);
  EXPECT_TRUE(logs.Contains("Failed to flush BQM telemetry atoms."));
  // A callback that returns false gets a log line, but the counters are still cleared and not kept
  // for another try.
  EXPECT_EQ(telemetry.atoms().error_events[11], 0);
}

}  // namespace
}  // namespace tarvix::device::algorithms::bqm
