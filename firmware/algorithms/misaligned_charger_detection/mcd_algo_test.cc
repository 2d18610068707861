// Misaligned-charger detection on fixture score functions with known
// decisions, and the tree ensembles' walk and output transform.

#include "zandrel/algorithms/misaligned_charger_detection/algos/mcd_algo.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace zandrel::algorithms::misaligned_charger_detection::algos::v3 {
namespace {

struct Scores {
  float classification = 0.9f;
  float authentication = 0.9f;
  int auth_calls = 0;
};

float Classify(pw::span<const float>, const void* ctx) {
  return static_cast<const Scores*>(ctx)->classification;
}
float Authenticate(pw::span<const float>, const void* ctx) {
  auto* s = const_cast<Scores*>(static_cast<const Scores*>(ctx));
  ++s->auth_calls;
  return s->authentication;
}

class McdAlgoTest : public ::testing::Test {
 protected:
  McdAlgoTest() : algo_(MakeConfig()) {
    algo_.SetCallback([this](MisalignedChargerEvent e) { events_.push_back(e); });
    algo_.Reset();
  }
  McdAlgo::Config MakeConfig() {
    McdAlgo::Config c = GetHollinConfig();
    c.classification_score = &Classify;
    c.classification_context = &scores_;
    c.authentication_score = &Authenticate;
    c.authentication_context = &scores_;
    return c;
  }
  // A field above the bias ceiling never becomes the background: the
  // residual is the field itself.
  void Strong(int n) {
    for (int i = 0; i < n; ++i) algo_.ProcessMagnetometerSample(0, 600, 0, 0);
  }
  void Still() {
    for (int i = 0; i < 5; ++i) algo_.ProcessAccelerationSample(0, 0, 0, 9.8f);
  }

  Scores scores_;
  McdAlgo algo_;
  std::vector<MisalignedChargerEvent> events_;
};

TEST_F(McdAlgoTest, SteadyStrongFieldDetectsAtTheFourthQualifyingSample) {
  Still();
  Strong(4);  // the windows fill at the fifth sample
  EXPECT_TRUE(events_.empty());
  Strong(3);
  ASSERT_TRUE(events_.empty());
  Strong(1);  // the fourth qualifying sample
  EXPECT_EQ(events_, std::vector<MisalignedChargerEvent>{kDetected});
  Strong(5);  // no repeat
  EXPECT_EQ(events_.size(), 1u);
}

TEST_F(McdAlgoTest, MovingWatchIsNotDetected) {
  for (int i = 0; i < 5; ++i) algo_.ProcessAccelerationSample(0, 0, 0, 12.0f);
  Strong(12);
  EXPECT_TRUE(events_.empty());
}

TEST_F(McdAlgoTest, FourWeakSamplesDeliverNotDetectedAfterADetection) {
  Still();
  Strong(8);
  ASSERT_EQ(events_.size(), 1u);
  // A field change larger than the spread limit first waits for stability.
  algo_.ProcessMagnetometerSample(0, 0, 0, 150);
  for (int i = 0; i < 8; ++i) algo_.ProcessMagnetometerSample(0, 0, 0, 150);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1], kNotDetected);
}

TEST_F(McdAlgoTest, TenAuthenticationFailuresLockOut) {
  Still();
  scores_.authentication = 0.1f;
  Strong(4 + 10);
  EXPECT_EQ(scores_.auth_calls, 10);
  EXPECT_LE(algo_.auth_lockout(), 0);
  scores_.authentication = 0.9f;
  Strong(6);  // locked out: votes 2 without authenticating
  EXPECT_EQ(scores_.auth_calls, 10);
  EXPECT_EQ(events_, std::vector<MisalignedChargerEvent>{kNotDetected});
  // A classification-negative sample resets the lockout.
  scores_.classification = 0.1f;
  Strong(1);
  EXPECT_EQ(algo_.auth_lockout(), kAuthLockoutCount);
}

TEST_F(McdAlgoTest, BiasIsTheSmallestFieldBelowTheCeiling) {
  BiasEstimator b(0.0f, 500.0f);
  b.ProcessMagnetometerSample(600, 0, 0);
  EXPECT_EQ(b.GetBias().x, 0.0f);
  b.ProcessMagnetometerSample(40, 0, 0);
  b.ProcessMagnetometerSample(300, 0, 0);
  EXPECT_EQ(b.GetBias().x, 40.0f);
}

TEST(McdEnsembleTest, TreesWalkSplitsAndSumLeaves) {
  // Feature 0 below 1 gives -1, else 1; feature 1 below 0 gives 0.5, else 2.
  static constexpr xgb::TreeNode kA[] = {
      {0, 1.0f, 1, 2, 0}, {-1, 0, 0, 0, -1.0f}, {-1, 0, 0, 0, 1.0f}};
  static constexpr xgb::TreeNode kB[] = {
      {1, 0.0f, 1, 2, 0}, {-1, 0, 0, 0, 0.5f}, {-1, 0, 0, 0, 2.0f}};
  static constexpr xgb::TreeNode kZero[] = {{-1, 0, 0, 0, 0.0f}};
  const xgb::Ensemble e = {{{kA}, {kB}, {kZero}, {kZero}, {kZero}}, 2};
  const float at_split[2] = {1.0f, -1.0f};  // 1 + 0.5
  EXPECT_FLOAT_EQ(xgb::Score(e, at_split).positive, xgb::Logistic(1.5f));
  const float below[2] = {0.0f, 3.0f};  // -1 + 2
  EXPECT_FLOAT_EQ(xgb::Score(e, below).positive, xgb::Logistic(1.0f));
  EXPECT_FLOAT_EQ(xgb::Logistic(0.0f), 0.5f);
  EXPECT_NEAR(xgb::Logistic(-2.0f) + xgb::Logistic(2.0f), 1.0f, 1e-6);
  const xgb::ScorePair p = xgb::Score(e, below);
  EXPECT_FLOAT_EQ(p.negative + p.positive, 1.0f);
}

TEST(McdEnsembleTest, ProductConfigurationIsVersionOneThree) {
  McdAlgo algo(GetHollinConfig());
  EXPECT_EQ(algo.GetMajorVersion(), 1);
  EXPECT_EQ(algo.GetMinorVersion(), 3);
  const float input[kInputSize] = {};
  const float c = xgb::hollin::GetNearChargerClassificationScore(input, nullptr);
  EXPECT_GE(c, 0.0f);
  EXPECT_LE(c, 1.0f);
}

TEST(McdEnsembleDeathTest, ShortInputIsFatal) {
  const float input[4] = {};
  EXPECT_DEATH(xgb::hollin::primary::Score(input), "");
}

}  // namespace
}  // namespace zandrel::algorithms::misaligned_charger_detection::algos::v3
