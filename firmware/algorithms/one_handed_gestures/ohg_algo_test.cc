// The gesture algorithm's quantisation, stream alignment and model input,
// the score thresholds with the authentication model, the palm-up variant,
// failed inferences and the palm-up detector's threshold checks.

#include "zandrel/algorithms/one_handed_gestures/algos/v0/ohg_algo.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/ml/model_config.h"
#include "zandrel/algorithms/one_handed_gestures/scripted_bytes.h"

namespace zandrel::algorithms::one_handed_gestures::algos::v0 {
namespace {

using Event = OneHandedGesturesEvent;
using palm_up_detector::PitchRollPalmUpDetector;
using testing::ScriptedBytes;

constexpr uint64_t kMs = 1'000'000ull;

uint64_t now_ns = 0;
uint64_t Now() { return now_ns; }

// The score byte whose dequantised value is closest above `score`.
int8_t Score(float score) { return static_cast<int8_t>(std::ceil(score * 256.0f) - 128.0f); }

TEST(OhgUtilsTest, QuantizeClampsAndTruncatesTowardZero) {
  struct Case {
    float x;
    int8_t q;
  };
  for (const Case& c : {Case{20.0f, 127}, Case{-1.0f, -8}, Case{1.0f, 8}, Case{-20.0f, -128},
                        Case{0.05f, 0}, Case{NAN, 0}}) {
    EXPECT_EQ(utils::Quantize(c.x, kInputScale, 0), c.q) << c.x;
  }
  EXPECT_FLOAT_EQ(utils::DequantizeScore(-128), 0.0f);
  EXPECT_FLOAT_EQ(utils::DequantizeScore(64), 0.75f);
}

TEST(OhgUtilsTest, AlignmentsFollowTheNewerStream) {
  struct Case {
    uint64_t accel_ts;
    uint64_t gyro_ts;
    bool aligned;
    uint32_t accel_offset;
    uint32_t gyro_offset;
  };
  const uint64_t t = 10'000 * kMs;
  const Case cases[] = {
      {t + 30 * kMs, t, true, 47, 50},  // accelerometer 30 ms ahead
      {t, t + 30 * kMs, true, 50, 47},  // gyroscope ahead
      {t + 34 * kMs, t, true, 47, 50},  // rounded to 3 samples
      {t + 500 * kMs, t, true, 0, 50},  // 50 samples: the last that aligns
      {t + 510 * kMs, t, false, 0, 0},  // 51
      {t, t, true, 50, 50},
  };
  for (const Case& c : cases) {
    const auto a = utils::GetAlignments(c.accel_ts, c.gyro_ts);
    ASSERT_EQ(a.has_value(), c.aligned) << c.accel_ts - t;
    if (!c.aligned) continue;
    EXPECT_EQ(a->accel_offset, c.accel_offset) << c.accel_ts - t;
    EXPECT_EQ(a->gyro_offset, c.gyro_offset) << c.accel_ts - t;
  }
}

class OhgAlgoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    now_ns = 10'000 * kMs;
    algo_.SetEventCallback([this](Event e) { events_.push_back(e); });
    Restart();
  }
  // A wrapper start: the algorithm reset, a second after the last sample.
  void Restart() {
    now_ns += 1000 * kMs;
    primary_.Script({{0, 0, 0}});
    auth_.Script({{0, 0}});
    events_.clear();
    algo_.Reset();
  }

  // `n` sample pairs 10 ms apart; the accelerometer `accel_ahead_ns` ahead
  // of the gyroscope. The accelerometer alternates between two magnitudes
  // (wrist motion); every value records its sample index on x.
  void Feed(int n, uint64_t accel_ahead_ns = 0) {
    for (int i = 0; i < n; ++i) {
      now_ns += 10 * kMs;
      const float index = static_cast<float>(sample_++);
      algo_.ProcessGyroSample(now_ns, index, 0.5f, -0.5f);
      algo_.ProcessAccelSample(now_ns + accel_ahead_ns, index * 0.01f, 0.0f,
                               sample_ % 2 == 0 ? 9.8f : 10.6f);
    }
  }
  void Gravity(float x, float y, float z) {
    for (int i = 0; i < 3; ++i) algo_.ProcessGravitySample(now_ns, x, y, z);
  }

  ScriptedBytes primary_{vek::ml::kOhgModelConfig};
  ScriptedBytes auth_{vek::ml::kOhgAuthModelConfig};
  PitchRollPalmUpDetector palm_up_{82.0f, 68.0f, -7.8f};
  OhgAlgo algo_{OhgAlgo::Config{auth_, primary_, true, &palm_up_, nullptr, 0}, &Now};
  std::vector<Event> events_;
  int sample_ = 0;
};

