#include "tarvix/algorithms/sensor_compression/sensor_compression.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "chre/extensions/chrex.h"
#include "gtest/gtest.h"

// The runtime's inference extension, which the base engine calls (these
// tests script their own engine).
bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest*) { return false; }

namespace tarvix::algorithms::sensor_compression {
namespace {

using TokenizedOutput = Tokenizer::TokenizedOutput;

TEST(SensorCompressionQuantize, ABoundValueGivesItsEndCodeAndAResidualOfZero) {
  struct Case {
    float value;
    uint8_t code;
    float residual;
  };
  for (const Case& c : {Case{1.0f, 255, 0.0f}, Case{-1.0f, 0, 0.0f}, Case{5.0f, 255, 4.0f},
                        Case{0.0f, 127, 1.0f / 255.0f}}) {
    float values[1] = {c.value};
    uint8_t codes[1] = {};
    QuantizeStage(values, -1.0f, 1.0f, codes);
    EXPECT_EQ(codes[0], c.code) << c.value;
    EXPECT_NEAR(values[0], c.residual, 1e-6f) << c.value;
  }
  // A second stage refines the residual over ±range/512.
  float values[1] = {0.0f};
  uint8_t codes[2] = {};
  ResidualQuantizeParallel(values, 2, -1.0f, 1.0f, codes);
  EXPECT_EQ(codes[0], 127);
  EXPECT_EQ(codes[1],
            static_cast<uint8_t>((1.0f / 255.0f + 1.0f / 256.0f) / (2.0f / 256.0f) * 255.0f));
}

TEST(SensorCompressionTokenizer, LatentValuesMapToLevelCodesAndMixedRadixTokens) {
  const uint32_t odd[] = {5};
  Tokenizer five(odd);
  // 0 maps to code 0 and so the middle index.
  EXPECT_EQ(five.BoundAndQuantize(0.0f, 0), 0.0f);
  const float zero[] = {0.0f};
  EXPECT_EQ(five.Tokenize(zero), 2u);
  // Large latents saturate at the end levels.
  const float high[] = {100.0f};
  const float low[] = {-100.0f};
  EXPECT_EQ(five.Tokenize(high), 4u);
  EXPECT_EQ(five.Tokenize(low), 0u);

  // Two dimensions, 8 and 5 levels: token = index0 + 8·index1.
  const uint32_t mixed[] = {8, 5};
  Tokenizer tokenizer(mixed);
  const float v[] = {100.0f, 100.0f};
  EXPECT_EQ(tokenizer.Tokenize(v), 7u + 8u * 4u);
}

TEST(SensorCompressionTokenizer, PackWritesEachTokenLittleEndian) {
  const TokenizedOutput tokens[] = {{1, 0x0102}, {1, 0x0A0B}};
  uint8_t out[4] = {};
  EXPECT_EQ(Tokenizer::Pack(tokens, 2, out), 4u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x02, 0x01, 0x0B, 0x0A}));
}

TEST(SensorCompressionTokenizerDeathTest, PackRefusesATooSmallBuffer) {
  const TokenizedOutput tokens[] = {{1, 1}, {1, 2}};
  uint8_t out[3] = {};
  EXPECT_DEATH(Tokenizer::Pack(tokens, 2, out), "bitpacked.size");
}

// Records the model input and answers with scripted latent vectors.
class ScriptedInference : public inference::AsynchronousInference {
 public:
  ScriptedInference() : AsynchronousInference(kSensorCompressionModelId) {}
  bool RequestInference(std::span<const uint8_t> input, const void* cookie) override {
    inputs.emplace_back(input.size() / sizeof(float));
    if (!input.empty()) std::memcpy(inputs.back().data(), input.data(), input.size());
    cookies.push_back(cookie);
    return accept;
  }
  std::vector<std::vector<float>> inputs;
  std::vector<const void*> cookies;
  bool accept = true;
};

Preprocessor::Configuration SmallConfig() {
  Preprocessor::Configuration c;
  c.num_samples_per_inference = 4;
  c.context_patch_size = 2;
  c.num_stages = 1;
  c.lower_bound = -4.0f;
  c.upper_bound = 4.0f;
  c.ppg = {0.0f, 100.0f, 0.0f, 1.0f};
  return c;
}

