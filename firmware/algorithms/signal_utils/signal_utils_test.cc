#include "morvel/sensors/common/signal_utils.h"

#include <cmath>
#include <cstdint>

#include "gtest/gtest.h"

namespace {

TEST(SignalUtilsTest, RingBufferKeepsTheNewestValuesOldestFirst) {
  float storage[4];
  RingBufferData rb;
  ringBufferInitialize(&rb, storage, 4);
  for (int v = 1; v <= 2; ++v) ringBufferPushBack(&rb, static_cast<float>(v));
  EXPECT_EQ(ringBufferGetNumElements(&rb), 2u);
  EXPECT_EQ(ringBufferGetValueAtIndex(&rb, 1), 2.0f);
  for (int v = 3; v <= 6; ++v) ringBufferPushBack(&rb, static_cast<float>(v));
  ASSERT_EQ(ringBufferGetNumElements(&rb), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ringBufferGetValueAtIndex(&rb, i), 3.0f + i);
  EXPECT_EQ(ringBufferGetValueAtIndex(&rb, 4), 0.0f);
}

TEST(SignalUtilsTest, IndexerOverwritesItsOldestSlot) {
  RingBufferIndexerData rb;
  ringBufferIndexerInitialize(&rb, 3);
  int32_t slots[4];
  for (int32_t& slot : slots) slot = ringBufferIndexerWritePosition(&rb);
  EXPECT_EQ(rb.count, 3);
  EXPECT_EQ(ringBufferIndexerReadUsingLinearIndex(&rb, 0), slots[1]);
  EXPECT_EQ(ringBufferIndexerReadUsingLinearIndex(&rb, 2), slots[3]);
  EXPECT_EQ(ringBufferIndexerReadUsingLinearIndex(&rb, 3), -1);
  // Prepending to a full indexer drops the newest element's slot.
  const int32_t head = ringBufferAddElementToHead(&rb);
  EXPECT_EQ(head, ringBufferIndexerReadUsingLinearIndex(&rb, 0));
  EXPECT_EQ(rb.count, 3);
  ringBufferIndexerIncrement(&rb, 10);
  EXPECT_EQ(rb.count, 0);
}

TEST(SignalUtilsTest, TimerKeepsItsFirstStartAndStaysExpired) {
  TimestampTimerData t;
  timestampTimerInitialize(&t, 100);
  EXPECT_FALSE(timestampTimerUpdate(&t, 1000));
  timestampTimerStart(&t, 10);
  timestampTimerStart(&t, 50);
  EXPECT_FALSE(timestampTimerUpdate(&t, 109));
  EXPECT_TRUE(timestampTimerUpdate(&t, 110));
  EXPECT_TRUE(timestampTimerUpdate(&t, 0));
  timestampTimerReset(&t);
  EXPECT_FALSE(timestampTimerUpdate(&t, 1000));
}

TEST(SignalUtilsTest, JumpCheckerIgnoresSmallStepsBackAndRestartsOnJumps) {
  constexpr uint32_t kLimit = 1000;
  TimestampJumpCheckData c;
  TimestampJumpCheckInitialize(&c, kLimit);
  struct Step {
    int64_t t;
    TimestampJumpCheckResult result;
    int64_t last;
  };
  const Step steps[] = {
      {0, kTimestampJumpAccepted, 0},
      {10, kTimestampJumpAccepted, 10},
      {5, kTimestampJumpSmallBackwardStep, 10},
      {10 + kLimit, kTimestampJumpForward, 0},
      {50'000, kTimestampJumpAccepted, 50'000},  // a first timestamp again
      {50'000 - kLimit, kTimestampJumpBackward, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(TimestampJumpCheckAddTimestamp(&c, s.t), s.result) << s.t;
    EXPECT_EQ(c.last_timestamp_ns, s.last) << s.t;
  }
  EXPECT_EQ(TimestampJumpCheckLastGap(&c), kLimit);
}

TEST(SignalUtilsTest, FiltersStartInSteadyStateWhenAsked) {
  DcBlockingFilterData dc;
  dcBlockingFilterInitialize(&dc, true, 0.95f);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(dcBlockingFilterProcessSample(&dc, 3.0f), 0.0f, 1e-5f);
  dcBlockingFilterInitialize(&dc, false, 2.0f);
  EXPECT_EQ(dc.alpha, 0.99999f);

  const float b[3] = {0.2f, 0.4f, 0.2f};
  const float a[3] = {2.0f, -0.6f, 0.2f};
  BiQuadFilterData bq;
  biQuadFilterInitialize(&bq, b, a, true);
  const float expected = 2.0f * (0.1f + 0.2f + 0.1f) / (1.0f - 0.3f + 0.1f);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(biQuadFilterProcessSample(&bq, 2.0f), expected, 1e-6f);
}

TEST(SignalUtilsTest, LinearResamplerInterpolatesAndRestartsAfterAGap) {
  float previous[1], latest[1];
  LinearResamplerData r;
  ASSERT_TRUE(linearResamplerInitialize(&r, 1, previous, latest, 50.0f, 1.0f, nullptr));
  EXPECT_STREQ(r.name, "LinearResampler");
  const float first = 0.0f, second = 3.0f;
  linearResamplerSetNextInput(&r, &first, 0);
  linearResamplerSetNextInput(&r, &second, 30'000'000);
  float out;
  int64_t t;
  ASSERT_TRUE(linearResamplerGetNextOutputSample(&r, &out, &t));
  EXPECT_EQ(t, 0);
  EXPECT_EQ(out, 0.0f);
  ASSERT_TRUE(linearResamplerGetNextOutputSample(&r, &out, &t));
  EXPECT_EQ(t, 20'000'000);
  EXPECT_NEAR(out, 2.0f, 1e-6f);
  EXPECT_FALSE(linearResamplerGetNextOutputSample(&r, &out, &t));

  const float later = 7.0f;
  linearResamplerSetNextInput(&r, &later, 5'030'000'000);
  EXPECT_EQ(r.previous_input_ns, 5'030'000'000);
  ASSERT_TRUE(linearResamplerGetNextOutputSample(&r, &out, &t));
  EXPECT_EQ(t, 5'030'000'000);
  EXPECT_EQ(out, 7.0f);

  EXPECT_FALSE(linearResamplerInitialize(&r, 1, previous, latest, 50.0f, 0.0f, nullptr));
}

TEST(SignalUtilsTest, DecimatorRestartsItsScheduleAfterAGap) {
  SampleDecimatorData d;
  sampleDecimatorInitialize(&d, 100);
  struct Step {
    uint64_t t;
    bool used;
    uint64_t next_due;
  };
  const Step steps[] = {
      {0, true, 100},   {50, false, 100},  {100, true, 200},
      {450, true, 450},  // the schedule restarts at the reading after a gap
      {460, true, 550}, {549, false, 550}, {550, true, 650},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(sampleDecimatorShouldUseReading(&d, s.t), s.used) << s.t;
    EXPECT_EQ(d.next_use_ns, s.next_due) << s.t;
  }
}

TEST(SignalUtilsTest, MovingAverageDownsamplerAveragesBetweenOutputs) {
  morvel::sensors::SimpleMovingAverageDownsampler down(100);
  float out = 0.0f;
  EXPECT_TRUE(down.Update(0, 1.0f, &out));
  EXPECT_EQ(out, 1.0f);
  EXPECT_FALSE(down.Update(40, 2.0f, &out));
  EXPECT_FALSE(down.Update(80, 4.0f, &out));
  EXPECT_TRUE(down.Update(120, 6.0f, &out));
  EXPECT_EQ(out, 4.0f);
}

TEST(SignalUtilsTest, RateEstimatorSpansNPlusOneIntervalsAndSkipsLongGaps) {
  SamplingRateEstimatorData e;
  samplingRateEstimatorInit(&e, 4, 1.0f);
  EXPECT_EQ(e.rate_hz, -1.0f);
  uint64_t t = 1'000'000;
  for (int i = 0; i < 5; ++i, t += 10'000'000) samplingRateEstimatorUpdate(&e, t);
  EXPECT_FALSE(e.new_estimate);
  samplingRateEstimatorUpdate(&e, t);
  ASSERT_TRUE(e.new_estimate);
  EXPECT_NEAR(samplingRateEstimatorGetHz(&e), 100.0f, 1e-3f);
  EXPECT_FALSE(e.new_estimate);
  samplingRateEstimatorUpdate(&e, t + 10'000'000);
  samplingRateEstimatorUpdate(&e, t + 2'010'000'000);  // longer than the maximum interval
  EXPECT_EQ(e.last_timestamp_ns, 0u);
  EXPECT_EQ(e.intervals_counted, 0u);
}

TEST(SignalUtilsTest, MovingWindows) {
  float storage[3];
  MovingAverageData avg;
  ASSERT_TRUE(movingAverageInitialize(&avg, storage, 3));
  for (float v : {3.0f, 6.0f}) movingAverageUpdate(&avg, v);
  EXPECT_EQ(movingAverageOutput(&avg), 3.0f);
  EXPECT_EQ(movingAverageOutputWithoutWaitingForReadiness(&avg), 4.5f);
  EXPECT_FALSE(movingAverageIsReady(&avg));
  for (float v : {9.0f, 12.0f}) movingAverageUpdate(&avg, v);
  EXPECT_TRUE(movingAverageIsReady(&avg));
  EXPECT_EQ(movingAverageOutput(&avg), 9.0f);
  EXPECT_FALSE(movingAverageInitialize(&avg, storage, 0));
  EXPECT_EQ(movingAverageOutput(&avg), 0.0f);

  float stats_storage[3];
  MovingStatisticsData stats;
  ASSERT_TRUE(movingStatisticsInitialize(&stats, stats_storage, 3, 1));
  movingStatisticsUpdate(&stats, 1.0f);
  EXPECT_FALSE(stats.valid);
  movingStatisticsUpdate(&stats, 2.0f);
  movingStatisticsUpdate(&stats, 3.0f);
  EXPECT_TRUE(stats.valid);
  EXPECT_EQ(stats.mean, 2.0f);
  EXPECT_EQ(stats.variance, 1.0f);
  movingStatisticsUpdate(&stats, 7.0f);  // 2, 3, 7
  EXPECT_EQ(stats.mean, 4.0f);
  EXPECT_NEAR(stats.variance, 7.0f, 1e-6f);
}

TEST(SignalUtilsTest, AngularMeanWrapsAroundPi) {
  float storage[2];
  MovingAngularMeanData m;
  ASSERT_TRUE(MovingAngularMeanInitialize(&m, storage, 2));
  MovingAngularMeanUpdate(&m, 3.1f);
  EXPECT_FALSE(MovingAngularMeanCompute(&m));
  MovingAngularMeanUpdate(&m, -3.1f);
  ASSERT_TRUE(MovingAngularMeanCompute(&m));
  EXPECT_NEAR(std::fabs(m.mean_angle), static_cast<float>(M_PI), 1e-3f);
  EXPECT_NEAR(m.resultant_length, std::cos(M_PI - 3.1), 1e-4f);
}

}  // namespace
