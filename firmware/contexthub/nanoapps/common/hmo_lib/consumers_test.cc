// The metric consumers in a test nanoapp on the virtual clock: what the host
// receives (decoded with protobuf) and what the offload data provider is
// posted, for the consumer base, goals, and the volatile, cumulative, opaque
// and temporal consumers.

#include <array>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "hmo/batching_parameters.h"
#include "hmo/cumulative_consumer.h"
#include "hmo/opaque_consumer.h"
#include "hmo/temporal_consumer.h"
#include "hmo/volatile_consumer.h"
#include "testing/consumer_test_util.h"

namespace {

using namespace std::chrono_literals;
using hmo::CanonicalType;
using hmo::DataTypeDerivation;
using hmo_test::kHostOffsetNs;
using hmo_test::kSecondNs;

using HeartRateConsumer =
    hmo::VolatileHealthMetricsConsumer<CanonicalType::CANONICAL_TYPE_HEART_RATE,
                                       hmo::HeartRateBatchingParameters>;
using StepsConsumer = hmo::CumulativeHealthMetricsConsumer<CanonicalType::CANONICAL_TYPE_STEPS,
                                                           hmo::StepsBatchingParameters>;
using DistanceConsumer =
    hmo::CumulativeHealthMetricsConsumer<CanonicalType::CANONICAL_TYPE_DISTANCE,
                                         hmo::DistanceBatchingParameters>;
using TokensConsumer =
    hmo::OpaqueHealthMetricsConsumer<CanonicalType::CANONICAL_TYPE_SENSOR_COMPRESSION,
                                     hmo::SensorCompressionBatchingParameters, pw::ConstByteSpan>;

// These are the numeric values that the Tracking and AddGoal helpers take, as are the commands
// below. Some tests pass command 0 in order to send an offset without starting anything.
constexpr int kHeartRate = 102;
constexpr int kSteps = 301;
constexpr int kDistance = 302;
constexpr int kActiveDuration = 701;
constexpr int kStartCmd = 1, kStopCmd = 2, kPauseCmd = 3, kResumeCmd = 4;

constexpr auto Running = [](hmo::ExerciseType t) {
  return t == hmo::ExerciseType::EXERCISE_TYPE_RUNNING;
};

// Feed and Increment stamp a sample with the current time, deliver it inside Run and then let a
// second pass, so successive calls give strictly rising timestamps. They return the stamp shifted
// by kHostOffsetNs, which is the form that goal messages and offloaded updates carry, so tests can
// compare it directly.
class ConsumerTest : public hmo_test::ConsumerFixture {
 protected:
  // Feeds a sample at the current time, then moves the clock a second on.
  template <typename Consumer, typename T>
  uint64_t Feed(Consumer& consumer, T value, bool skip_zero = false) {
    // The time is read before the clock advances, so the returned value belongs to the sample and
    // not to the end of the call.
    const uint64_t at = Now();
    Run([&] { consumer.OnSample(hmo::Sample<T>{at, 3, value}, skip_zero); });
    Advance(1s);
    return at + kHostOffsetNs;
  }
  template <typename Consumer, typename T>
  uint64_t Increment(Consumer& consumer, T value, bool workout_only = false) {
    const uint64_t at = Now();
    Run([&] {
      if (workout_only) {
        consumer.OnSampleWorkoutOnly(hmo::Sample<T>{at, 3, value});
      } else {
        consumer.OnSample(hmo::Sample<T>{at, 3, value});
      }
    });
    Advance(1s);
    return at + kHostOffsetNs;
  }
};

// ---------------------------------------------------------------- base

TEST_F(ConsumerTest, PersistentConfigurationSizes) {
  hmo::HealthMetricsConsumer consumer(CanonicalType::CANONICAL_TYPE_HEART_RATE);
  Register(consumer);
  SetHostId();
  // One byte more than the largest configuration accepted; the calls below try 178, 179 and none.
  std::array<std::byte, 179> bytes{};
  Run([&] {
    EXPECT_TRUE(consumer.SetPersistentConfigurationNow(pw::span(bytes).first(178)).ok());
    EXPECT_EQ(consumer.SetPersistentConfigurationNow(bytes), pw::Status::InvalidArgument());
    EXPECT_EQ(consumer.SetPersistentConfigurationNow({}), pw::Status::InvalidArgument());
    EXPECT_EQ(consumer.SetPersistentConfigurationLazily({}), pw::Status::InvalidArgument());
    // Neither setter has installed a source yet, as the lazy one refused an empty callback, so
    // there is nothing to send.
    EXPECT_EQ(consumer.SendPersistentConfiguration(), pw::Status::FailedPrecondition());
  });
  // Of all those calls, only the one with 178 bytes reached the host.
  ASSERT_EQ(HostMessages(5).size(), 1u);
  hmo::msg::PersistentConfiguration sent;
  ASSERT_TRUE(sent.ParseFromString(HostMessages(5)[0]));
  EXPECT_EQ(sent.canonical_type(), hmo::msg::CANONICAL_TYPE_HEART_RATE);
  EXPECT_EQ(sent.data().size(), 178u);

  struct Source {
    std::array<std::byte, 179>& bytes;
    size_t size;
  } source{bytes, 179};
  // Changing this reference changes what the registered source returns later, without registering
  // it again.
  size_t& size = source.size;
  Run([&] {
    // Registration succeeds although the source would now return 179 bytes: the size is checked
    // when the source is asked, not when it is set.
    EXPECT_TRUE(consumer
                    .SetPersistentConfigurationLazily(
                        [&source] { return pw::ConstByteSpan(source.bytes).first(source.size); })
                    .ok());
    EXPECT_EQ(consumer.SendPersistentConfiguration(), pw::Status::FailedPrecondition());
    size = 0;
    EXPECT_EQ(consumer.SendPersistentConfiguration(), pw::Status::FailedPrecondition());
  });
  // One warning for 179 bytes and one for 0.
  EXPECT_EQ(logs_.Count("Persistent configuration data has invalid size"), 2u);
  size = 3;
  // The host waking up asks the source.
  harness_.PostEvent(instance_, CHRE_EVENT_HOST_AWAKE, {});
  ASSERT_EQ(HostMessages(5).size(), 2u);
  ASSERT_TRUE(sent.ParseFromString(HostMessages(5)[1]));
  EXPECT_EQ(sent.data().size(), 3u);
}

TEST_F(ConsumerTest, CapabilitiesGeoidPollsAndFlushAcknowledgement) {
  hmo::HealthMetricsConsumer consumer(CanonicalType::CANONICAL_TYPE_ABSOLUTE_ELEVATION);
  Register(consumer);
  Run([&] {
    // Having nothing to report is not an error: the call succeeds, logs the reason and sends no
    // message.
    EXPECT_TRUE(consumer.ReportCapabilities([](hmo::ExerciseType) { return false; }).ok());
  });
  SetHostId();
  EXPECT_TRUE(HostMessages(1).empty());
  EXPECT_TRUE(logs_.Contains("No supported exercise types for CANONICAL_TYPE_ABSOLUTE_ELEVATION"));

  Run([&] { consumer.SendPollGeoidHeight(-473000000, 85000000); });
  ASSERT_EQ(HostMessages(6).size(), 1u);
  hmo::msg::PollGeoidHeight poll;
  ASSERT_TRUE(poll.ParseFromString(HostMessages(6)[0]));
  EXPECT_EQ(poll.canonical_type(), hmo::msg::CANONICAL_TYPE_ABSOLUTE_ELEVATION);
  EXPECT_EQ(poll.latitude(), -473000000);
  EXPECT_EQ(poll.longitude(), 85000000);

  hmo::msg::Flush flush;
  flush.set_canonical_type(hmo::msg::CANONICAL_TYPE_ABSOLUTE_ELEVATION);
  // Nothing has been batched, yet the flush is still answered with a message of the same type, so
  // the host need not wait for data that will not come.
  Send(4, flush);
  EXPECT_EQ(HostMessages(4).size(), 1u);
}

TEST_F(ConsumerTest, DerivationsFollowTheCommandsAndSegmentsRestart) {
  StepsConsumer steps;
  steps.SetCapabilityCallback(Running);
  Register(steps);
  // The same derivation twice in one message must take up one entry, not two.
  SetTracking(Tracking(kSteps, kStartCmd, {21, 21}));
  EXPECT_EQ(steps.active_derivations().size(), 1u);  // not duplicated
  auto segment = Tracking(kSteps, kStartCmd, {22});
  segment.set_segment_number(1);
  SetTracking(segment);  // the first segment number does not restart
  EXPECT_EQ(steps.segment_number(), 1);
  EXPECT_EQ(steps.active_derivations().size(), 2u);
  // Pausing takes both derivations off the active list but leaves their totals in place.
  SetTracking(Tracking(kSteps, kPauseCmd, {21, 22}));
  EXPECT_TRUE(steps.active_derivations().empty());
  EXPECT_TRUE(steps.workout_total().has_value());  // kept for the resume
  // The derivations are already inactive after the pause, and the stop must clear the total all
  // the same.
  SetTracking(Tracking(kSteps, kStopCmd, {21, 22}));
  EXPECT_FALSE(steps.workout_total().has_value());
}

TEST_F(ConsumerTest, SampleTimestampsMustNotGoBack) {
  StepsConsumer steps;
  steps.SetCapabilityCallback(Running);
  Register(steps);
  SetTracking(Tracking(kSteps, kStartCmd, {20}));
  // This lies 5 s ahead of the clock on purpose: a sample is measured against the one before it,
  // not against the current time.
  const uint64_t t = Now() + 5 * kSecondNs;
  Run([&] {
    steps.OnSample({t, 3, 1});
    steps.OnSample({t, 3, 1});      // equal passes
    steps.OnSample({t - 1, 3, 1});  // 1 ns older
  });
  // Two of the three increments of 1 count; the late one is dropped whole and does not reach the
  // total.
  EXPECT_EQ(steps.always_on_total(), 2);
  EXPECT_TRUE(logs_.Contains(
      "Algorithms shan't pass samples with non-monotonic timestamps. Dropping CANONICAL_TYPE_STEPS "
      "sample with timestamp " +
      std::to_string(t - 1) + " which is less than the previous sample timestamp " +
      std::to_string(t)));
}

TEST_F(ConsumerTest, AggregationSendsOneCurrentStateUpdate) {
  StepsConsumer steps;
  steps.SetCapabilityCallback(Running);
  Register(steps);
  SetTracking(Tracking(kSteps, kStartCmd, {20, 21}));
  // The starts may have posted something already, so the checks below count from here.
  const size_t before = Offloaded().size();
  Run([&] { steps.StartAggregate(); });
  Increment(steps, 4);
  Increment(steps, 6);
  // While the aggregate is open, increments change the totals but post nothing.
  EXPECT_EQ(Offloaded().size(), before);
  Run([&] { steps.EndAggregate(); });
  const auto updates = Offloaded();
  ASSERT_EQ(updates.size(), before + 2);  // one per active total, once
  // Both totals show 4 + 6 = 10, without the intermediate 4.
  EXPECT_EQ(updates[before].int_value, 10);
  EXPECT_EQ(updates[before + 1].int_value, 10);
  // An aggregate with no sample inside has no new state and posts nothing.
  Run([&] {
    steps.StartAggregate();
    steps.EndAggregate();
  });
  EXPECT_EQ(Offloaded().size(), before + 2);
  pw::Status foreign;
  // This timer belongs to none of the consumer's goals, so the consumer must disown it rather than
  // fire something.
  hmo::ChreTimer other;
  Run([&] { foreign = steps.FireTimerForThreshold(&other); });
  EXPECT_EQ(foreign, pw::Status::NotFound());
}

// ---------------------------------------------------------------- cumulative

TEST_F(ConsumerTest, CumulativeTotalsAndAGoalOnTheWorkoutTotal) {
  StepsConsumer steps;
  steps.SetCapabilityCallback(Running);
  Register(steps);
  SetHostId();
  SetTracking(Tracking(kSteps, kStartCmd, {20, 21}));
  // Goal 7 asks for a workout total of 10. The first increment leaves the total at 5 and the
  // second takes it to 12, so the second one's timestamp is the time of achievement.
  AddGoal(kSteps, 21, 7, 10.f);
  Increment(steps, 5);
  const uint64_t second = Increment(steps, 7);

  std::vector<std::pair<bool, int>> totals;  // (always-on, value)
  for (const auto& u : Updates()) {
    if (u.has_cumulative_passive_count_value_int()) {
      totals.push_back({true, static_cast<int>(u.cumulative_passive_count_value_int())});
    }
    if (u.has_cumulative_exercise_count_value_int()) {
      totals.push_back({false, static_cast<int>(u.cumulative_exercise_count_value_int())});
    }
  }
  // Each increment reports the all-day total before the workout total.
  const std::vector<std::pair<bool, int>> expected = {
      {true, 5}, {false, 5}, {true, 12}, {false, 12}};
  EXPECT_EQ(totals, expected);
  const auto goals = Goals();
  ASSERT_EQ(goals.size(), 1u);
  EXPECT_EQ(goals[0].goal_id(), 7u);
  EXPECT_EQ(goals[0].achieved_time_ns(), second);

  const auto posted = Offloaded();
  // Two increments with two active totals each make four posts, the last being the workout total
  // after the second increment.
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[3].derivation, DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_TOTAL);
  EXPECT_EQ(posted[3].int_value, 12);
  EXPECT_EQ(posted[3].timestamp, second);
  // The update carries 5 although Increment passes 3 with each sample.
  EXPECT_EQ(posted[3].accuracy, 5);
}

