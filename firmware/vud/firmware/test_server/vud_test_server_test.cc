// The test server: percentiles and jitter, the four timing tests on the
// virtual clock, sessions and their worker, cancelling and the answers to
// requests it refuses.

#include "vud/vud_test_server.h"

#include <algorithm>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vud_test_server_testing.h"

namespace vud {
namespace {

using testing::CancelReq;
using testing::OneShotReq;
using testing::RecurringReq;
using testing::SleepReq;
using testing::TestAnswer;
using testing::WorkReq;

// 125 ms: a whole number of steady-clock ticks (4096) and of milliseconds.
// A timer expires one tick after its period; the first expiry is thus
// within the millisecond after the period.
constexpr uint32_t kPeriodNs = 125000000;
constexpr uint32_t kPeriodMs = 125;
constexpr uint64_t kOneTickNs = 30518;

std::vector<uint32_t> Percentiles(std::vector<uint64_t> samples) {
  uint32_t out[6];
  test::VudLatencyPercentiles(samples.data(), static_cast<uint32_t>(samples.size()), out);
  return std::vector<uint32_t>(out, out + 6);
}

std::vector<uint64_t> LatencyOf(const TestAnswer& a) {
  const VudMsgTestResp* resp = a.resp();
  if (resp == nullptr) return {};
  const VudTestLatencyDistribution* d = nullptr;
  if (const auto* r = resp->test_result_as_VudTestSleepResult()) d = r->latency();
  if (const auto* r = resp->test_result_as_VudTestOneShotTimerResult()) d = r->latency();
  if (const auto* r = resp->test_result_as_VudTestWorkSchedulingResult()) d = r->latency();
  if (d == nullptr) return {};
  return {d->latency_ns_50th(), d->latency_ns_90th(), d->latency_ns_95th(),
          d->latency_ns_98th(), d->latency_ns_99th(), d->latency_ns_100th()};
}

TEST(VudTestPercentilesTest, PicksTheSixIndicesOfTheSortedSamples) {
  // One sample: all six are it.
  EXPECT_EQ(Percentiles({777}), std::vector<uint32_t>(6, 777));
  // Ten samples, unsorted: indices 4, 8, 8, 8, 8, 9 of the sorted list.
  EXPECT_EQ(Percentiles({90, 10, 80, 0, 70, 20, 60, 30, 50, 40}),
            (std::vector<uint32_t>{40, 80, 80, 80, 80, 90}));
  // A sleep that woke early: t1 - t0 - sleep wraps and sorts after all.
  const uint64_t early = uint64_t{1000} - 1500;
  EXPECT_EQ(Percentiles({5, early, 7})[5], static_cast<uint32_t>(early));
  EXPECT_EQ(Percentiles({5, early, 7})[0], 7u);
  // 2^32 ns and more are reported modulo 2^32.
  EXPECT_EQ(Percentiles({(uint64_t{1} << 32) + 5}), std::vector<uint32_t>(6, 5));
}

TEST(VudTestPercentilesTest, JitterIsTheMeanIntervalsDeviationAndItsSpread) {
  float deviation = -1;
  float stddev = -1;
  const uint64_t regular[] = {100, 120, 140, 160};
  test::VudIntervalJitter(regular, 3, 20, &deviation, &stddev);
  EXPECT_EQ(deviation, 0.0f);
  EXPECT_EQ(stddev, 0.0f);
  // Intervals 10 and 30 around a period of 15: mean 20.
  const uint64_t uneven[] = {0, 10, 40};
  test::VudIntervalJitter(uneven, 2, 15, &deviation, &stddev);
  EXPECT_FLOAT_EQ(deviation, 5.0f);
  EXPECT_FLOAT_EQ(stddev, 10.0f);
}

class VudTestServerTest : public testing::VudTestServerEnv {};

TEST_F(VudTestServerTest, RecurringTimerAnswersAfterNPlusOneExpiriesWithNoJitter) {
  const int32_t id = Request(RecurringReq(kPeriodNs, 3));
  EXPECT_TRUE(server()->has_session());
  AdvanceMs(3 * kPeriodMs);
  EXPECT_TRUE(host_->AnswersTo(id).empty()) << "three expiries give only two intervals";
  AdvanceMs(kPeriodMs + 1);
  const TestAnswer a = OnlyAnswer(id);
  EXPECT_EQ(a.err, kErrNone);
  ASSERT_EQ(a.tag, VudTestResult::VudTestRecurringTimerResult);
  const VudTestIntervalJitter* jitter =
      a.resp()->test_result_as_VudTestRecurringTimerResult()->jitter();
  ASSERT_NE(jitter, nullptr);
  EXPECT_EQ(jitter->interval_deviation_ns(), 0.0f);
  EXPECT_EQ(jitter->interval_stddev_ns(), 0.0f);
  Settle();
  EXPECT_FALSE(server()->has_session());
  // The timer stopped with the test.
  AdvanceMs(3 * kPeriodMs);
  EXPECT_EQ(host_->AnswersTo(id).size(), 1u);
}

TEST_F(VudTestServerTest, OneShotAndWorkSchedulingReportTheirLatencies) {
  const int32_t one_shot = Request(OneShotReq(kPeriodNs, 3));
  AdvanceMs(2 * kPeriodMs);
  EXPECT_TRUE(host_->AnswersTo(one_shot).empty());
  AdvanceMs(kPeriodMs + 1);
  TestAnswer a = OnlyAnswer(one_shot);
  EXPECT_EQ(a.tag, VudTestResult::VudTestOneShotTimerResult);
  // Each expiry comes one tick after its period on the virtual clock.
  const std::vector<uint64_t> latency = LatencyOf(a);
  ASSERT_EQ(latency.size(), 6u);
  for (uint64_t l : latency) {
    EXPECT_GE(l, kOneTickNs - 1);
    EXPECT_LE(l, kOneTickNs);
  }
  Settle();

  // Queued work runs at once: the clock does not move meanwhile.
  const int32_t work = Request(WorkReq(5));
  a = OnlyAnswer(work);
  EXPECT_EQ(a.tag, VudTestResult::VudTestWorkSchedulingResult);
  EXPECT_EQ(LatencyOf(a), std::vector<uint64_t>(6, 0));
}

TEST_F(VudTestServerTest, SleepTestMeasuresTheOversleep) {
  // A 0.5 ms sleep lasts whole kernel ticks (1 ms each), and the kernel
  // adds one for the tick already begun: 1 to 1.5 ms late each time.
  const int32_t id = Request(SleepReq(500000, 2));
  AdvanceMs(5);
  const TestAnswer a = OnlyAnswer(id);
  EXPECT_EQ(a.tag, VudTestResult::VudTestSleepResult);
  const std::vector<uint64_t> latency = LatencyOf(a);
  ASSERT_EQ(latency.size(), 6u);
  EXPECT_TRUE(std::is_sorted(latency.begin(), latency.end()));
  EXPECT_GE(latency[0], 900000u);
  EXPECT_LE(latency[5], 1600000u);
  // The sleep test keeps no session once it answered.
  Settle();
  EXPECT_FALSE(server()->has_session());
}

TEST_F(VudTestServerTest, ASecondTestWhileASessionExistsIsRefusedAndTheFirstGoesOn) {
  pw::log_host::ScopedCapture logs;
  const int32_t first = Request(RecurringReq(kPeriodNs, 2));
  const int32_t second = Request(OneShotReq(kPeriodNs, 1));
  EXPECT_EQ(OnlyAnswer(second).err, kErrAlreadyExists);
  EXPECT_TRUE(logs.Contains("A test session already exists."));
  AdvanceMs(3 * kPeriodMs + 1);
  EXPECT_EQ(OnlyAnswer(first).tag, VudTestResult::VudTestRecurringTimerResult);
}

TEST_F(VudTestServerTest, RefusedRequestsAnswerTheirCodes) {
  pw::log_host::ScopedCapture logs;
  // An instruction tag the server does not know.
  flatbuffers::FlatBufferBuilder fbb;
  const auto unknown = testing::TestReqBytes(fbb, static_cast<VudTestInstruction>(9),
                                             CreateVudTestCancelAllTests(fbb).Union());
  EXPECT_EQ(OnlyAnswer(Request(unknown)).err, kErrNotSupported);
  EXPECT_TRUE(logs.Contains("Unhandled test command: 9"));
  // Nothing to cancel.
  EXPECT_EQ(OnlyAnswer(Request(CancelReq())).err, kErrNone);
  // Nothing to measure: no session is opened.
  EXPECT_EQ(OnlyAnswer(Request(OneShotReq(kPeriodNs, 0))).err, kErrInvalidArg);
  EXPECT_EQ(OnlyAnswer(Request(RecurringReq(kPeriodNs, 0))).err, kErrInvalidArg);
  EXPECT_FALSE(server()->has_session());
  // A request that is not a test request table, and a tag without its table.
  EXPECT_EQ(OnlyAnswer(Request({1, 2, 3})).err, kErrInvalidMsg);
  flatbuffers::FlatBufferBuilder bare;
  bare.Finish(CreateVudMsgTestReq(bare, VudTestInstruction::VudTestStartSleepTest, 0));
  EXPECT_EQ(OnlyAnswer(Request(testing::Bytes(bare.GetBufferPointer(),
                                              bare.GetBufferPointer() + bare.GetSize())))
                .err,
            kErrInvalidMsg);
  // A recurring test that could not hold its time stamps.
  EXPECT_EQ(OnlyAnswer(Request(RecurringReq(kPeriodNs, UINT32_MAX))).err, kErrNoMem);
  Settle();
  EXPECT_FALSE(server()->has_session());
}

TEST_F(VudTestServerTest, CancelStopsARunningTestWhichThenNeverAnswers) {
  const int32_t id = Request(OneShotReq(kPeriodNs, 3));
  AdvanceMs(kPeriodMs);
  EXPECT_EQ(OnlyAnswer(Request(CancelReq())).err, kErrNone);
  EXPECT_FALSE(server()->has_session());
  AdvanceMs(3 * kPeriodMs);
  EXPECT_TRUE(host_->AnswersTo(id).empty());
  // The next test starts at once.
  const int32_t next = Request(WorkReq(2));
  EXPECT_EQ(OnlyAnswer(next).tag, VudTestResult::VudTestWorkSchedulingResult);
}

TEST_F(VudTestServerTest, ReduceNoiseBorrowsTheHighPriorityWorkerAndStopsItOnceIdle) {
  const uint32_t threads = VudThreadMgr::ThreadCount();
  const int32_t first = Request(OneShotReq(kPeriodNs, 2, /*reduce_noise=*/true));
  VudThreadWorker* worker = server()->high_priority_worker();
  ASSERT_NE(worker, nullptr);
  EXPECT_STREQ(worker->thread()->name(), "VudTestHiPrio");
  EXPECT_EQ(VudThreadMgr::ThreadCount(), threads + 1);
  AdvanceMs(2 * kPeriodMs + 1);
  EXPECT_EQ(OnlyAnswer(first).tag, VudTestResult::VudTestOneShotTimerResult);
  Settle();
  EXPECT_EQ(server()->high_priority_worker(), nullptr);
  EXPECT_FALSE(server()->has_session());

  // The next low-noise test makes the worker again.
  const int32_t second = Request(WorkReq(3, /*reduce_noise=*/true));
  EXPECT_EQ(OnlyAnswer(second).tag, VudTestResult::VudTestWorkSchedulingResult);
  Settle();
  EXPECT_EQ(server()->high_priority_worker(), nullptr);

  // Cancelling a low-noise test returns the worker too.
  (void)Request(RecurringReq(kPeriodNs, 5, /*reduce_noise=*/true));
  EXPECT_NE(server()->high_priority_worker(), nullptr);
  AdvanceMs(kPeriodMs);
  EXPECT_EQ(OnlyAnswer(Request(CancelReq())).err, kErrNone);
  EXPECT_EQ(server()->high_priority_worker(), nullptr);
}

}  // namespace
}  // namespace vud
