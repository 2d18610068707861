// The off-body algorithm: signal features, the compiled tree's tie rules,
// the loose-saturation window, and the state machine on generated worn and
// removed traces scored by the compiled tree.

#include "vek/sensors/obd/llob_algo.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace vek::sensors::obd::algos::v2 {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(LlobSignalTest, PaddingSmoothingAndDcRemoval) {
  const float x[] = {1, 2, 3, 4};
  float out[16];
  size_t n = 0;
  ASSERT_TRUE(GeneratePaddedArray(x, 2, 1, out, n));
  EXPECT_EQ(std::vector<float>(out, out + n), (std::vector<float>{2, 1, 1, 2, 3, 4, 4}));
  EXPECT_FALSE(GeneratePaddedArray(x, 5, 0, out, n));
  ASSERT_TRUE(Smooth(x, 2, out));
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 1.5f, 2.5f, 3.5f}));
  // A constant has no AC part.
  const float flat[] = {5, 5, 5, 5, 5, 5};
  ASSERT_TRUE(RemoveDc(flat, 3, out));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], 0.0f);
}

TEST(LlobSignalTest, NChangeOfAPulse) {
  // Two seconds of a 1.2 Hz pulse at 25 Hz: about five zero crossings.
  std::vector<float> q;
  for (int i = 0; i < 50; ++i) q.push_back(static_cast<float>(std::sin(2 * kPi * 1.2 * i / 25.0)));
  const auto nc = CalculateNChange(q);
  ASSERT_TRUE(nc.has_value());
  EXPECT_NEAR(nc->n_zero_crossings, 5u, 1u);
  EXPECT_NEAR(nc->n_extrema, 5u, 1u);
  EXPECT_LT(nc->n_change, 20u);
}

TEST(LlobTreeTest, NodeOneSendsTiesRightEveryOtherNodeLeft) {
  std::array<double, kScoreInputs> x{};
  x[4] = 30000;  // N0 tie: left, to N1
  x[0] = 0.5;    // N1 tie: right, to N2 -> N3 -> N4 -> N5 (x[0] <= 0.6177)
  x[3] = 0;
  EXPECT_NEAR(model_v2::ScoreCalculation(x), 0.0165043, 1e-9);
  x[0] = 0.4999;  // N1 left: N16 -> N17 -> N18 -> N19
  EXPECT_NEAR(model_v2::ScoreCalculation(x), 0.437063, 1e-9);
  x[15] = 0.02880774438;  // N19 tie: left
  EXPECT_NEAR(model_v2::ScoreCalculation(x), 0.437063, 1e-9);
  x[15] = 0.03;
  EXPECT_NEAR(model_v2::ScoreCalculation(x), 0.0337187, 1e-9);
}

class LlobAlgoTest : public ::testing::Test {
 protected:
  LlobAlgoTest() : algo_(MakeConfig()) {
    algo_.SetCallbacks([this](LowLatencyObdDecision d) { decisions_.push_back(d); },
                       [this](const common::LedRequest& r) { leds_.push_back(r.mask()); }, nullptr,
                       nullptr, nullptr);
    algo_.Start();
  }
  // The compiled tree scores the chunks; no cEDA.
  static LlobAlgo::Config MakeConfig() {
    LlobAlgo::Config config;
    config.ceda_supported = false;
    return config;
  }