TEST_F(ConsumerTest, CumulativeOffsetsPausesAndWorkoutOnlyIncrements) {
  DistanceConsumer distance;
  distance.SetCapabilityCallback(Running);
  Register(distance);
  SetHostId();
  // An offset may come before the start. It is kept without being reported, because the derivation
  // is not active yet.
  auto offset = Tracking(kDistance, 0, {});
  offset.mutable_workout_offset()->set_float_value(2000.f);
  SetTracking(offset);
  EXPECT_TRUE(Updates().empty());  // not active yet
  SetTracking(Tracking(kDistance, kStartCmd, {20, 21}));
  Increment(distance, 10.f);
  // A workout-only increment takes the workout total from 2010 to 2110 and leaves the all-day
  // total at 10.
  Increment(distance, 100.f, /*workout_only=*/true);
  SetTracking(Tracking(kDistance, kPauseCmd, {21}));
  // With derivation 21 paused, this increment reaches the all-day total only, 10 to 11.
  Increment(distance, 1.f);
  SetTracking(Tracking(kDistance, kResumeCmd, {21}));

  std::vector<float> workout;
  std::vector<float> always_on;
  for (const auto& u : Updates()) {
    if (u.has_cumulative_exercise_count_value_float()) {
      workout.push_back(u.cumulative_exercise_count_value_float());
    }
    if (u.has_cumulative_passive_count_value_float()) {
      always_on.push_back(u.cumulative_passive_count_value_float());
    }
  }
  // The start reports the offset at once, the pause holds 2110 until the
  // resume reports it again.
  EXPECT_EQ(workout, (std::vector<float>{2000.f, 2010.f, 2110.f, 2110.f}));
  EXPECT_EQ(always_on, (std::vector<float>{10.f, 11.f}));
  // A stop also discards the offset: the next workout begins at 0, not at 2000.
  SetTracking(Tracking(kDistance, kStopCmd, {21}));
  SetTracking(Tracking(kDistance, kStartCmd, {21}));
  EXPECT_EQ(distance.workout_total(), 0.f);
}

