#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/activity.h"
#include "wellness/algo.h"
#include "wellness_internal.h"

extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// A wrist swinging along x at `hz` (20 Hz samples) over gravity on z, plus
// a small y wobble, in counts of 4096 per g.
struct Walk {
  double hz, amplitude;
  void Sample(uint32_t n, int16_t* x, int16_t* y, int16_t* z) const {
    const double t = n / 20.0;
    *x = static_cast<int16_t>(amplitude * std::sin(2 * kPi * hz * t));
    *y = static_cast<int16_t>(0.1 * amplitude * std::sin(2 * kPi * hz * t + 1.0));
    *z = static_cast<int16_t>(4096 + 0.2 * amplitude * std::cos(2 * kPi * hz * t));
  }
};

TEST(SprennRunWalkTest, SumLimitsAndModeSignals) {
  sprenn_run_walk_t* c = txalg_SprennRunWalkClassifier();
  txalg_SprennRunWalkClassifier_init(c, &kSprennRunWalkClassifierConfiguration);
  struct {
    uint8_t a, b, cls, signal, value;
  } cases[] = {{200, 76, 1, 8, 0},
               {200, 77, 2, 2, 35},
               {255, 69, 2, 2, 35},
               {255, 70, 3, 2, 70},
               {0, 0, 1, 8, 0}};
  uint32_t updates = 0;
  for (const auto& k : cases) {
    txalg_SprennRunWalkClassifier_updateClassification(c, k.a, k.b);
    uint8_t cls = 0, signal = 0, value = 0;
    EXPECT_EQ(txalg_SprennRunWalkClassifier_getClassification(c, &cls), ++updates);
    EXPECT_EQ(cls, k.cls) << k.a + k.b;
    sprenn_run_walk_mode_signal(cls, &signal, &value);
    EXPECT_EQ(signal, k.signal);
    EXPECT_EQ(value, k.value);
  }
}

TEST(ActivityRegressionTest, RefusalsThenTheMedianModel) {
  activity_lr_t o;
  uint8_t in[ACTIVITY_LR_INPUTS] = {};
  float p = 0;
  EXPECT_EQ(txalg_activity_logistic_regression_init(nullptr), ACTIVITY_LR_NULL);
  std::memset(&o, 0, sizeof o);
  EXPECT_EQ(txalg_activity_logistic_regression_process_1_sec(&o, in), ACTIVITY_LR_NOT_INITIALISED);
  ASSERT_EQ(txalg_activity_logistic_regression_init(&o), ACTIVITY_LR_OK);
  EXPECT_EQ(txalg_activity_logistic_regression_process_60_sec(&o), ACTIVITY_LR_NO_SECOND);
  EXPECT_EQ(txalg_activity_logistic_regression_process_activity_probability(&o, &p),
            ACTIVITY_LR_NO_MINUTE);
  // Minutes whose first input averages 10, 30, 20: the median is 20. The
  // other inputs stay 0, so z = -2.6466777 + 0.181410074 x 20.
  for (uint8_t level : {10, 30, 20}) {
    for (int s = 0; s < 60; ++s) {
      in[0] = static_cast<uint8_t>(s % 2 ? level + 1 : level - 1);
      ASSERT_EQ(txalg_activity_logistic_regression_process_1_sec(&o, in), 0);
    }
    ASSERT_EQ(txalg_activity_logistic_regression_process_60_sec(&o), 0);
  }
  ASSERT_EQ(txalg_activity_logistic_regression_process_activity_probability(&o, &p), 0);
  const double z = -2.6466777 + 0.181410074 * 20;
  EXPECT_NEAR(p, 1 - 1 / (std::exp(z) + 1), 1e-5);
  // The inputs come from the sleep coefficient and the feature bytes in the
  // model's order.
  const uint8_t f[SPRENN_FEATURES] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  uint8_t out[ACTIVITY_LR_INPUTS];
  txalg_activity_logistic_regression_inputs(99, f, out);
  const uint8_t want[ACTIVITY_LR_INPUTS] = {99, 12, 15, 11, 14, 13, 17, 16, 10, 19, 18};
  EXPECT_EQ(0, std::memcmp(out, want, sizeof want));
}

