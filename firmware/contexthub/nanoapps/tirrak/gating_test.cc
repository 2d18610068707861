// The low-SpO2 gates: accelerometer stillness with its debouncer, the
// barometer's plausibility and reopening hold, and the sleep gate's asleep
// time over the last 150 minutes.

#include "tirrak/gating.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace chre::tirrak {
namespace {

constexpr uint64_t kSecond = 1'000'000'000ull;

struct Gates : GatingCallback {
  void GatingUpdateCallback(GatingUpdateType type) override { updates.push_back(type); }
  std::vector<GatingUpdateType> updates;
};

// Accelerometer at 25 Hz; `moving` windows carry a 2-g shake.
class AccelGateTest : public ::testing::Test {
 protected:
  void Window(bool moving) {
    for (int i = 0; i < 64; ++i, t_ += 40'000'000) {
      const float shake = moving ? (i % 2 ? 10.0f : -10.0f) : 0.01f * static_cast<float>(i % 3);
      const float xyz[3] = {shake, 0.1f, 9.81f};
      accel_.HandleAccelData(xyz, t_);
    }
  }
  Gates gates_;
  MotionCheck motion_;
  AccelManager accel_{gates_, motion_};
  uint64_t t_ = kSecond;
};

TEST_F(AccelGateTest, FirstStillWindowOpensAndTwoMovingWindowsWithinFiveClose) {
  // A window is judged at the first sample of the next.
  Window(false);
  EXPECT_TRUE(gates_.updates.empty());
  Window(false);
  EXPECT_TRUE(accel_.gate_sent()) << "the first still window opens at once";
  ASSERT_EQ(gates_.updates.size(), 1u);
  EXPECT_EQ(gates_.updates[0], GatingUpdateType::kAccelerometer);
  for (int i = 0; i < 8; ++i) Window(false);
  Window(true);
  Window(false);  // one moving window alone keeps the gate
  Window(true);
  EXPECT_TRUE(accel_.gate_sent());
  Window(false);  // a second within five windows, open for more than nine: closed
  EXPECT_FALSE(accel_.gate_sent());
  EXPECT_EQ(gates_.updates.size(), 2u);
  EXPECT_GE(accel_.history().size(), 6u);
  EXPECT_EQ(accel_.GetAccelGatingHistory(t_).count(), 2u);  // open duration, then running
}

TEST_F(AccelGateTest, SamplesTooCloseAreDroppedAndLateOnesFailTheRate) {
  const float xyz[3] = {0, 0, 9.81f};
  accel_.HandleAccelData(xyz, kSecond);
  accel_.HandleAccelData(xyz, kSecond + 20'000'000);  // dropped
  EXPECT_TRUE(accel_.sampling_rate_stats().passing);
  accel_.HandleAccelData(xyz, kSecond + 100'000'000);
  EXPECT_FALSE(accel_.sampling_rate_stats().passing);
  EXPECT_TRUE(accel_.IsReceivingData(kSecond + 5'000'000'000ull));
  EXPECT_FALSE(accel_.IsReceivingData(kSecond + 6'000'000'000ull));
  accel_.Reset();
  EXPECT_EQ(gates_.updates.size(), 1u);  // the reset re-notifies
}

TEST(BarometerGateTest, ClosesAtOnceAndReopensAfterTheHold) {
  Gates gates;
  BarometerManager barometer(gates);
  uint64_t t = kSecond;
  const auto sample = [&](float hpa) {
    barometer.HandleBarometerData(hpa, t, 0);
    t += 125'000'000;
  };
  sample(1000);  // no buckets yet, no filtered sample: both checks pass
  EXPECT_TRUE(barometer.gate_sent());
  ASSERT_EQ(gates.updates.size(), 1u);
  barometer.min_pressure_hpa = 1001;  // now below the minimum
  sample(1000);
  EXPECT_FALSE(barometer.gate_sent());
  barometer.min_pressure_hpa = 747;
  for (int i = 0; i < 12; ++i) sample(1000);  // 1.5 s of passing samples
  EXPECT_FALSE(barometer.gate_sent());
  sample(1000);
  EXPECT_TRUE(barometer.gate_sent());
  EXPECT_EQ(gates.updates.size(), 3u);
  // A spread above the maximum delta closes it.
  barometer.max_delta_hpa = 0.5f;
  sample(1100);
  EXPECT_FALSE(barometer.gate_sent());
  EXPECT_EQ(barometer.history().size(), 1u);  // one raw value a minute
}

struct TestClock : SleepManager::Clock {
  uint64_t Now() override { return now; }
  uint64_t now = 0;
};

TEST(SleepGateTest, AsleepMoreThanThirtyMinutesOfTheLastTwoAndAHalfHours) {
  Gates gates;
  TestClock clock;
  clock.now = 10'000 * kSecond;
  SleepManager sleep(gates, clock);
  EXPECT_TRUE(sleep.gate());  // open until a state arrives
  sleep.HandleNewApneaAfeState(1);
  EXPECT_FALSE(sleep.gate());
  ASSERT_EQ(gates.updates.size(), 1u);
  EXPECT_EQ(gates.updates[0], GatingUpdateType::kSleep);
  clock.now += 1800 * kSecond;
  sleep.HandleEvent(0, 0x0001, nullptr, std::nullopt);
  EXPECT_FALSE(sleep.gate()) << "exactly 30 minutes is not more";
  clock.now += 10 * kSecond;  // the re-evaluation time
  EXPECT_FALSE(sleep.HandleEvent(0, 0x0001, nullptr, std::nullopt));
  EXPECT_TRUE(sleep.gate());
  // The AFE control nanoapp's state only from its instance.
  const uint8_t off = 0;
  EXPECT_FALSE(sleep.HandleEvent(7, kAfeStateEvent, &off, 8));
  EXPECT_TRUE(sleep.HandleEvent(8, kAfeStateEvent, &off, 8));
  EXPECT_EQ(sleep.state(), 0);
  EXPECT_EQ(sleep.GetLastSleepStateChangeTimeNs(), clock.now);
  EXPECT_EQ(sleep.ComputeCurrentAsleepTimeNs(clock.now), 1810 * kSecond);
  // Stale changes fall out of the window.
  EXPECT_EQ(sleep.ComputeCurrentAsleepTimeNs(clock.now + 9000 * kSecond), 0u);
}

TEST(SleepGateTest, AFullChangeHistoryGivesNoAsleepTime) {
  Gates gates;
  TestClock clock;
  clock.now = 100'000 * kSecond;
  SleepManager sleep(gates, clock);
  for (int i = 0; i < 120; ++i) {
    sleep.HandleNewApneaAfeState(static_cast<uint8_t>(1 - i % 2));
    clock.now += 60 * kSecond;
  }
  EXPECT_EQ(sleep.changes().count(), 120u);
  EXPECT_EQ(sleep.ComputeCurrentAsleepTimeNs(clock.now), 0u);
}

}  // namespace
}  // namespace chre::tirrak