TEST_F(ConsumerTest, ANewSegmentRestartsTheSegmentTotal) {
  StepsConsumer steps;
  steps.SetCapabilityCallback(Running);
  Register(steps);
  SetHostId();
  auto first = Tracking(kSteps, kStartCmd, {22});
  first.set_segment_number(1);
  SetTracking(first);
  Increment(steps, 5);
  // The command and derivation are the same as before; the changed segment number alone makes the
  // total restart.
  auto second = Tracking(kSteps, kStartCmd, {22});
  second.set_segment_number(2);
  SetTracking(second);
  Increment(steps, 3);
  std::vector<std::pair<uint32_t, uint32_t>> segments;  // (number, total)
  for (const auto& u : Updates()) {
    if (u.has_cumulative_segment_count_value_int()) {
      segments.push_back({u.segment_number(), u.cumulative_segment_count_value_int()});
    }
  }
  ASSERT_FALSE(segments.empty());
  EXPECT_EQ(segments.front(), (std::pair<uint32_t, uint32_t>{1, 5}));
  // Without the restart the second segment would end at 8, since 5 + 3 would be summed.
  EXPECT_EQ(segments.back(), (std::pair<uint32_t, uint32_t>{2, 3}));
  EXPECT_EQ(steps.segment_total(), 3);
}

