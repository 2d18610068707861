// Adapts the sensor-compression library to the nanoapp's algorithm and token-packing ports.
// Samples are counted and passed to the library's algorithm, built here from a preprocessor, a
// model and a postprocessor. Inference results follow the same path, and finished tokens are
// converted to the port's type before output_ receives them. The packer converts them back for the
// library's own packing.
#define PW_LOG_MODULE_NAME "SensorCompression"

#include "sensor_compression/library_algorithm.h"

#include <algorithm>
#include <array>

#include "pw_log/log.h"

namespace chre::sensor_compression {

lib::Preprocessor::Configuration ImagePreprocessorConfig() {
  lib::Preprocessor::Configuration c;
  // With the context of 5 and the two stages, a request carries (30 + 5) * 2 * 4 = 280 floats, so
  // these settings must change together with the model.
  c.num_samples_per_inference = 30;
  c.context_patch_size = 5;
  c.num_stages = 2;
  c.lower_bound = -4.0f;
  c.upper_bound = 4.0f;
  c.accel = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
  c.ppg = {1.0f, 255.0f, 0.0f, 1.0f};
  return c;
}

lib::Postprocessor::Configuration ImagePostprocessorConfig() {
  lib::Postprocessor::Configuration c;
  c.num_tokens_per_inference = 8;
  c.first_latent_vector = 0;
  c.latent_vector_length = -1;
  // The four levels give 8 * 5 * 5 * 5 = 1000 codes with place values 1, 8, 40 and 200. The
  // highest is 7 + 32 + 160 + 800 = 999.
  c.levels = {8, 5, 5, 5};
  c.num_levels = 4;
  return c;
}

LibraryCompressionAlgorithm::LibraryCompressionAlgorithm()
    : preprocessor_(ImagePreprocessorConfig()),
      postprocessor_(ImagePostprocessorConfig()),
      algorithm_(preprocessor_, model_, postprocessor_) {
  // The callback captures this, so the object must stay at its address. Tokens are dropped while
  // output_ is empty.
  algorithm_.SetOutputCallback([this](std::span<const lib::Tokenizer::TokenizedOutput> tokens) {
    std::array<lib::TokenizedOutput, lib::kMaxNumTokensPerInference> out{};
    const size_t n = std::min(tokens.size(), out.size());
    for (size_t i = 0; i < n; ++i) out[i] = {tokens[i].timestamp, tokens[i].token};
    if (output_) output_(std::span<const lib::TokenizedOutput>(out.data(), n));
  });
}

void LibraryCompressionAlgorithm::AddAccelerometerSample(uint64_t time_ns, float x, float y,
                                                         float z) {
  // Relaxed order is enough for a plain count that guards no other data. All three kinds of sample
  // add to it.
  samples_.fetch_add(1, std::memory_order_relaxed);
  algorithm_.AddAccelerometerSample(time_ns, x, y, z);
}

void LibraryCompressionAlgorithm::AddPpgSample(uint64_t time_ns, float value) {
  samples_.fetch_add(1, std::memory_order_relaxed);
  algorithm_.AddPpgSample(time_ns, value);
}

void LibraryCompressionAlgorithm::AddPpgControllerSample(uint64_t time_ns, float value) {
  samples_.fetch_add(1, std::memory_order_relaxed);
  algorithm_.AddPpgControllerSample(time_ns, value);
}

void LibraryCompressionAlgorithm::OnInferenceComplete(std::span<const float> output,
                                                      const void* cookie) {
  algorithm_.OnInferenceComplete(output, cookie);
}

void LibraryCompressionAlgorithm::SetOutputCallback(lib::OutputCallback callback) {
  output_ = std::move(callback);
  PW_LOG_INFO("Compression model %u: windows of %u samples, %u tokens each",
              static_cast<unsigned>(lib::kSensorCompressionModelId),
              static_cast<unsigned>(ImagePreprocessorConfig().num_samples_per_inference),
              static_cast<unsigned>(ImagePostprocessorConfig().num_tokens_per_inference));
}

void LibraryTokenPacker::Pack(std::span<const lib::TokenizedOutput> tokens,
                              uint32_t packing_parameter, std::span<uint8_t> out) {
  // The parameter is the number of bytes per token, from 1 to 4; zero would also divide by zero
  // below. A refusal leaves the output untouched.
  if (packing_parameter == 0 || packing_parameter > sizeof(uint32_t)) {
    PW_LOG_ERROR("Packing of %u bytes a token refused", static_cast<unsigned>(packing_parameter));
    return;
  }
  std::array<lib::Tokenizer::TokenizedOutput, lib::kMaxNumTokensPerInference> unpacked{};
  // Only whole tokens that fit are packed: 24 bytes hold 8 tokens at 3 bytes each but 6 at 4, and
  // the rest are dropped.
  const size_t n =
      std::min<size_t>({tokens.size(), unpacked.size(), out.size() / packing_parameter});
  for (size_t i = 0; i < n; ++i) unpacked[i] = {tokens[i].time_ns, tokens[i].value};
  (void)lib::Tokenizer::Pack(std::span<const lib::Tokenizer::TokenizedOutput>(unpacked.data(), n),
                             packing_parameter, out);
}

}  // namespace chre::sensor_compression
