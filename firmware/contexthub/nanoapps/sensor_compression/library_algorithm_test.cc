// The nanoapp's ports over the sensor-compression library, run by a nanoapp
// of the harness: a window of the image's 30 samples goes to model 10
// through the inference extension (the harness's ML service answers with
// scripted latent vectors), the answer becomes eight tokens, and the tokens
// are packed three bytes each.

#include "sensor_compression/library_algorithm.h"

#include <cstring>
#include <vector>

#include "chre/extensions/chrex.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"

namespace chre::sensor_compression {
namespace {

constexpr uint16_t kInferenceResultEvent = 0x7000;

std::vector<uint8_t> LatentVectors(const std::vector<float>& values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(float));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

TEST(LibraryCompressionAlgorithm, AWindowRunsModel10AndItsLatentVectorsBecomePackedTokens) {
  nanoapp_test::Harness harness;
  // Eight latent vectors of four dimensions: all high (the last code of
  // each), then all zero (the middle codes: 4 + 8·2 + 40·2 + 200·2), then
  // low ones (code 0).
  std::vector<float> latents(8 * 4, -100.0f);
  for (size_t i = 0; i < 4; ++i) latents[i] = 100.0f;
  for (size_t i = 4; i < 8; ++i) latents[i] = 0.0f;
  // Scripted for the extension's selector of the compression model, which
  // the extension hands to the ML service as its model 10.
  harness.ml_service().Script(CHREX_TFLM_MODEL_SENSOR_COMPRESSION, {LatentVectors(latents)});

  LibraryCompressionAlgorithm algorithm;
  std::vector<lib::TokenizedOutput> tokens;
  algorithm.SetOutputCallback([&](std::span<const lib::TokenizedOutput> t) {
    tokens.insert(tokens.end(), t.begin(), t.end());
  });
  nanoapp_test::RecordingNanoapp app("compression", 0x0123456789000001);
  app.also = [&](uint32_t, uint16_t type, const void* data) {
    if (type != kInferenceResultEvent) return;
    const auto* result = static_cast<const chrexTflmInferenceResult*>(data);
    ASSERT_TRUE(result->success);
    std::vector<float> output(result->outputSize / sizeof(float));
    std::memcpy(output.data(), result->output, output.size() * sizeof(float));
    algorithm.OnInferenceComplete(output, result->cookie);
  };
  const uint16_t instance = harness.Start(app);
  ASSERT_NE(instance, 0);
  harness.RunIn(instance, [&] {
    for (uint64_t i = 1; i <= 30; ++i) {
      algorithm.AddAccelerometerSample(i * 40'000'000, 0.0f, 0.0f, 9.8066f);
      algorithm.AddPpgSample(i * 40'000'000, 1000.0f);
    }
  });
  harness.AdvanceBy(std::chrono::milliseconds(10));

  ASSERT_EQ(harness.ml_service().requests.size(), 1u);
  EXPECT_EQ(harness.ml_service().requests[0].model_id, CHREX_TFLM_MODEL_SENSOR_COMPRESSION);
  EXPECT_EQ(harness.ml_service().requests[0].input.size(), (30u + 5u) * 2u * 4u * sizeof(float));
  EXPECT_EQ(algorithm.samples(), 60u);
  ASSERT_EQ(tokens.size(), 8u);
  EXPECT_EQ(tokens[0].time_ns, 30u * 40'000'000);
  EXPECT_EQ(tokens[0].value, 999u);
  EXPECT_EQ(tokens[1].value, 4u + 8u * 2u + 40u * 2u + 200u * 2u);
  EXPECT_EQ(tokens[7].value, 0u);

  LibraryTokenPacker packer;
  std::vector<uint8_t> packed(24, 0);
  packer.Pack(tokens, 3, packed);
  EXPECT_EQ(std::vector<uint8_t>(packed.begin(), packed.begin() + 6),
            (std::vector<uint8_t>{0xE7, 0x03, 0x00, 0xF4, 0x01, 0x00}));
}

}  // namespace
}  // namespace chre::sensor_compression