TEST_F(OhgAlgoTest, EvaluatesEvery40MsOnMotionWithTheAlignedQuantisedRows) {
  // The reset leaves the windows full of zeros; the first sample has no
  // magnitude step yet (low motion), then one evaluation every 40 ms.
  Feed(17);
  EXPECT_EQ(primary_.calls(), 4);
  EXPECT_EQ(primary_.resets(), 1);
  EXPECT_EQ(auth_.resets(), 1);
  const std::vector<int8_t>& in = primary_.last_input();
  ASSERT_EQ(in.size(), kModelInputBytes);
  // The last row holds the newest pair (sample 16), the one before it 15.
  EXPECT_EQ(in[99 * 6 + 0], utils::Quantize(0.16f, kInputScale, 0));
  EXPECT_EQ(in[99 * 6 + 3], utils::Quantize(16.0f, kInputScale, 0));
  EXPECT_EQ(in[98 * 6 + 3], utils::Quantize(15.0f, kInputScale, 0));
  EXPECT_EQ(in[99 * 6 + 4], utils::Quantize(0.5f, kInputScale, 0));
  EXPECT_EQ(in[99 * 6 + 5], utils::Quantize(-0.5f, kInputScale, 0));
  // Rows older than the stream are the reset's zeros.
  EXPECT_EQ(in[0], 0);
  EXPECT_EQ(primary_.last_timeout_ms(), 1000u);
  // Bypassing the low-motion gate: a still wrist is evaluated too.
  algo_.SetBypassLowMotion(true);
  Restart();
  Feed(1);
  EXPECT_EQ(primary_.calls(), 5);
}

TEST_F(OhgAlgoTest, StreamsFarApartAreNotMarshalled) {
  pw::log_host::ScopedCapture log;
  Feed(160, 510 * kMs);
  EXPECT_EQ(primary_.calls(), 0);
  EXPECT_NE(log.Text().find("Unable to get alignments, unable to marshall data"),
            std::string::npos);
}

TEST_F(OhgAlgoTest, DoublePinchNeedsItsThresholdAndTheAuthenticationModel) {
  struct Case {
    float pinch;
    float auth;
    std::vector<Event> events;
  };
  const Case cases[] = {
      {0.76f, 0.4f, {}},
      {0.76f, 0.6f, {Event::kDoublePinch}},
      {0.74f, 0.9f, {}},
  };
  for (const Case& c : cases) {
    Restart();
    primary_.Script({{Score(0.1f), Score(c.pinch), Score(0.1f)}});
    auth_.Script({{0, Score(c.auth)}});
    const int auth_calls = auth_.calls();
    Feed(10);
    EXPECT_EQ(events_, c.events) << c.pinch << " " << c.auth;
    EXPECT_EQ(auth_.calls() > auth_calls, c.pinch > 0.75f) << c.pinch;
  }
}

TEST_F(OhgAlgoTest, SmoothedWristTurnAndPalmUpDoublePinch) {
  // A wrist turn of 0.9 after one of 0.4 smooths to 0.65: below 0.7.
  primary_.Script({{Score(0.1f), Score(0.1f), Score(0.4f)},
                   {Score(0.1f), Score(0.1f), Score(0.9f)},
                   {Score(0.1f), Score(0.1f), Score(0.9f)}});
  Feed(13);
  EXPECT_EQ(primary_.calls(), 3);
  EXPECT_EQ(events_, (std::vector<Event>{Event::kWristTurn}));

  // The last three gravity vectors palm up: a double pinch is reported as 5.
  Restart();
  primary_.Script({{Score(0.1f), Score(0.9f), Score(0.1f)}});
  auth_.Script({{0, Score(0.9f)}});
  Gravity(9.8f, 0.0f, 0.0f);
  Gravity(0.5f, 0.3f, -9.7f);
  Feed(5);
  EXPECT_EQ(events_, (std::vector<Event>{Event::kDoublePinchPalmUp}));
  // Palm down: a plain double pinch, after the cool-down and new motion.
  Gravity(0.5f, 0.3f, 9.7f);
  Feed(30);
  EXPECT_EQ(events_, (std::vector<Event>{Event::kDoublePinchPalmUp, Event::kDoublePinch}));
}

TEST_F(OhgAlgoTest, FailedInferenceSkipsTheEvaluationAndIsCounted) {
  primary_.Script({{Score(0.1f), Score(0.1f), Score(0.95f)}});
  primary_.Fail(2);
  Feed(13);
  EXPECT_EQ(algo_.failed_inferences(), 2u);
  EXPECT_EQ(events_, (std::vector<Event>{Event::kWristTurn}));
}

TEST(OhgPalmUpDeathTest, ThresholdsOutsideZeroToNinetyAreFatal) {
  EXPECT_DEATH(PitchRollPalmUpDetector(91.0f, 10.0f), "pitch_threshold_degrees must be between");
  EXPECT_DEATH(PitchRollPalmUpDetector(10.0f, -1.0f), "roll_threshold_degrees must be between");
}

}  // namespace
}  // namespace zandrel::algorithms::one_handed_gestures::algos::v0