TEST(LogisticRegressionTest, SigmoidAndStableSoftmax) {
  const float w1[2] = {1.0f, -2.0f}, b1[1] = {0.5f};
  const logistic_model_t one = {w1, b1, 2, 1};
  const float x[2] = {2.0f, 1.0f};
  float p[3];
  txalg_logistic_regression_probability(x, &one, p);
  EXPECT_NEAR(p[0], 1 / (1 + std::exp(-0.5)), 1e-6);
  // Values far beyond expf's range still give a distribution.
  float v[3] = {1000.0f, 999.0f, -1000.0f};
  txalg_softmax(v, 3);
  EXPECT_NEAR(v[0] + v[1] + v[2], 1.0f, 1e-6);
  EXPECT_NEAR(v[0] / v[1], std::exp(1.0), 1e-3);
  EXPECT_EQ(v[2], 0.0f);
}

// The swim stroke classifier's model: 4 features, 5 classes, shift 8.
const int16_t kWeights[16] = {40,   -16, -18,  0,    6,   3,    -15, 29,
                              -152, -6,  -270, -150, 152, -832, -2,  140};
const int16_t kCoef[20] = {-1522, -255, 107,   0,    4767,  -2716, -263, -3,   2581, 1643,
                           10,    3,    -3876, 1217, -3296, -19,   1689, 2585, 1575, -228};
const int16_t kMean[4] = {-451, 2378, 315, 63};
const int16_t kIntercept[5] = {-402, -4294, -1512, -4396, -2940};

TEST(LdaTest, StrokeModelScores) {
  lda_model_t m;
  lda_initialize_classifier(&m, 4, 5, 8, kWeights, kCoef, kMean, kIntercept);
  int16_t scores[5];
  // At the feature offsets every axis is 0: the class offsets decide.
  lda_decision_function(&m, kMean, scores);
  EXPECT_EQ(0, std::memcmp(scores, kIntercept, sizeof scores));
  EXPECT_EQ(lda_classify(&m, kMean), 0);
  // Feature 0 up by 2560: axes (400, -160, -180, 0) after the shift; class
  // 1 scores -4294 + (4767 x 400 >> 8) + (-2716 x -160 >> 8) + (-263 x -180 >> 8)
  // = -4294 + 7448 + 1697 + 184 = 5035, the highest.
  const int16_t f[4] = {-451 + 2560, 2378, 315, 63};
  lda_decision_function(&m, f, scores);
  EXPECT_EQ(scores[1], 5035);
  EXPECT_EQ(lda_classify(&m, f), 1);
}

class SprennTest : public ::testing::Test {
 protected:
  void SetUp() override { Txalg_Sprenn_initProcessor(&p_); }
  // Pushes n samples of `walk`, a step every `step_every` samples (0: none)
  // and a pressure each second; returns the records produced.
  std::vector<std::vector<uint8_t>> Run(const Walk& walk, uint32_t n, uint32_t step_every,
                                        int32_t pressure = 0, int32_t pressure_wobble = 0) {
    std::vector<std::vector<uint8_t>> records;
    for (uint32_t i = 0; i < n; ++i, ++n_) {
      int16_t x, y, z;
      walk.Sample(n_, &x, &y, &z);
      if (pressure != 0 && n_ % 20 == 0)
        TxAlg_Sprenn_PushPressureData(&p_, pressure + ((n_ / 20) % 2 ? pressure_wobble : 0));
      Txalg_Sprenn_PushAccelSample(&p_, x, y, z, step_every && n_ % step_every == 0 ? 1 : 0);
      if (!Txalg_Sprenn_WindowReady(&p_)) continue;
      ++windows_;
      uint8_t rec[SPRENN_RECORD_BYTES];
      if (Txalg_Sprenn_CalculateFeatures(&p_, n_, rec)) records.emplace_back(rec, rec + sizeof rec);
      Txalg_Sprenn_FlushBuffer(&p_);
    }
    return records;
  }
  sprenn_processor_t p_;
  uint32_t n_ = 0, windows_ = 0;
};

