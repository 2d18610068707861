// Misaligned-charger detection on fixture score functions with known
// decisions, and the tree ensembles' walk and output transform.

#include "zandrel/algorithms/misaligned_charger_detection/algos/mcd_algo.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "gtest/gtest.h"

namespace zandrel::algorithms::misaligned_charger_detection::algos::v3 {
namespace {

// The answers of the fixture score functions, reached through the configuration's context
// pointers, so a test can change them between samples. Both defaults lie above the 0.5 thresholds.
struct Scores {
  float classification = 0.9f;
  float authentication = 0.9f;
  int auth_calls = 0;
};

float Classify(pw::span<const float>, const void* ctx) {
  return static_cast<const Scores*>(ctx)->classification;
}
float Authenticate(pw::span<const float>, const void* ctx) {
  // Casting const away is allowed because the tests hand over only non-const Scores objects. The
  // count shows whether the authenticator ran at all, which the events alone cannot tell.
  auto* s = const_cast<Scores*>(static_cast<const Scores*>(ctx));
  ++s->auth_calls;
  return s->authentication;
}

class McdAlgoTest : public ::testing::Test {
 protected:
  McdAlgoTest() : algo_(MakeConfig()) {
    algo_.SetCallback([this](MisalignedChargerEvent e) { events_.push_back(e); });
    // Starts each test with no event delivered and the full allowance of authentication failures.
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
    // The residual of 600 clears the 200 minimum, and a constant field has a spread of 0, so only
    // the scores and the window fill decide.
    for (int i = 0; i < n; ++i) algo_.ProcessMagnetometerSample(0, 600, 0, 0);
  }
  void Still() {
    // The magnitude equals gravity, so the stored deviation is 0 and a detection is not held back.
    for (int i = 0; i < 5; ++i) algo_.ProcessAccelerationSample(0, 0, 0, 9.8f);
  }

  // Declared before algo_, whose configuration carries its address.
  Scores scores_;
  McdAlgo algo_;
  std::vector<MisalignedChargerEvent> events_;
};

// Samples 1 to 4 cast no vote because the windows are not full. Samples 5 to 7 fill the debounce
// queue with kDetected, and sample 8 finds three equal votes and delivers. Later votes equal
// last_event_ and are dropped.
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

// The deviation |12.0 - 9.8| = 2.2 is above the 0.6 movement threshold. From the eighth field
// sample on, each kDetected vote reaches ProcessEvent and is dropped there.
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
  // The field of 150 becomes the background at once, so its residual is 0, but the old 600s stay
  // in the x window for four samples and block voting. Samples five to eight at 150 cast the four
  // kNotDetected votes that end the detection; the ninth repeats the outcome and delivers nothing.
  for (int i = 0; i < 8; ++i) algo_.ProcessMagnetometerSample(0, 0, 0, 150);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1], kNotDetected);
}

TEST_F(McdAlgoTest, TenAuthenticationFailuresLockOut) {
  Still();
  scores_.authentication = 0.1f;
  // Four samples fill the windows without voting, then ten authenticate and fail, which takes the
  // allowance from 10 to 0. The fourth failure already delivers the one kNotDetected expected
  // below.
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

// 600 is over the ceiling, so the bias stays 0; 40 is accepted, and 300, though under the ceiling,
// is not weaker than 40.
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
  // An ensemble holds five trees, so zero-leaf trees fill the places that should not affect the
  // sum.
  const xgb::Ensemble e = {{{kA}, {kB}, {kZero}, {kZero}, {kZero}}, 2};
  // Feature 0 equals its split and must take the upper branch, which pins the strict comparison.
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
  // Sized for the full input, so the length check passes. Only the range of the score is checked,
  // not its value.
  const float input[kInputSize] = {};
  const float c = xgb::hollin::GetNearChargerClassificationScore(input, nullptr);
  EXPECT_GE(c, 0.0f);
  EXPECT_LE(c, 1.0f);
}