// An OEM total: minutes in two zones, one byte each on the wire.
struct ZoneMinutes {
  uint8_t fat_burn;
  uint8_t cardio;
};

// The encoding callback returns a span, so the bytes need a home that outlives the call.
struct ZoneCodec {
  std::array<std::byte, 2> bytes{};
};

TEST_F(ConsumerTest, OemTotalsGoThroughTheOwnersCallbacks) {
  // Static storage lets the lambdas below use the codec without capturing it.
  static ZoneCodec codec;
  using Zones =
      hmo::CumulativeHealthMetricsConsumer<CanonicalType::CANONICAL_TYPE_ACTIVE_ZONE_MINUTES,
                                           hmo::ActiveZoneMinutesMetricsBatchingParameters,
                                           ZoneMinutes>;
  // The four callbacks encode a total, decode an offset, add an increment and turn a total into
  // the number that goals are compared with.
  Zones zones(
      [](const ZoneMinutes& z) {
        codec.bytes = {std::byte{z.fat_burn}, std::byte{z.cardio}};
        return pw::ConstByteSpan(codec.bytes);
      },
      [](pw::ConstByteSpan raw) {
        // An offset of the wrong length decodes to zero minutes instead of being read past its
        // end.
        return raw.size() == 2
                   ? ZoneMinutes{static_cast<uint8_t>(raw[0]), static_cast<uint8_t>(raw[1])}
                   : ZoneMinutes{};
      },
      [](const ZoneMinutes& total, const ZoneMinutes& add) {
        return ZoneMinutes{static_cast<uint8_t>(total.fat_burn + add.fat_burn),
                           static_cast<uint8_t>(total.cardio + add.cardio)};
      },
      [](const ZoneMinutes& z) { return static_cast<float>(z.fat_burn + 2 * z.cardio); });
  zones.SetCapabilityCallback(Running);
  Register(zones);
  SetHostId();
  auto offset = Tracking(401, 0, {});
  offset.mutable_workout_offset()->set_bytes_value(std::string("\x03\x01", 2));
  SetTracking(offset);
  SetTracking(Tracking(401, kStartCmd, {21}));
  // The threshold applies to the number from the last callback, not to the encoded bytes.
  AddGoal(401, 21, 12, 10.f);  // fat burn + 2 x cardio >= 10
  Increment(zones, ZoneMinutes{1, 1});
  // The offset {3, 1} counts 3 + 2 * 1 = 5, the first increment makes it {4, 2} or 8, and this one
  // {4, 3} or 10, which meets the goal exactly.
  const uint64_t reached = Increment(zones, ZoneMinutes{0, 1});

  std::vector<std::string> totals;
  for (const auto& u : Updates()) {
    if (u.has_cumulative_exercise_count_value_bytes()) {
      totals.push_back(u.cumulative_exercise_count_value_bytes());
    }
  }
  // The first entry is the offset itself, reported as soon as the workout starts.
  EXPECT_EQ(totals,
            (std::vector<std::string>{std::string("\x03\x01", 2), std::string("\x04\x02", 2),
                                      std::string("\x04\x03", 2)}));
  ASSERT_EQ(Goals().size(), 1u);
  EXPECT_EQ(Goals()[0].achieved_time_ns(), reached);
  EXPECT_EQ(Offloaded().back().float_value, 10.f);
}

// ---------------------------------------------------------------- volatile