TEST_F(SprennTest, WalkGivesARecordEvery1024SamplesWithItsPeriodAndSteps) {
  // 2 Hz arm swing (a 10-sample period), a step every 10 samples.
  const auto records = Run({2.0, 3000}, 2048 + 3 * 1024, 10, 101325, 0);
  ASSERT_EQ(records.size(), 4u);
  uint32_t t;
  std::memcpy(&t, records[0].data(), 4);
  EXPECT_EQ(t, 2047u);  // the 2048th sample
  std::memcpy(&t, records[1].data(), 4);
  EXPECT_EQ(t, 2047u + 1024u);
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    EXPECT_EQ(r[4], SPRENN_RECORD_VERSION);
    const uint8_t* f = &r[5];
    EXPECT_NEAR(f[1], 2048 / 10 / 2, 1);  // steps / 2 over 2048 samples
    EXPECT_NEAR(f[6], 16 * 10 - 85, 1);   // mean crossing period 10 samples
    // Equal periods: the first window has c crossings but c - 1 periods,
    // which leaves the spread formula 256 sqrt(c - 1) / c, about 17 for 205
    // crossings; later windows have a period for every crossing and none.
    EXPECT_NEAR(f[5], i == 0 ? 17 : 0, 1);
    EXPECT_EQ(f[8], 0);  // constant pressure
    EXPECT_GT(f[2], 0);  // log energy
  }
  uint8_t last[SPRENN_FEATURES];
  Txalg_Sprenn_getLastFeatures(&p_, last);
  EXPECT_EQ(0, std::memcmp(last, &records.back()[5], SPRENN_FEATURES));
  uint32_t activity[2];
  Txalg_Sprenn_getLastActivity(activity);
  float prob;
  std::memcpy(&prob, &activity[1], sizeof prob);
  EXPECT_EQ(activity[0], 8u);
  EXPECT_EQ(prob, 1.0f);
  // The swing is along x: the dominant direction turned to the x axis.
  EXPECT_GT(std::abs(p_.w[1]), 30000);
  EXPECT_LT(std::abs(p_.w[0]), 6000);
}

TEST_F(SprennTest, FasterSwingAndMoreEnergyMoveTheFeatures) {
  const auto slow = Run({1.0, 1500}, 2048, 20);
  SetUp();
  n_ = 0;
  const auto fast = Run({2.5, 6000}, 2048, 8);
  ASSERT_EQ(slow.size(), 1u);
  ASSERT_EQ(fast.size(), 1u);
  EXPECT_NEAR(slow[0][5 + 6], 16 * 20 - 85, 5);  // 20-sample period
  EXPECT_NEAR(fast[0][5 + 6], 16 * 8 - 85, 5);   // 8-sample period
  EXPECT_GT(fast[0][5 + 2], slow[0][5 + 2]);
  EXPECT_GT(fast[0][5 + 1], slow[0][5 + 1]);
}

TEST_F(SprennTest, PressureSpreadAndAStillWristGivesNoRecord) {
  // Alternating +-160 Pa around the mean: d swings by 10 -> spread about 5.
  const auto r = Run({2.0, 3000}, 2048, 0, 101325, 160);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(r[0][5 + 8], 5, 1);
  SetUp();
  n_ = windows_ = 0;
  // Gravity alone: once the start-up step of the high-pass has died out
  // (it rests at -1, the floor of the arithmetic shift) the windows read
  // no energy and no steps, and every window moves the read index on.
  const auto still = Run({2.0, 0}, 2048 + 4 * 1024, 0);
  EXPECT_EQ(windows_, 5u);
  ASSERT_EQ(still.size(), 5u);
  for (size_t i = 1; i < still.size(); ++i) {
    EXPECT_EQ(still[i][5 + 2], 0) << i;
    EXPECT_EQ(still[i][5 + 1], 0) << i;
  }
}

// The library end: enabling algorithm 10 joins the 20 Hz client, whose
// samples yield type-2 records of 15 bytes and the mode manager's input.
std::vector<std::vector<uint8_t>> g_site, g_micro;
void OnSite(void*, uint32_t type, const void* rec, size_t size) {
  const uint8_t* b = static_cast<const uint8_t*>(rec);
  if (type == 2) g_site.emplace_back(b, b + size);
  if (type == 23) g_micro.emplace_back(b, b + size);
}
uint64_t g_ms = 1000;
uint64_t Now() { return g_ms; }

