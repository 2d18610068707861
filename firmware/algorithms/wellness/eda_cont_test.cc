#include "wellness/eda_cont.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "gtest/gtest.h"

namespace {

std::vector<uint8_t> Samples(const std::vector<float>& values) {
  std::vector<uint8_t> out(values.size() * EDA_SAMPLE_BYTES, 0);
  for (size_t i = 0; i < values.size(); ++i)
    std::memcpy(&out[i * EDA_SAMPLE_BYTES + 8], &values[i], 4);
  return out;
}

std::vector<uint8_t> Temperatures(const std::vector<int32_t>& tenths) {
  std::vector<uint8_t> out(tenths.size() * EDA_SAMPLE_BYTES, 0);
  for (size_t i = 0; i < tenths.size(); ++i)
    std::memcpy(&out[i * EDA_SAMPLE_BYTES + 8], &tenths[i], 4);
  return out;
}

class EdaContTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_ = std::make_unique<eda_cont_state_t>();
    ASSERT_EQ(txalg_eda_cont_init(s_.get()), 0);
    ASSERT_EQ(txalg_eda_cont_start(s_.get()), 0);
  }
  // One minute of 25 Hz conductance following `level(t)` (t in s).
  void Minute(float (*level)(double)) {
    std::vector<float> v(1500);
    for (size_t i = 0; i < v.size(); ++i) v[i] = level(t_ + i / 25.0);
    t_ += 60;
    const std::vector<uint8_t> bytes = Samples(v);
    ASSERT_EQ(txalg_eda_cont_process_conductance_data(s_.get(), bytes.data(), 1500), 0);
  }
  std::unique_ptr<eda_cont_state_t> s_;
  double t_ = 0;
};

TEST_F(EdaContTest, TooFewLowPassedValuesGiveNanAndMinusThree) {
  Minute([](double) { return 2.0f; });
  eda_cont_minute_t out;
  EXPECT_EQ(txalg_eda_cont_process_60sec(s_.get(), &out, 1000, 2000), -3);
  EXPECT_TRUE(std::isnan(out.scl_level));
  EXPECT_TRUE(std::isnan(out.scl_slope));
  EXPECT_EQ(out.monotonic_s, 700u);
  EXPECT_EQ(out.real_s, 1700u);
  EXPECT_EQ(out.contact, 255);  // 1500 samples above 0.16: saturates
  EXPECT_EQ(out.activity_score, 255);
}

TEST_F(EdaContTest, SteadyRiseGivesItsLevelAndSlope) {
  // 0.1 µS a minute on 2 µS; the median and low-pass stages need some
  // ten minutes before the first minute value.
  eda_cont_minute_t out;
  int rc = -3;
  for (int m = 0; m < 14; ++m) {
    Minute([](double t) { return static_cast<float>(2.0 + 0.1 * t / 60.0); });
    rc = txalg_eda_cont_process_60sec(s_.get(), &out, 1000 + 60 * m, 5000 + 60 * m);
  }
  ASSERT_EQ(rc, 0);
  // The stages delay the level; the slope per ten values is 0.1 µS a
  // minute over the ~10 values of a minute.
  EXPECT_GT(out.scl_level, 2.3f);
  EXPECT_LT(out.scl_level, 3.4f);
  EXPECT_NEAR(out.scl_slope, 0.1f, 0.02f);
}

TEST_F(EdaContTest, SkinTemperatureKeepsSevenValuesAMinute) {
  std::vector<int32_t> burst;
  for (int i = 0; i < 10; ++i) burst.push_back(330 + i);  // 33.0 .. 33.9 °C
  const std::vector<uint8_t> bytes = Temperatures(burst);
  ASSERT_EQ(txalg_eda_cont_process_skin_temp_data(s_.get(), bytes.data(), 10), 0);
  EXPECT_EQ(s_->temp_count, 7);
  eda_cont_minute_t out;
  txalg_eda_cont_process_60sec(s_.get(), &out, 1000, 2000);
  EXPECT_NEAR(out.temp_level, 33.6f, 1e-4);  // the fit at the seventh value
  EXPECT_NEAR(out.temp_slope, 0.6f, 1e-4);   // 0.1 °C a value, × 6
  EXPECT_EQ(s_->temp_count, 0);
  // Four values are too few for a trend.
  ASSERT_EQ(txalg_eda_cont_process_skin_temp_data(s_.get(), bytes.data(), 4), 0);
  txalg_eda_cont_process_60sec(s_.get(), &out, 1060, 2060);
  EXPECT_EQ(out.temp_level, 0.0f);
  EXPECT_EQ(out.temp_slope, 0.0f);
}

TEST(EdaActivityTest, MovementRules) {
  struct Case {
    float previous_p, previous_bpm, p, bpm;
    bool movement;
  } cases[] = {
      {0.1f, 80, 0.96f, 60, true},    // very likely: regardless of the heart rate
      {0.1f, 80, 0.6f, 120, false},   // likely, calm heart, calm minute before
      {0.97f, 80, 0.6f, 120, true},   // likely after a movement minute
      {0.1f, 80, 0.6f, 141, true},    // likely with a fast heart
      {0.97f, 80, 0.4f, 150, false},  // unlikely
  };
  for (const Case& c : cases) {
    eda_activity_t a;
    txalg_eda_cont_activity_reset(&a);
    prv_eda_cont_activity_run_post_processing(&a, c.previous_p, c.previous_bpm);
    prv_eda_cont_activity_run_post_processing(&a, c.p, c.bpm);
    prv_eda_cont_activity_run_post_processing(&a, 0.0f, 60);  // delays the flag by a minute
    uint8_t flag = 9;
    ASSERT_EQ(txalg_eda_cont_activity_get_phase_delayed_movement_flag(&a, &flag), 0);
    EXPECT_EQ(flag != 0, c.movement) << c.p << " " << c.bpm;
  }
  EXPECT_EQ(txalg_eda_cont_activity_get_phase_delayed_movement_flag(nullptr, nullptr), -6);
}

}  // namespace