TEST_F(ConsumerTest, VolatileWorkoutStatistics) {
  HeartRateConsumer hr;
  hr.SetCapabilityCallback(Running);
  Register(hr);
  SetHostId();
  SetTracking(Tracking(kHeartRate, kStartCmd, {10, 11}));
  Feed(hr, 60.f);
  Feed(hr, 80.f);
  // With skip_zero the sample still goes to the host but stays out of the statistics.
  Feed(hr, 0.f, /*skip_zero=*/true);
  Feed(hr, 70.f);

  std::vector<float> values;
  const hmo::msg::FloatStatsValue* last = nullptr;
  int last_count = 0;
  // `last` points into an element of this vector, so the vector must be kept until the checks are
  // done.
  const auto updates = Updates();
  for (const auto& u : updates) {
    if (u.has_volatile_base_value_float()) values.push_back(u.volatile_base_value_float());
    if (u.has_workout_stats()) {
      last = &u.workout_stats().stats_value().float_stats();
      last_count = u.workout_stats().count();
    }
  }
  EXPECT_EQ(values, (std::vector<float>{60.f, 80.f, 0.f, 70.f}));  // the zero is batched
  ASSERT_NE(last, nullptr);
  // The statistics cover 60, 80 and 70: three samples with an average of 210 / 3 = 70. Counting
  // the zero would give a minimum of 0 and an average of 52.5.
  EXPECT_EQ(last_count, 3);
  EXPECT_EQ(last->min(), 60.f);
  EXPECT_EQ(last->max(), 80.f);
  EXPECT_EQ(last->average(), 70.f);
  // With 10 and 11 active: workout statistics posted, no instantaneous.
  for (const auto& u : Offloaded()) {
    EXPECT_EQ(u.derivation, DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_AVERAGE);
  }
  EXPECT_EQ(Offloaded().back().float_stats.count, 3);
  EXPECT_EQ(Offloaded().back().float_value, 70.f);
}

TEST_F(ConsumerTest, VolatilePauseContinuesTheAverageAndStopBeginsANewOne) {
  HeartRateConsumer hr;
  hr.SetCapabilityCallback(Running);
  Register(hr);
  SetTracking(Tracking(kHeartRate, kStartCmd, {11}));
  Feed(hr, 100.f);
  SetTracking(Tracking(kHeartRate, kPauseCmd, {11}));
  Feed(hr, 10.f);  // not counted while paused
  SetTracking(Tracking(kHeartRate, kResumeCmd, {11}));
  Feed(hr, 120.f);
  EXPECT_EQ(hr.workout_stats().count(), 2);
  // (100 + 120) / 2 = 110: the average goes on across the pause, and the 10 fed during it is left
  // out.
  EXPECT_DOUBLE_EQ(hr.workout_stats().running_average(), 110.0);
  SetTracking(Tracking(kHeartRate, kStopCmd, {11}));
  SetTracking(Tracking(kHeartRate, kStartCmd, {11}));
  Feed(hr, 50.f);
  // After a stop the statistics start from nothing, so the single new sample is the whole average.
  EXPECT_EQ(hr.workout_stats().count(), 1);
  EXPECT_DOUBLE_EQ(hr.workout_stats().running_average(), 50.0);
}

TEST_F(ConsumerTest, VolatileSegmentStatisticsCarryTheSegment) {
  HeartRateConsumer hr;
  hr.SetCapabilityCallback(Running);
  Register(hr);
  SetTracking(Tracking(kHeartRate, kStartCmd, {12}));
  // Derivation 12 is active, but no segment number has been received yet.
  Feed(hr, 90.f);
  auto segment = Tracking(kHeartRate, kStartCmd, {12});
  segment.set_segment_number(2);
  SetTracking(segment);
  Feed(hr, 95.f);
  const auto posted = Offloaded();
  ASSERT_EQ(posted.size(), 2u);
  // Until a segment number is known, the statistics are posted under the workout average; once
  // number 2 has arrived they carry the segment derivation and the number.
  EXPECT_EQ(posted[0].derivation, DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_AVERAGE);
  EXPECT_EQ(posted[1].derivation, DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_AVERAGE);
  EXPECT_EQ(posted[1].segment_number, 2);
}

TEST_F(ConsumerTest, AWorkoutAverageGoalIsReachedByOneSample) {
  HeartRateConsumer hr;
  hr.SetCapabilityCallback(Running);
  Register(hr);
  SetHostId();
  SetTracking(Tracking(kHeartRate, kStartCmd, {11}));
  Feed(hr, 60.f);
  AddGoal(kHeartRate, 11, 3, 150.f);
  // The average of 60 and 150 is only 105. The goal is still met, because the sample itself is
  // compared with the threshold and not the running average.
  const uint64_t at = Feed(hr, 150.f);
  const auto goals = Goals();
  ASSERT_EQ(goals.size(), 1u);
  EXPECT_EQ(goals[0].goal_id(), 3u);
  EXPECT_EQ(goals[0].achieved_time_ns(), at);
}

// ---------------------------------------------------------------- goals