TEST(SprennLibraryTest, TwentyHertzClientProducesFeatureRecords) {
  std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2, 0);
  auto* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  ASSERT_EQ(algo_init_unsafe(ctx), 0);
  ASSERT_EQ(algo_set_time_hooks_unsafe(ctx, Now, Now), 0);
  ASSERT_EQ(algo_set_site_data_callback_unsafe(ctx, OnSite), 0);
  ASSERT_EQ(algo_start_unsafe(ctx), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, 10, 1), 0);
  wellness_client_t* c = &ctx->clients[CLIENT_ACCEL_20HZ];
  ASSERT_TRUE(c->registered & (1ull << 10));
  g_site.clear();
  const Walk walk{2.0, 3000};
  for (uint32_t i = 0; i < 2048 + 1024; ++i) {
    algo_accel_sample_t s{};
    walk.Sample(i, &s.x, &s.y, &s.z);
    g_ms += 50;
    ASSERT_EQ(c->base.process_samples(ctx, &c->base, &s, 1, ACCELEROMETER), 0);
  }
  ASSERT_EQ(g_site.size(), 2u);
  EXPECT_EQ(g_site[0].size(), 15u);
  EXPECT_EQ(g_site[0][4], 7);
  algo_sprenn_features_t f;
  ASSERT_EQ(algo_get_sprenn_features_unsafe(ctx, &f), 0);
  EXPECT_EQ(0, std::memcmp(f.bytes + 4, &g_site[1][5], SPRENN_FEATURES));
  uint8_t cls = 0;
  EXPECT_EQ(txalg_SprennRunWalkClassifier_getClassification(txalg_SprennRunWalkClassifier(), &cls),
            2u);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, 10, 0), 0);
  EXPECT_FALSE(c->registered & (1ull << 10));
}

}  // namespace

