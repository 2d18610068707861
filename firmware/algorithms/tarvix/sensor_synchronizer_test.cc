/*
 * Drives SensorSynchronizer with hand-picked timestamps and checks two things: the status each
 * AddSample returns and the order in which samples come out. The fixture's two callbacks append to
 * one shared string, "a" or "b" plus the timestamp, so a single comparison covers order,
 * duplicates and omissions across both sensors. Buffers hold four samples per sensor, few enough
 * for a test to overflow one. A separate death test covers construction without a callback.
 */
#include "tarvix/algorithms/sensor_synchronizer.h"

#include <string>

#include "gtest/gtest.h"

namespace tarvix::common {
namespace {

struct Ppg {
  uint64_t timestamp_ns;
  float value;
};
struct Accel {
  uint64_t timestamp_ns;
  float x, y, z;
};

class SynchronizerTest : public ::testing::Test {
 protected:
  using Sync = SensorSynchronizer<Ppg, 4, Accel, 4>;
  // Both lambdas capture the fixture, so every synchronizer made in one test writes to the same
  // order_; clear it before checking a second one.
  Sync Make(const SensorSynchronizerConfig& config) {
    return Sync(
        config, [this](const Ppg& p) { order_ += "a" + std::to_string(p.timestamp_ns) + " "; },
        [this](const Accel& a) { order_ += "b" + std::to_string(a.timestamp_ns) + " "; });
  }
  std::string order_;
};

TEST_F(SynchronizerTest, OrderedModeDeliversByTimestamp) {
  Sync sync = Make({});
  EXPECT_EQ(sync.AddSample(Ppg{10, 0}), pw::OkStatus());
  EXPECT_EQ(sync.AddSample(Ppg{30, 0}), pw::OkStatus());
  EXPECT_EQ(order_, "");  // waits for B
  EXPECT_EQ(sync.AddSample(Accel{20, 0, 0, 0}), pw::OkStatus());
  EXPECT_EQ(sync.AddSample(Accel{30, 0, 0, 0}), pw::OkStatus());
  // At the shared timestamp 30, A is delivered before B.
  EXPECT_EQ(order_, "a10 b20 a30 b30 ");
}

TEST_F(SynchronizerTest, ResampleModePicksTheNearestBTheLaterOnATie) {
  SensorSynchronizerConfig config;
  config.resample_mode = true;
  config.resample_tolerance_ns = 10;
  Sync sync = Make(config);
  EXPECT_EQ(sync.AddSample(Accel{95, 0, 0, 0}), pw::OkStatus());
  EXPECT_EQ(sync.AddSample(Accel{105, 0, 0, 0}), pw::OkStatus());
  EXPECT_EQ(sync.AddSample(Ppg{100, 0}), pw::OkStatus());
  EXPECT_EQ(order_, "");  // the newest B is not yet 10 past
  EXPECT_EQ(sync.AddSample(Accel{111, 0, 0, 0}), pw::OkStatus());
  // 95 and 105 are both 5 away from 100, and the later one wins. The match is settled once a B
  // beyond 100 + 10 = 110 exists, which 111 is and 105 was not.
  EXPECT_EQ(order_, "a100 b105 ");
  order_.clear();
  EXPECT_EQ(sync.AddSample(Ppg{107, 0}), pw::OkStatus());
  EXPECT_EQ(sync.AddSample(Accel{130, 0, 0, 0}), pw::OkStatus());
  // For A at 107, B at 105 is 2 away and 111 is 4 away, so 105 is reused. It comes first because
  // 105 is earlier than 107.
  EXPECT_EQ(order_, "b105 a107 ");  // 105 matched again, before the later A
}

TEST_F(SynchronizerTest, StatusesReportIntervalsOverwritesAndAlternation) {
  SensorSynchronizerConfig config;
  config.sensor_a.interval_check_enabled = true;
  config.sensor_a.range = {10, 10};
  Sync sync = Make(config);
  EXPECT_EQ(sync.AddSample(Ppg{10, 0}), pw::OkStatus());
  // The step of 15 breaks the range of exactly 10, yet the sample is kept: 35 passes because it is
  // measured from 25, and 10, 25, 35 and 45 fill the four slots, so 55 overflows.
  EXPECT_EQ(sync.AddSample(Ppg{25, 0}), pw::Status::OutOfRange());
  EXPECT_EQ(sync.AddSample(Ppg{35, 0}), pw::OkStatus());
  EXPECT_EQ(sync.AddSample(Ppg{45, 0}), pw::OkStatus());
  EXPECT_EQ(sync.AddSample(Ppg{55, 0}), pw::Status::ResourceExhausted());  // 10 overwritten

  SensorSynchronizerConfig alternating;
  alternating.alternation_check_enabled = true;
  alternating.alternation_max_gap_ns = 100;
  Sync checked = Make(alternating);
  order_.clear();
  // Counting B as −1 and A as +1, the balance runs −1 after B1, 0 after A2, 1 after A3 and 2 after
  // A4, which is outside the limit.
  EXPECT_EQ(checked.AddSample(Accel{1, 0, 0, 0}), pw::OkStatus());
  EXPECT_EQ(checked.AddSample(Ppg{2, 0}), pw::OkStatus());  // balance starts at 0
  EXPECT_EQ(checked.AddSample(Ppg{3, 0}), pw::OkStatus());
  EXPECT_EQ(checked.AddSample(Ppg{4, 0}), pw::OkStatus());
  // B5 releases A2..A4: two A samples in a row after A2 leave −1…+1.
  EXPECT_EQ(checked.AddSample(Accel{5, 0, 0, 0}), pw::Status::DataLoss());
  EXPECT_EQ(order_, "b1 a2 a3 a4 ");  // B5, in the failed round, is consumed
}

TEST(SynchronizerDeathTest, CallbacksAreRequired) {
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the commas
  // of the template argument list.
  EXPECT_DEATH((SensorSynchronizer<Ppg, 2, Accel, 2>({}, nullptr, [](const Accel&) {})),
               "sensor_a_callback_ != nullptr");
}

}  // namespace
}  // namespace tarvix::common