// The board's configuration with fixture scores, eight still samples of a
// steady strong field: the events delivered.
std::vector<MisalignedChargerEvent> RunBoard(McdAlgo::Config config, Scores& scores) {
  config.classification_score = &Classify;
  config.classification_context = &scores;
  config.authentication_score = &Authenticate;
  config.authentication_context = &scores;
  McdAlgo algo(config);
  std::vector<MisalignedChargerEvent> events;
  algo.SetCallback([&events](MisalignedChargerEvent e) { events.push_back(e); });
  algo.Reset();
  for (int i = 0; i < 5; ++i) algo.ProcessAccelerationSample(0, 0, 0, 9.8f);
  // Four samples to fill the windows and four votes: just enough for one event, so each run
  // returns a single outcome.
  for (int i = 0; i < 8; ++i) algo.ProcessMagnetometerSample(0, 600, 0, 0);
  return events;
}

TEST(McdBoardsTest, SecondBoardAcceptsAuthenticationScoresAboveItsLowerThreshold) {
  struct Case {
    float authentication;
    MisalignedChargerEvent hollin;
    MisalignedChargerEvent corvath;
  };
  // 0.47 lies between the thresholds of 0.46 and 0.5, so the boards disagree; 0.46 equals the
  // second board's threshold and fails because the comparison is strict; 0.51 passes on both.
  const Case cases[] = {
      {0.47f, kNotDetected, kDetected},
      {0.46f, kNotDetected, kNotDetected},
      {0.51f, kDetected, kDetected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.authentication);
    Scores hollin{0.51f, c.authentication};
    Scores corvath{0.51f, c.authentication};
    EXPECT_EQ(RunBoard(GetHollinConfig(), hollin), std::vector<MisalignedChargerEvent>{c.hollin});
    EXPECT_EQ(RunBoard(GetCorvathConfig(), corvath),
              std::vector<MisalignedChargerEvent>{c.corvath});
    EXPECT_GT(corvath.auth_calls, 0);
  }
  // A classification at the threshold is not a charger on either board.
  Scores at_threshold{0.5f, 0.9f};
  EXPECT_EQ(RunBoard(GetCorvathConfig(), at_threshold),
            std::vector<MisalignedChargerEvent>{kNotDetected});
  // The negative classification returns before the authenticator is called.
  EXPECT_EQ(at_threshold.auth_calls, 0);
}

TEST(McdBoardsTest, SecondBoardConfigurationDiffersOnlyInItsModelsThresholdAndVersion) {
  const McdAlgo::Config h = GetHollinConfig();
  const McdAlgo::Config c = GetCorvathConfig();
  EXPECT_EQ(c.classification_score, &xgb::corvath::GetNearChargerClassificationScore);
  EXPECT_EQ(c.authentication_score, &xgb::corvath::GetNearChargerAuthenticationScore);
  const float hollin_floats[] = {h.movement_threshold, h.min_field_magnitude,
                                 h.bias_floor,         h.bias_ceiling,
                                 h.max_spread,         h.classification_threshold};
  const float corvath_floats[] = {c.movement_threshold, c.min_field_magnitude,
                                  c.bias_floor,         c.bias_ceiling,
                                  c.max_spread,         c.classification_threshold};
  for (size_t i = 0; i < std::size(hollin_floats); ++i)
    EXPECT_EQ(hollin_floats[i], corvath_floats[i]);
  // Checked against a literal, since the loop above would still pass if both boards changed alike.
  EXPECT_EQ(c.max_spread, 50.0f);
  EXPECT_EQ(c.authentication_threshold, 0.46f);
  McdAlgo algo(c);
  EXPECT_EQ(algo.GetMajorVersion(), 1);
  EXPECT_EQ(algo.GetMinorVersion(), 32);
}

// Inputs the detector would hand over: residual windows of a field near
// the coil with some spread, the classification score last.
std::vector<std::vector<float>> SampleInputs() {
  std::vector<std::vector<float>> inputs;
  // A fixed seed keeps the inputs the same on every run; the unsigned multiplication below wraps
  // by definition.
  uint32_t state = 12345;
  for (int n = 0; n < 64; ++n) {
    std::vector<float> v(kInputSize);
    for (size_t i = 0; i + 1 < kInputSize; ++i) {
      state = state * 1103515245u + 12345u;
      // The conversion to int comes before the subtraction, so the result can go negative: values
      // run from -250 to 249.
      v[i] = static_cast<float>(static_cast<int>(state >> 16) % 500 - 250);
    }
    // Steps through 0.0, 0.1 up to 1.0, so that the score slot falls on both sides of the
    // authenticator's splits on it.
    v[kInputSize - 1] = static_cast<float>(n % 11) / 10.0f;
    inputs.push_back(v);
  }
  return inputs;
}