namespace {

// The library with algorithm 35 enabled on a context of its own.
struct MicroMotionLibrary {
  std::vector<uint64_t> storage = std::vector<uint64_t>(algo_get_context_byte_size() / 8 + 2, 0);
  sAlgorithmContext* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  wellness_client_t* client = nullptr;
  uint64_t next_ms = 1000;
  MicroMotionLibrary() {
    EXPECT_EQ(algo_init_unsafe(ctx), 0);
    EXPECT_EQ(algo_set_time_hooks_unsafe(ctx, Now, Now), 0);
    EXPECT_EQ(algo_set_site_data_callback_unsafe(ctx, OnSite), 0);
    EXPECT_EQ(algo_start_unsafe(ctx), 0);
    EXPECT_EQ(algo_enable_processing_unsafe(ctx, 35, 1), 0);
    client = &ctx->clients[CLIENT_ACCEL_100HZ];
    g_micro.clear();
  }
  // `n` samples at 100 Hz; false when the client refused one.
  bool Feed(uint32_t n, int16_t x, int16_t y, int16_t z) {
    for (uint32_t i = 0; i < n; ++i) {
      algo_accel_sample_t s{};
      s.word = ALGO_SAMPLE_WORD(next_ms, 0);
      next_ms += 10;
      s.x = x;
      s.y = y;
      s.z = z;
      if (client->base.process_samples(ctx, &client->base, &s, 1, ACCELEROMETER) != 0) return false;
    }
    return true;
  }
  bool Running() const { return (client->registered & (1ull << 35)) != 0; }
};

TEST(MicroMotionLibraryTest, HundredHertzClientProducesFeatures) {
  MicroMotionLibrary lib;
  ASSERT_TRUE(lib.Running());
  EXPECT_EQ(micro_motion_state(), 2) << "processing";
  ASSERT_TRUE(lib.Feed(6000, 0, 0, 4096));
  ASSERT_EQ(g_micro.size(), 2u) << "30 s of 100 Hz thinned to 750 samples a block";
  EXPECT_EQ(g_micro[0].size(), 41u);
  uint64_t t0;
  uint64_t t1;
  std::memcpy(&t0, g_micro[0].data(), sizeof t0);
  std::memcpy(&t1, g_micro[1].data(), sizeof t1);
  EXPECT_EQ(t1 - t0, 30000ull * 1000000ull);
  ASSERT_EQ(algo_enable_processing_unsafe(lib.ctx, 35, 0), 0);
  EXPECT_FALSE(lib.Running());
  EXPECT_EQ(micro_motion_state(), 0) << "disabled";
}

TEST(MicroMotionLibraryTest, StillBlockGivesLevelsZeroAndTheQuantisedGravityVector) {
  MicroMotionLibrary lib;
  ASSERT_TRUE(lib.Feed(3000, 0, 0, 4096));  // 1 g on z, nothing moving
  ASSERT_EQ(g_micro.size(), 1u);
  const std::vector<uint8_t>& r = g_micro[0];
  uint64_t t;
  std::memcpy(&t, r.data(), sizeof t);
  EXPECT_EQ(t, 1000ull * 1000000ull) << "the block's first sample, on the library's wall clock";
  for (int i = 0; i < MICRO_MOTION_SECONDS; ++i) EXPECT_EQ(r[8 + i], 0) << i;
  EXPECT_EQ(static_cast<int8_t>(r[38]), 0);
  EXPECT_EQ(static_cast<int8_t>(r[39]), 0);
  EXPECT_EQ(static_cast<int8_t>(r[40]), 52) << "4096 / 10000 * 127";
  ASSERT_EQ(algo_enable_processing_unsafe(lib.ctx, 35, 0), 0);
}

TEST(MicroMotionLibraryTest, MotionLevelsAndLeavingTheWristDropTheBlock) {
  MicroMotionLibrary lib;
  // A 2000-count swing on x every second's first kept sample: level 4 (the
  // range 2000 lies between 1800 and 2440).
  for (int second = 0; second < 30; ++second) {
    ASSERT_TRUE(lib.Feed(1, 2000, 0, 4096));
    ASSERT_TRUE(lib.Feed(99, 0, 0, 4096));
  }
  ASSERT_EQ(g_micro.size(), 1u);
  for (int i = 0; i < MICRO_MOTION_SECONDS; ++i) EXPECT_EQ(g_micro[0][8 + i], 4) << i;

  // Half a block, then off the wrist: the client stops and the block is lost.
  ASSERT_TRUE(lib.Feed(1500, 0, 0, 4096));
  broadcast_notification(lib.ctx, 2);
  EXPECT_FALSE(lib.Running());
  EXPECT_EQ(micro_motion_state(), 1) << "idle";
  EXPECT_EQ(lib.ctx->micro_motion.on_wrist, 0);
  broadcast_notification(lib.ctx, 3);
  ASSERT_TRUE(lib.Running());
  ASSERT_TRUE(lib.Feed(2996, 0, 0, 4096));
  EXPECT_EQ(g_micro.size(), 1u) << "a new block started on return";
  ASSERT_TRUE(lib.Feed(8, 0, 0, 4096));
  EXPECT_EQ(g_micro.size(), 2u);
  ASSERT_EQ(algo_enable_processing_unsafe(lib.ctx, 35, 0), 0);
}

TEST(MicroMotionLibraryTest, ANewContextStartsTheDetectorAfresh) {
  // The first context is dropped with the detector processing and half a
  // block fed; a new context has no detector running until it enables
  // one, and then runs its own client and blocks.
  {
    MicroMotionLibrary first;
    ASSERT_TRUE(first.Running());
    ASSERT_TRUE(first.Feed(1500, 0, 0, 4096));
  }
  std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2, 0);
  ASSERT_EQ(algo_init_unsafe(reinterpret_cast<sAlgorithmContext*>(storage.data())), 0);
  EXPECT_EQ(micro_motion_state(), 0) << "disabled in a new context";
  MicroMotionLibrary second;
  EXPECT_TRUE(second.Running()) << "the 100 Hz client joined for the new context";
  EXPECT_EQ(micro_motion_state(), 2) << "processing";
  ASSERT_TRUE(second.Feed(2996, 0, 0, 4096));
  EXPECT_EQ(g_micro.size(), 0u) << "no block carried over from the dropped context";
  ASSERT_TRUE(second.Feed(8, 0, 0, 4096));
  ASSERT_EQ(g_micro.size(), 1u);
  uint64_t t;
  std::memcpy(&t, g_micro[0].data(), sizeof t);
  EXPECT_EQ(t, 1000ull * 1000000ull) << "the block starts at the new context's first sample";
  ASSERT_EQ(algo_enable_processing_unsafe(second.ctx, 35, 0), 0);
}

}  // namespace