TEST_F(ConsumerTest, ValueGoalsWithDebounceAndInitialDelay) {
  HeartRateConsumer hr;
  hr.SetCapabilityCallback(Running);
  Register(hr);
  SetHostId();
  SetTracking(Tracking(kHeartRate, kStartCmd, {10}));

  // Debounce 0: the first sample at the threshold reports, once.
  AddGoal(kHeartRate, 10, 1, 100.f);
  Feed(hr, 99.f);
  const uint64_t second = Feed(hr, 100.f);
  // Still above the threshold, but a goal that has been reported must not be reported again.
  Feed(hr, 101.f);
  ASSERT_EQ(Goals().size(), 1u);
  EXPECT_EQ(Goals()[0].achieved_time_ns(), second);

  // Debounce 10 s: a sample back below within 10 s cancels.
  AddGoal(kHeartRate, 10, 2, 100.f, 1, 10);
  Feed(hr, 120.f);  // timer starts
  Advance(5s);
  // Feed lets one second pass, so this sample comes 6 s after the crossing, inside the 10 s
  // debounce.
  Feed(hr, 90.f);  // back below: cancelled
  Advance(20s);
  EXPECT_EQ(Goals().size(), 1u);
  Feed(hr, 120.f);
  // The crossing was the sample before this one. After two feeds 2 s have passed, and 8 s less 1
  // ms bring the clock to 9.999 s, just short of the debounce.
  const uint64_t last = Feed(hr, 125.f);
  Advance(8s - 1ms);
  EXPECT_EQ(Goals().size(), 1u);
  Advance(2ms);  // 10 s after the crossing
  ASSERT_EQ(Goals().size(), 2u);
  EXPECT_EQ(Goals()[1].goal_id(), 2u);
  // The timer decides when the goal is reported, but the time given is that of the latest sample
  // above the threshold, not that of the expiry.
  EXPECT_EQ(Goals()[1].achieved_time_ns(), last);

  // Initial delay 60 s with debounce 10 s: the first 50 s are ignored.
  AddGoal(kHeartRate, 10, 3, 100.f, 1, 10, 60);
  // The hold-off is the initial delay less the debounce, 60 - 10 = 50 s. These 49 samples and the
  // half second after them reach 49.5 s, so none of them may start the debounce.
  for (int i = 0; i < 49; ++i) Feed(hr, 150.f);
  Advance(500ms);
  EXPECT_EQ(Goals().size(), 2u);
  Advance(1s);  // past 50 s: hold-off over
  // Fed at 50.5 s, this is the first sample that counts. The debounce therefore ends at 60.5 s,
  // and the two steps below stop 1 ms on either side of it.
  Feed(hr, 150.f);
  Advance(9s - 1ms);
  EXPECT_EQ(Goals().size(), 2u);
  Advance(2ms);  // 10 s after the first counted crossing
  ASSERT_EQ(Goals().size(), 3u);
  EXPECT_EQ(Goals()[2].goal_id(), 3u);
  // The debounce and hold-off timers that fired are not cancelled again.
  EXPECT_FALSE(logs_.Contains("tried to cancel expired/invalid timer"));
  EXPECT_FALSE(logs_.Contains("Failed to cancel CHRE timer."));
}

TEST_F(ConsumerTest, RemovedGoalsAndTemporalGoalsOnValueTrackers) {
  HeartRateConsumer hr;
  hr.SetCapabilityCallback(Running);
  Register(hr);
  SetHostId();
  SetTracking(Tracking(kHeartRate, kStartCmd, {10}));
  AddGoal(kHeartRate, 10, 4, 100.f);
  hmo::msg::RemoveGoal remove;
  remove.set_goal_id(4);
  Send(3, remove);
  // The sample is well above the removed threshold, so a goal still in place would show up here.
  Feed(hr, 200.f);
  EXPECT_TRUE(Goals().empty());

  AddGoal(kHeartRate, 10, 5, 100.f);
  Run([&] {
    // The goal may sit in any of the trackers, so it is looked up by its id. Giving that tracker a
    // duration threshold must be refused, as it already holds a value threshold.
    for (hmo::ThresholdTracker& t : hr.GetThresholdTrackers()) {
      if (t.goal_id() == 5u) t.SetTemporalThreshold(6, 1);
    }
  });
  EXPECT_TRUE(logs_.Contains(
      "Value-based threshold is already set for this consumer - skipping duration threshold."));
  // The refused call has left goal 5 intact, and it is still reached in the ordinary way.
  Feed(hr, 200.f);
  ASSERT_EQ(Goals().size(), 1u);
  EXPECT_EQ(Goals()[0].goal_id(), 5u);
}

