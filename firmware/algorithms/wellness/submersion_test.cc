#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/submersion.h"

namespace {

constexpr double kLand = 1013.25;

class SubmersionTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSubmersionAlgorithm(&s_); }
  // Feeds the pressures at 8 Hz, keeping the state as the handler does;
  // returns the state after each sample.
  std::vector<uint8_t> Feed(const std::vector<double>& p) {
    std::vector<uint8_t> out;
    for (double v : p) out.push_back(state_ = ProcessBarometerSample(&s_, state_, v));
    return out;
  }
  std::vector<double> Flat(double level, int n, double wobble = 0.02) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(level + (i % 2 ? wobble : -wobble));
    return v;
  }
  submersion_state_t s_;
  uint8_t state_ = 0;
};

TEST_F(SubmersionTest, UntilTheBuffersFillTheStatePassedInStands) {
  const SubmersionDebugState before = *GetDebugState(&s_);
  for (int i = 0; i < 40; ++i) {
    // 40 pressures hold only 39 differences: still not full.
    const uint8_t in = static_cast<uint8_t>(i % 2);
    EXPECT_EQ(ProcessBarometerSample(&s_, in, kLand + (i == 20 ? 10.0 : 0.0)), in) << i;
  }
  EXPECT_EQ(0, std::memcmp(&before, GetDebugState(&s_), sizeof before));
  EXPECT_EQ(GetPressureBaseline(&s_), 0.0);
}

TEST_F(SubmersionTest, DiveOfThirtyCentimetresIsWaterAndTheReturnClearsIt) {
  Feed(Flat(kLand, 10 * 8));  // ten quiet seconds on land
  EXPECT_NEAR(GetPressureBaseline(&s_), kLand, 0.05);
  // Down to 30 cm (30 hPa) within a second, ten seconds of swimming
  // strokes (+-2 hPa) at depth, back up within a second, quiet on land.
  std::vector<double> dive;
  for (int i = 1; i <= 8; ++i) dive.push_back(kLand + 30.0 * i / 8);
  for (int i = 0; i < 80; ++i) dive.push_back(kLand + 30.0 + 2.0 * std::sin(i * 0.7));
  for (int i = 7; i >= 0; --i) dive.push_back(kLand + 30.0 * i / 8);
  const auto in = Feed(dive);
  int entered = -1;
  for (size_t i = 0; i < in.size(); ++i)
    if (in[i] && entered < 0) entered = static_cast<int>(i);
  ASSERT_GE(entered, 0);
  EXPECT_LE(entered, 8);                                           // within the descent
  for (size_t i = entered; i < 88; ++i) EXPECT_EQ(in[i], 1) << i;  // deep: stays in
  EXPECT_EQ(s_.deep, 1);
  const auto out = Feed(Flat(kLand, 20 * 8));
  int left = -1;
  for (size_t i = 0; i < out.size(); ++i)
    if (!out[i] && left < 0) left = static_cast<int>(i);
  ASSERT_GE(left, 0);
  EXPECT_LE(left, 8 * 8);  // once the differences settle (40 samples)
  for (size_t i = left; i < out.size(); ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(GetDebugState(&s_)->in_water_score, 0.0f);
}

TEST_F(SubmersionTest, SlowRiseOnLandIsNotWater) {
  Feed(Flat(kLand, 10 * 8));
  ASSERT_TRUE(s_.baseline_valid);
  // +4.5 hPa in steps of 1.5 hPa, one a second.
  std::vector<double> rise;
  double p = kLand;
  for (int step = 0; step < 3; ++step) {
    p += 1.5;
    for (int i = 0; i < 8; ++i) rise.push_back(p);
  }
  for (uint8_t s : Feed(rise)) EXPECT_EQ(s, 0);
  // The same rise in one step of 4.5 hPa is.
  SetUp();
  state_ = 0;
  Feed(Flat(kLand, 10 * 8));
  EXPECT_EQ(Feed({kLand + 4.5, kLand + 4.5, kLand + 4.5}).back(), 1);
}

TEST_F(SubmersionTest, DeepSwimStaysInWaterWhileThePressureMoves) {
  Feed(Flat(kLand, 10 * 8));
  Feed({kLand + 10, kLand + 20, kLand + 25});
  ASSERT_EQ(state_, 1);
  // Ten minutes between 22 and 28 hPa down: never out, never quiet.
  std::vector<double> swim;
  for (int i = 0; i < 10 * 60 * 8; ++i) swim.push_back(kLand + 25.0 + 3.0 * std::sin(i * 0.9));
  for (uint8_t s : Feed(swim)) ASSERT_EQ(s, 1);
  // A shallow dip that never reaches 20 hPa leaves the water when the exit
  // count-down (64 samples) runs out, even while moving.
  SetUp();
  state_ = 0;
  Feed(Flat(kLand, 10 * 8));
  Feed({kLand + 6, kLand + 12});
  ASSERT_EQ(state_, 1);
  std::vector<double> shallow;
  for (int i = 0; i < 100; ++i) shallow.push_back(kLand + 12.0 + 3.0 * std::sin(i * 0.9));
  const auto r = Feed(shallow);
  EXPECT_EQ(r[62], 1);
  EXPECT_EQ(r[63], 0);
  EXPECT_EQ(s_.deep, 0);
}

TEST_F(SubmersionTest, WithoutABaselineAFastStepEntersAndSettlingLeaves) {
  // A moving start never learns a baseline.
  std::vector<double> moving;
  for (int i = 0; i < 48; ++i) moving.push_back(kLand + (i % 2 ? 0.5 : -0.5));
  Feed(moving);
  ASSERT_FALSE(s_.baseline_valid);
  EXPECT_EQ(Feed({kLand + 3.5}).back(), 0);  // a difference of 3 hPa is not above it
  EXPECT_EQ(Feed({kLand + 7.0}).back(), 1);
  // Settled within 5 hPa of the buffer's mean: out.
  const auto r = Feed(Flat(kLand + 7.0, 48));
  EXPECT_EQ(r.back(), 0);
}

}  // namespace