TEST(SensorCompressionAlgorithm, AWindowNeedsBothSensorsAndItsTokensCarryItsTime) {
  Preprocessor preprocessor(SmallConfig());
  ScriptedInference engine;
  ModelWrapper model(engine);
  Postprocessor::Configuration post;
  post.num_tokens_per_inference = 2;
  post.first_latent_vector = 1;
  post.levels = {5};
  post.num_levels = 1;
  Postprocessor postprocessor(post);
  SensorCompressionAlgorithm algorithm(preprocessor, model, postprocessor);
  std::vector<TokenizedOutput> tokens;
  algorithm.SetOutputCallback(
      [&](std::span<const TokenizedOutput> t) { tokens.insert(tokens.end(), t.begin(), t.end()); });

  // The accelerometer runs ahead: its fifth sample is dropped, as is one
  // out of order.
  for (uint64_t i = 1; i <= 5; ++i) algorithm.AddAccelerometerSample(i * 40, 9.8066f, 0, 0);
  algorithm.AddPpgSample(40, 1.0f);
  algorithm.AddPpgSample(30, 1.0f);
  EXPECT_TRUE(engine.inputs.empty());
  for (uint64_t i = 2; i <= 4; ++i) algorithm.AddPpgSample(i * 40, 1.0f);
  ASSERT_EQ(engine.inputs.size(), 1u);
  // (N + K) rows of four codes, one stage; the zero context comes first
  // (code of 0 over [-4, 4]), then x = 1 g: (1 + 4) / 8 · 255.
  ASSERT_EQ(engine.inputs[0].size(), (4u + 2u) * 4u);
  EXPECT_NEAR(engine.inputs[0][0], 127.0f / 255.0f, 1e-6f);
  EXPECT_NEAR(engine.inputs[0][2 * 4], 159.0f / 255.0f, 1e-6f);

  // The model answers with three latent vectors; tokens from the second on.
  const float output[] = {0.0f, 100.0f, 0.0f};
  algorithm.OnInferenceComplete(output, engine.cookies[0]);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].timestamp, 160u);  // the window's last accelerometer sample
  EXPECT_EQ(tokens[0].token, 4u);
  EXPECT_EQ(tokens[1].token, 2u);
  // The cookie went back: a second answer with it gives nothing.
  algorithm.OnInferenceComplete(output, engine.cookies[0]);
  EXPECT_EQ(tokens.size(), 2u);

  // The next window starts with the last two rows of this one.
  for (uint64_t i = 6; i <= 9; ++i) {
    algorithm.AddAccelerometerSample(i * 40, -9.8066f, 0, 0);
    algorithm.AddPpgSample(i * 40, 1.0f);
  }
  ASSERT_EQ(engine.inputs.size(), 2u);
  EXPECT_NEAR(engine.inputs[1][0], 159.0f / 255.0f, 1e-6f);
  EXPECT_NEAR(engine.inputs[1][2 * 4], 95.0f / 255.0f, 1e-6f);  // (-1 + 4) / 8 · 255
}

TEST(SensorCompressionAlgorithm, ARefusedInferenceFreesItsCookie) {
  Preprocessor preprocessor(SmallConfig());
  ScriptedInference engine;
  engine.accept = false;
  ModelWrapper model(engine);
  for (size_t i = 0; i < ModelWrapper::kMaxPendingInferences + 1; ++i) {
    EXPECT_FALSE(model.RequestInference({}, i));
  }
  // Each refused request gave its cookie back: the pool never ran dry.
  engine.accept = true;
  for (size_t i = 0; i < ModelWrapper::kMaxPendingInferences; ++i) {
    EXPECT_TRUE(model.RequestInference({}, i));
  }
  EXPECT_FALSE(model.RequestInference({}, 99));
}

TEST(SensorCompressionPpg, AValueBeforeAnyControllerSampleIsDividedByOne) {
  Preprocessor::Configuration c = SmallConfig();
  PpgSensor sensor(c.ppg);
  EXPECT_EQ(sensor.Divisor(), 1.0f);
  sensor.SetControllerValue(500.0f);  // clamped to the maximum
  EXPECT_EQ(sensor.Divisor(), 100.0f);
  sensor.Reset();
  EXPECT_EQ(sensor.Divisor(), 1.0f);
}

}  // namespace
}  // namespace tarvix::algorithms::sensor_compression