TEST_F(ConsumerTest, TemporalGoalsRunWithTheWorkout) {
  hmo::TemporalHealthMetricsConsumer duration(CanonicalType::CANONICAL_TYPE_ACTIVE_DURATION);
  duration.SetCapabilityCallback(Running);
  Register(duration);
  SetHostId();

  // 40 min done already: a 30 min goal reports at once.
  auto start = Tracking(kActiveDuration, kStartCmd, {41});
  // Tracking messages take host time in milliseconds while HostNow() counts nanoseconds.
  start.set_start_timestamp_ms(static_cast<int64_t>(HostNow() / 1'000'000));
  start.set_workout_duration_ms(40 * 60 * 1000);
  SetTracking(start);
  AddGoal(kActiveDuration, 41, 8, 30 * 60.f);
  ASSERT_EQ(Goals().size(), 1u);
  // The 30 minutes were passed before the goal existed, so the time of achievement is the moment
  // it was added.
  EXPECT_EQ(Goals()[0].achieved_time_ns(), HostNow());

  // From 0: paused at 20 min, the goal waits; resume runs the last 10 min.
  SetTracking(Tracking(kActiveDuration, kStopCmd, {41}));
  start.set_start_timestamp_ms(static_cast<int64_t>(HostNow() / 1'000'000));
  start.set_workout_duration_ms(0);
  SetTracking(start);
  AddGoal(kActiveDuration, 41, 9, 30 * 60.f);
  Advance(20min);
  SetTracking(Tracking(kActiveDuration, kPauseCmd, {41}));
  // An hour of pause must not count: with it the duration would stand at 80 minutes and the goal
  // would be long past.
  Advance(60min);
  auto resume = Tracking(kActiveDuration, kResumeCmd, {41});
  resume.set_start_timestamp_ms(static_cast<int64_t>(HostNow() / 1'000'000));
  // The resume message states the 20 minutes done so far together with a new start time, which
  // leaves 30 - 20 = 10 minutes, or 600 s.
  resume.set_workout_duration_ms(20 * 60 * 1000);
  SetTracking(resume);
  const uint64_t due = HostNow() + 600 * kSecondNs;
  Advance(10min - 1ms);
  EXPECT_EQ(Goals().size(), 1u);
  Advance(2ms);
  ASSERT_EQ(Goals().size(), 2u);
  EXPECT_EQ(Goals()[1].goal_id(), 9u);
  // The goal must not be early, and it may be late by no more than the final step past the due
  // time.
  EXPECT_GE(Goals()[1].achieved_time_ns(), due);
  EXPECT_LE(Goals()[1].achieved_time_ns(), HostNow());
  EXPECT_FALSE(logs_.Contains("tried to cancel expired/invalid timer"));
  EXPECT_FALSE(logs_.Contains("Failed to cancel CHRE timer."));
}

// ---------------------------------------------------------------- temporal