TEST(McdBoardsTest, SecondBoardModelsReadOnlyTheirFeatures) {
  // The classifier never reads the score slot (15); the authenticator only
  // 2, 7, 12 and 15. Every other value is replaced by far-off ones.
  const auto reads_auth = [](size_t i) { return i == 2 || i == 7 || i == 12 || i == 15; };
  size_t auth_changes = 0;
  for (const std::vector<float>& input : SampleInputs()) {
    const float c = xgb::corvath::GetNearChargerClassificationScore(input, nullptr);
    const float a = xgb::corvath::GetNearChargerAuthenticationScore(input, nullptr);
    EXPECT_GE(c, 0.0f);
    EXPECT_LE(c, 1.0f);
    // Both values lie far beyond every split, one on each side, so a split on a replaced feature
    // would be pushed each way in turn.
    for (float other : {-1e6f, 1e6f}) {
      std::vector<float> changed = input;
      changed[15] = other;
      // Exact equality is right here: the same branches add the same leaves in the same order.
      EXPECT_EQ(xgb::corvath::GetNearChargerClassificationScore(changed, nullptr), c);
      changed = input;
      for (size_t i = 0; i < kInputSize; ++i) {
        if (!reads_auth(i)) changed[i] = other;
      }
      EXPECT_EQ(xgb::corvath::GetNearChargerAuthenticationScore(changed, nullptr), a);
      changed = input;
      changed[2] = changed[7] = changed[12] = other;
      // A changed feature need not change the score for every input, so changes are counted and
      // one is enough.
      if (xgb::corvath::GetNearChargerAuthenticationScore(changed, nullptr) != a) ++auth_changes;
    }
  }
  // The four features it does read move it.
  EXPECT_GT(auth_changes, 0u);
  // Every split of either model, on any branch, is on its own features.
  for (const xgb::Tree& tree : xgb::corvath::primary::Model().trees) {
    // Leaves pass too, as their feature is -1.
    for (const xgb::TreeNode& node : tree.nodes) EXPECT_LT(node.feature, 15);
  }
  for (const xgb::Tree& tree : xgb::corvath::auth::Model().trees) {
    for (const xgb::TreeNode& node : tree.nodes) {
      // Leaves are skipped first: -1 converted to size_t would be a huge index and fail the check.
      if (node.feature >= 0) {
        EXPECT_TRUE(reads_auth(static_cast<size_t>(node.feature)));
      }
    }
  }
}

TEST(McdEnsembleDeathTest, SecondBoardScoresNeedFifteenFeatures) {
  const float input[14] = {};
  EXPECT_DEATH(xgb::corvath::GetNearChargerClassificationScore(input, nullptr),
               "input.size\\(\\) >= kClassificationInputBufferSize");
  EXPECT_DEATH(xgb::corvath::GetNearChargerAuthenticationScore(input, nullptr),
               "input.size\\(\\) >= kClassificationInputBufferSize");
  // The authenticator's own model needs the sixteenth.
  const float fifteen[15] = {};
  // Fifteen floats would satisfy the check in GetNearChargerAuthenticationScore, so it is the
  // ensemble's own input size of 16 that stops this call.
  EXPECT_DEATH(xgb::corvath::auth::Score(fifteen), "input.size\\(\\) >= kInputSize");
}

TEST(McdEnsembleDeathTest, ShortInputIsFatal) {
  const float input[4] = {};
  // The empty pattern matches any message; only the abort itself is required.
  EXPECT_DEATH(xgb::hollin::primary::Score(input), "");
}

}  // namespace
}  // namespace zandrel::algorithms::misaligned_charger_detection::algos::v3
