// The per-minute masks: signal quality from R² of the second's sums and the
// LED currents; wakeful movement from movement blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bqm/masks.h"

namespace tarvix::device::algorithms::bqm {
namespace {

constexpr uint64_t kSecond = 1'000'000'000ull;

// The sums of 25 samples of a pulse: infrared = p, red = red_sign · p,
// green = p (zero signal when `flat`).
SignalQualityData Second(uint64_t t, float red_sign = 1.0f, bool flat = false) {
  SignalQualityData d{t, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (flat) return d;
  for (int i = 0; i < 25; ++i) {
    const float p = 100.0f * std::sin(2.0f * 3.14159265f * static_cast<float>(i) / 12.5f) + 7.0f;
    const float r = red_sign * p;
    d.sum_infrared += p;
    d.sum_red += r;
    d.sum_green += p;
    d.sum_square_infrared += p * p;
    d.sum_square_red += r * r;
    d.sum_square_green += p * p;
    d.sum_red_infrared += r * p;
    d.sum_green_infrared += p * p;
    d.sum_green_red += p * r;
  }
  return d;
}

class SignalQualityTest : public ::testing::Test {
 protected:
  SignalQualityTest() {
    quality_.RegisterMaskCallback([this](const SignalQualityMask& m) { masks_.push_back(m); });
    quality_.RegisterMetricCallback(
        [this](const SignalQualityMetric& m) { metrics_.push_back(m); });
  }
  // The warm-up, then a minute of `flat` seconds followed by good ones.
  void Minute(int good, float jump = 0.0f) {
    for (int s = 0; s < 5; ++s)
      ASSERT_TRUE(quality_.HandleSignalQualityData(Second(t_++ * kSecond, 1, true)).ok());
    quality_.AddPpgControllerData({t_ * kSecond, 1.0f, 1.0f, 1.0f}).IgnoreError();
    for (int s = 0; s < 60; ++s) {
      if (s == 40)
        quality_.AddPpgControllerData({t_ * kSecond, 1.0f, 1.0f + jump, 1.0f}).IgnoreError();
      ASSERT_TRUE(quality_.HandleSignalQualityData(Second(t_++ * kSecond, 1, s < 60 - good)).ok());
    }
  }
  SignalQuality quality_{CreateAlgorithmConfiguration(ModelId::kModel3).signal_quality};
  std::vector<SignalQualityMask> masks_;
  std::vector<SignalQualityMetric> metrics_;
  uint64_t t_ = 100;
};

TEST_F(SignalQualityTest, HalfTheMinuteGoodWithoutALedJump) {
  struct Case {
    int good;
    float jump;
    bool expected;
  };
  for (const Case c : {Case{29, 0.0f, false}, Case{30, 0.0f, true}, Case{60, 0.02f, false},
                       Case{60, 0.005f, true}}) {
    SCOPED_TRACE(c.good);
    quality_.Reset();
    masks_.clear();
    metrics_.clear();
    Minute(c.good, c.jump);
    ASSERT_EQ(masks_.size(), 1u);
    EXPECT_EQ(masks_[0].good, c.expected);
    EXPECT_EQ(masks_[0].timestamp_ns, (t_ - 60) * kSecond);  // the minute's first second
    EXPECT_EQ(metrics_.size(), 60u);                         // the warm-up sends none
  }
}

TEST_F(SignalQualityTest, NegativeCorrelationIsABadSecond) {
  for (int s = 0; s < 6; ++s)
    quality_.HandleSignalQualityData(Second(s * kSecond, -1.0f)).IgnoreError();
  ASSERT_EQ(metrics_.size(), 1u);
  EXPECT_NEAR(metrics_[0].r2[0], -1.0f, 1e-3f);
  EXPECT_NEAR(metrics_[0].r2[1], 1.0f, 1e-3f);
  EXPECT_FALSE(metrics_[0].good);
  // A flat channel, exactly or by a rounding residue below 0.
  EXPECT_EQ(SignalQuality::SignedR2(1, 0, 2, 0, 0, 25), 0.0f);
  EXPECT_EQ(SignalQuality::SignedR2(1, 1, 2, 0.04f, 1, 25), 0.0f);
}

// Seconds of accelerometer moments: quiet, or moving (variance above the
// threshold), at a posture angle (rad) from the x axis towards z.
SleepWakeData Accel(uint64_t t, bool moving, float angle = 1.5707963f) {
  const float x = 1000.0f * std::cos(angle), z = 1000.0f * std::sin(angle);
  const float extra = moving ? 200000.0f : 0.0f;
  return {t, x * x + extra, 0.0f, z * z, x, 0.0f, z};
}

class WakefulMovementTest : public ::testing::Test {
 protected:
  WakefulMovementTest() {
    calculator_.RegisterMaskCallback([this](const SleepWakeMask& m) { masks_.push_back(m); });
    for (int s = 0; s < 5; ++s) Feed(false);  // the warm-up
    start_ = t_;
  }
  void Feed(bool moving, float angle = 1.5707963f) {
    ASSERT_TRUE(
        calculator_.HandleSleepWakeProcessorData(Accel(t_++ * kSecond, moving, angle)).ok());
  }
  void Feed(int n, bool moving, float angle = 1.5707963f) {
    for (int i = 0; i < n; ++i) Feed(moving, angle);
  }
  WakefulMovementCalculator calculator_{
      CreateAlgorithmConfiguration(ModelId::kModel3).wakeful_movement};
  std::vector<SleepWakeMask> masks_;
  uint64_t t_ = 1;
  uint64_t start_ = 0;
};

TEST_F(WakefulMovementTest, ElevenWakefulSecondsAreAsleepTwelveAreNot) {
  for (int moving : {11, 12}) {
    SCOPED_TRACE(moving);
    calculator_.Reset();
    masks_.clear();
    Feed(5, false);
    const uint64_t start = t_;
    Feed(moving, true);  // wakeful from its fifth moving second
    Feed(60 - moving, false);
    ASSERT_EQ(masks_.size(), 1u);
    EXPECT_EQ(masks_[0].timestamp_ns, start * kSecond);
    EXPECT_EQ(masks_[0].value, moving == 11 ? 1 : 0);
  }
}

TEST_F(WakefulMovementTest, ShortMovementCountsOnlyWithAPostureChange) {
  struct Case {
    float change;
    uint8_t expected;
  };
  for (const Case c : {Case{0.05f, 1}, Case{0.15f, 0}}) {
    SCOPED_TRACE(c.change);
    calculator_.Reset();
    masks_.clear();
    Feed(5, false);
    Feed(11, true);   // wakeful: 11 seconds
    Feed(11, false);  // closes it
    // Four moving seconds, then quiet at the new posture.
    Feed(4, true);
    Feed(34, false, 1.5707963f - c.change);
    ASSERT_EQ(masks_.size(), 1u);
    EXPECT_EQ(masks_[0].value, c.expected);  // 11, or 11 + 4
  }
}

TEST_F(WakefulMovementTest, AWindowEndingInAnOpenBlockWaitsForIt) {
  // 10 wakeful seconds, then a block opening two seconds before the end.
  Feed(10, true);
  Feed(11, false);
  Feed(37, false);
  Feed(2, true);  // seconds 59 and 60: the window is held
  EXPECT_TRUE(masks_.empty());
  Feed(3, true);  // the fifth moving second: wakeful, the window gets its 2
  ASSERT_EQ(masks_.size(), 1u);
  EXPECT_EQ(masks_[0].timestamp_ns, start_ * kSecond);
  EXPECT_EQ(masks_[0].value, 0);  // 10 + 2

  // Closing without turning wakeful releases the window as it was.
  calculator_.Reset();
  masks_.clear();
  Feed(5, false);
  Feed(10, true);
  Feed(11, false);
  Feed(37, false);
  Feed(2, true);
  Feed(10, false);
  EXPECT_TRUE(masks_.empty());
  Feed(false);  // the eleventh quiet second
  ASSERT_EQ(masks_.size(), 1u);
  EXPECT_EQ(masks_[0].value, 1);
}

}  // namespace
}  // namespace tarvix::device::algorithms::bqm