  // `seconds` of 25 Hz PPG (a 1.2 Hz pulse when worn, ambient only when
  // removed) with 50 Hz accelerometer samples (an arm swinging when
  // `moving`, else nearly still).
  void Play(double seconds, bool worn, bool zero_green = false, bool moving = false) {
    const int n = static_cast<int>(seconds * 25);
    for (int i = 0; i < n; ++i, ++t_) {
      const double pulse = std::sin(2 * kPi * 1.2 * t_ / 25.0);
      common::PpgData d{};
      const int32_t ir = worn ? static_cast<int32_t>(120000 + 3000 * pulse) : 2000;
      const int32_t green = worn ? static_cast<int32_t>(80000 + 4000 * pulse) : 1500;
      d.ir_ppg_a = d.ir_ppg_b = ir;
      d.ir_amb_a = d.ir_amb_b = 1000;
      d.green_ppg_a = d.green_ppg_b = zero_green ? 0 : green;
      d.green_amb_a = d.green_amb_b = 900;
      const float swing = moving ? static_cast<float>(std::sin(2 * kPi * t_ / 25.0)) : 0.0f;
      algo_.OnAccelData({0.01f * static_cast<float>(i % 3) + swing});
      algo_.OnAccelData({-swing});
      algo_.OnPpgData(d);
    }
  }

  pw::log_host::ScopedCapture log_;
  std::vector<LowLatencyObdDecision> decisions_;
  std::vector<uint32_t> leds_;
  LlobAlgo algo_;
  int t_ = 0;
};

TEST_F(LlobAlgoTest, ZeroGreenBufferUsesTheFixedChangeCounts) {
  Play(2.0, true, /*zero_green=*/true);
  ASSERT_TRUE(algo_.latest_chunk().has_value());
  EXPECT_EQ(algo_.latest_chunk()->n_change, 90u);
  EXPECT_EQ(algo_.latest_chunk()->n_extrema, 30.0f);
  EXPECT_TRUE(algo_.latest_score().has_value());
}

TEST_F(LlobAlgoTest, WornRemovedWornDecidesEachTransitionOnce) {
  Play(10.0, true);
  EXPECT_EQ(algo_.state().first, kDecisionOnBody);
  ASSERT_EQ(decisions_, (std::vector<LowLatencyObdDecision>{kDecisionOnBody}));
  // Worn long enough for a streak, then removed: the per-sample IR drop.
  Play(20.0, true);
  Play(1.0, false);
  EXPECT_EQ(algo_.state().first, kDecisionOffBody);
  ASSERT_EQ(decisions_, (std::vector<LowLatencyObdDecision>{1, 0}));
  EXPECT_EQ(leds_.back(), 0x4u);  // off the wrist: the second LED only
  Play(20.0, false);
  EXPECT_EQ(decisions_.size(), 2u);
  // Lying still on the wrist again does not count as putting it on.
  Play(5.0, true);
  EXPECT_EQ(algo_.state().first, kDecisionOffBody);
  EXPECT_EQ(algo_.state().second, TransitionState::kNonTransition);
  // Putting it on moves the arm: the off-body transition (0, 1), then
  // on-body.
  Play(3.0, true, false, /*moving=*/true);
  Play(10.0, true);
  EXPECT_EQ(decisions_.back(), kDecisionOnBody);
  EXPECT_EQ(decisions_, (std::vector<LowLatencyObdDecision>{1, 0, 0, 1}));
}

TEST_F(LlobAlgoTest, NeverWornTimesOutToOffBody) {
  Play(10.0, false);
  EXPECT_EQ(algo_.state().first, kDecisionOffBody);
  EXPECT_EQ(decisions_, (std::vector<LowLatencyObdDecision>{kDecisionOffBody}));
}

TEST_F(LlobAlgoTest, TwoSaturatedIrRangesAreNotLooseSaturation) {
  algo_.SetLooseForTest(true);
  for (int i = 0; i < 30; ++i) {
    const bool saturated = i >= 28;
    algo_.PushHistoryForTest(kDecisionOnBody, 60001.0f, saturated ? 60001.0f : 1000.0f);
  }
  EXPECT_EQ(algo_.SampleWindow(), 9u);
  // A third saturated range makes it loose saturation.
  algo_.PushHistoryForTest(kDecisionOnBody, 60001.0f, 60001.0f);
  EXPECT_EQ(algo_.SampleWindow(), 26u);
}

}  // namespace
}  // namespace vek::sensors::obd::algos::v2