TEST_F(ConsumerTest, TemporalWorkoutStateEvents) {
  hmo::TemporalHealthMetricsConsumer duration(CanonicalType::CANONICAL_TYPE_ACTIVE_DURATION);
  duration.SetCapabilityCallback(Running);
  Register(duration);
  auto start = Tracking(kActiveDuration, kStartCmd, {41, 42});
  // The workout starts at 1 s of host time, which is already past. An accumulated duration is the
  // one sent plus the time since that start.
  start.set_start_timestamp_ms(1000);
  start.set_workout_duration_ms(5000);
  start.set_segment_duration_ms(2000);
  SetTracking(start);
  auto posted = Offloaded();
  ASSERT_EQ(posted.size(), 2u);
  const int64_t since_start = static_cast<int64_t>(HostNow()) - 1'000'000'000;
  EXPECT_EQ(posted[0].derivation, DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_DURATION);
  EXPECT_EQ(posted[1].derivation, DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_DURATION);
  for (const auto& u : posted) {
    EXPECT_EQ(u.workout_state, hmo::WorkoutState::kStart);
    EXPECT_EQ(u.start_timestamp, 1'000'000'000);
    EXPECT_EQ(u.accuracy, 5);
  }
  EXPECT_EQ(posted[0].accumulated_duration, 5'000'000'000 + since_start);
  EXPECT_EQ(posted[1].accumulated_duration, 2'000'000'000 + since_start);

  Advance(30s);
  SetTracking(Tracking(kActiveDuration, kPauseCmd, {41, 42}));
  // These 30 s pass after the pause and must not appear in the durations checked below.
  Advance(30s);
  posted = Offloaded();
  ASSERT_EQ(posted.size(), 4u);
  // A pause is posted with the state kStop, so this consumer's receiver sees no separate paused
  // state here.
  EXPECT_EQ(posted[2].workout_state, hmo::WorkoutState::kStop);
  // 5 s sent with the start plus 30 s run make 35 s; the segment likewise has 2 + 30 = 32 s.
  EXPECT_EQ(posted[2].accumulated_duration, 35'000'000'000 + since_start);  // frozen
  EXPECT_EQ(posted[3].accumulated_duration, 32'000'000'000 + since_start);

  // A duration cannot be worked out without a start time, so the message is logged and nothing is
  // posted.
  SetTracking(Tracking(kActiveDuration, kStartCmd, {41}));  // no start timestamp
  EXPECT_EQ(Offloaded().size(), 4u);
  EXPECT_TRUE(logs_.Contains("SetTracking message missing start timestamp"));
}

// ---------------------------------------------------------------- opaque

TEST_F(ConsumerTest, OpaqueSamplesAreBatchedWithoutTracking) {
  TokensConsumer tokens([](const pw::ConstByteSpan& bytes) { return bytes; });
  // No capability callback is set and no tracking message is sent: opaque samples are accepted
  // without either.
  Register(tokens);
  SetHostId();
  const std::array<std::byte, 3> a = {std::byte{1}, std::byte{2}, std::byte{3}};
  const std::array<std::byte, 2> b = {std::byte{9}, std::byte{8}};
  const uint64_t t = Now();
  Run([&] {
    tokens.OnSample({t + 10, 5, pw::ConstByteSpan(a)});
    tokens.OnSample({t + 5, 5, pw::ConstByteSpan(b)});  // older: dropped
  });
  EXPECT_TRUE(logs_.Contains("Dropping CANONICAL_TYPE_SENSOR_COMPRESSION sample with timestamp"));
  hmo::msg::Flush flush;
  flush.set_canonical_type(hmo::msg::CANONICAL_TYPE_SENSOR_COMPRESSION);
  // The flush makes the batch go out now, so the test need not wait for the batching parameters to
  // trigger it.
  Send(4, flush);
  const auto updates = Updates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].opaque_value_bytes(), std::string("\x01\x02\x03"));
  // Opaque data goes to the host only and is not posted to the offload data provider.
  EXPECT_TRUE(Offloaded().empty());
}

// ---------------------------------------------------------------- faults

TEST_F(ConsumerTest, AGoalReachedBeforeTheHostIsKnownIsReportedOnceItIs) {
  HeartRateConsumer hr;
  hr.SetCapabilityCallback(Running);
  Register(hr);
  SetTracking(Tracking(kHeartRate, kStartCmd, {10}));
  AddGoal(kHeartRate, 10, 11, 100.f);
  const uint64_t reached = Feed(hr, 130.f);
  EXPECT_TRUE(Goals().empty());
  Feed(hr, 140.f);  // still no host: kept, with the first achievement time
  // Learning the host is enough to deliver the waiting goal; no further sample is needed.
  SetHostId();
  auto goals = Goals();
  ASSERT_EQ(goals.size(), 1u);
  EXPECT_EQ(goals[0].goal_id(), 11u);
  EXPECT_EQ(goals[0].achieved_time_ns(), reached);
  Feed(hr, 150.f);
  EXPECT_EQ(Goals().size(), 1u);  // reported once
}

TEST_F(ConsumerTest, NonFiniteSamplesAreRefusedAndCounted) {
  HeartRateConsumer hr;
  hr.SetCapabilityCallback(Running);
  Register(hr);
  SetTracking(Tracking(kHeartRate, kStartCmd, {10, 11}));
  Feed(hr, 60.f);
  Feed(hr, std::numeric_limits<float>::quiet_NaN());
  Feed(hr, std::numeric_limits<float>::infinity());
  Feed(hr, 80.f);
  // NaN and infinity are each refused and counted once.
  EXPECT_EQ(hr.non_finite_samples(), 2u);
  EXPECT_EQ(hr.workout_stats().count(), 2);
  // (60 + 80) / 2 = 70. A NaN let into a running average would turn every later average into NaN.
  EXPECT_DOUBLE_EQ(hr.workout_stats().running_average(), 70.0);

  DistanceConsumer distance;
  distance.SetCapabilityCallback(Running);
  Register(distance);
  SetTracking(Tracking(kDistance, kStartCmd, {21}));
  Increment(distance, 5.f);
  Increment(distance, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(distance.workout_total(), 5.f);
  auto offset = Tracking(kDistance, 0, {});
  offset.mutable_workout_offset()->set_float_value(std::numeric_limits<float>::quiet_NaN());
  SetTracking(offset);
  // An offset that is not a number leaves the total as it was instead of replacing or clearing it.
  EXPECT_EQ(distance.workout_total(), 5.f);
  // The refused increment and the refused offset both count.
  EXPECT_EQ(distance.non_finite_samples(), 2u);
}

TEST_F(ConsumerTest, HostValuesBeyondTheLimitsStopThere) {
  StepsConsumer steps;
  steps.SetCapabilityCallback(Running);
  Register(steps);
  auto offset = Tracking(kSteps, 0, {});
  // One below the largest int, so adding 5 would overflow; the total must stop at the maximum
  // rather than turn negative.
  offset.mutable_always_on_offset()->set_int_value(0x7FFFFFFE);
  SetTracking(offset);
  SetTracking(Tracking(kSteps, kStartCmd, {20}));
  Increment(steps, 5);
  EXPECT_EQ(steps.always_on_total(), std::numeric_limits<int>::max());

  // A duration goal of 1e30 s runs (practically) for ever; one that is not a
  // number is not set.
  hmo::TemporalHealthMetricsConsumer duration(CanonicalType::CANONICAL_TYPE_ACTIVE_DURATION);
  duration.SetCapabilityCallback(Running);
  Register(duration);
  SetHostId();
  auto start = Tracking(kActiveDuration, kStartCmd, {41});
  // The largest millisecond value does not fit 64 bits once it is scaled to nanoseconds, so the
  // conversion has to be limited.
  start.set_start_timestamp_ms(std::numeric_limits<int64_t>::max());
  SetTracking(start);
  EXPECT_EQ(duration.GetWorkoutDurationNanos(), 0);  // starts in the far future
  // 1e30 s cannot be held in 64-bit nanoseconds either. A wrapped value could give a short timer,
  // and the goal would show up within the 24 hours below.
  AddGoal(kActiveDuration, 41, 1, 1e30f);
  AddGoal(kActiveDuration, 42, 2, std::numeric_limits<float>::quiet_NaN());
  Advance(24h);
  EXPECT_TRUE(Goals().empty());
  EXPECT_TRUE(logs_.Contains("Duration goal for CANONICAL_TYPE_ACTIVE_DURATION is not a number"));
}

}  // namespace
