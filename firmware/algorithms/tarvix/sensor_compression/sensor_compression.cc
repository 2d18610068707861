// Turns two sample streams into model inputs and the model's outputs into tokens. Each added
// sample may complete a window; the preprocessor then conditions, frames and quantises it and
// calls the input callback, which the algorithm object has tied to the model wrapper. The result
// comes back later through OnInferenceComplete, where the cookie recovers the window's time before
// the postprocessor builds the tokens. Filter state, the controller value and the context rows
// live on between windows until ClearBuffers.
#define PW_LOG_MODULE_NAME "SensorCompression"

#include "tarvix/algorithms/sensor_compression/sensor_compression.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "tarvix/research/heart_rate/heart_rate_components.h"

namespace tarvix::algorithms::sensor_compression {
namespace {

constexpr float kStandardGravity = 9.8066f;

// The heart-rate band-pass as two rows of section coefficients.
struct BandPassRows {
  float rows[2][5];
};
// Splits the flat list of ten coefficients into two sections of five: index 7 lands in row 1,
// column 2.
constexpr BandPassRows MakeBandPassRows() {
  BandPassRows r{};
  for (size_t i = 0; i < 10; ++i)
    r.rows[i / 5][i % 5] = ::tarvix::research::sensor_algorithms::kButterworthCoeffs25Hz[i];
  return r;
}
constexpr BandPassRows kButterworthCoeffs = MakeBandPassRows();

// Half away from zero.
float RoundHalfAway(float v) { return std::round(v); }

}  // namespace

// ---- Sensors ----

AccelSensor::AccelSensor(const Configuration& config) : config_(config) {
  // Process divides by the square root of each variance, so zero or negative values are stopped
  // here.
  for (float v : config_.variance) PW_CHECK(v > 0.0f);
}

void AccelSensor::Process(std::span<AccelSample> samples) const {
  for (AccelSample& s : samples) {
    float* axes[3] = {&s.x, &s.y, &s.z};
    for (size_t a = 0; a < 3; ++a) {
      *axes[a] = (*axes[a] / kStandardGravity - config_.mean[a]) / std::sqrt(config_.variance[a]);
    }
  }
}

PpgSensor::PpgSensor(const Configuration& config) : config_(config) {
  PW_CHECK(config_.variance > 0.0f);
  band_pass_.SetCoeffs(kButterworthCoeffs.rows);
}

// Works in place, and the order matters: each step takes the previous one's output. The filters
// and the running normalisation keep their state, so consecutive windows are treated as one
// continuous signal.
void PpgSensor::Process(std::span<float> values) {
  dc_.Filter(values.data(), values.data(), values.size());
  band_pass_.Filter(values.data(), values.data(), values.size());
  normalization_.Normalize(values.data(), values.data(), values.size());
  const float scale = std::sqrt(config_.variance);
  for (float& v : values) v = (v - config_.mean) / scale;
}

void PpgSensor::SetControllerValue(float value) {
  // With both limits at their default of 0 the result is 0, which Divisor turns into 1.
  controller_ = std::clamp(value, config_.min_controller, config_.max_controller);
}

void PpgSensor::Reset() {
  controller_ = 0.0f;
  dc_.Reset();
  band_pass_.Reset();
  normalization_.Reset();
}

// ---- Residual quantisation ----

void QuantizeStage(std::span<float> values, float lo, float hi, std::span<uint8_t> codes) {
  const float range = hi - lo;
  for (size_t i = 0; i < values.size(); ++i) {
    // Clamping bounds the code but not the residual: over [-1, 1] a value of 5 gets code 255 and
    // keeps a residual of 4.
    const float unit = std::clamp((values[i] - lo) / range, 0.0f, 1.0f);
    // The cast truncates: 0 over [-1, 1] gives 127.5, so code 127, and leaves a residual of 1/255.
    const auto code = static_cast<uint8_t>(unit * 255.0f);
    codes[i] = code;
    values[i] -= static_cast<float>(code) / 255.0f * range + lo;
  }
}

void ResidualQuantizeParallel(std::span<float> values, uint32_t stages, float lo, float hi,
                              std::span<uint8_t> codes) {
  // For [-1, 1] this is 1/256, so later stages spread their 256 codes over ±1/256.
  const float step = (hi - lo) / 512.0f;
  for (uint32_t s = 0; s < stages; ++s) {
    const float stage_lo = s == 0 ? lo : -step;
    const float stage_hi = s == 0 ? hi : step;
    QuantizeStage(values, stage_lo, stage_hi, codes.subspan(s * values.size(), values.size()));
  }
}

// ---- Preprocessor ----

Preprocessor::Preprocessor(const Configuration& config)
    : config_(config), accel_sensor_(config.accel), ppg_sensor_(config.ppg) {
  // These limits keep the fixed arrays large enough for N + K rows and S stages.
  PW_CHECK_UINT_LE(config_.num_samples_per_inference, kMaxNumSamplesPerInference);
  PW_CHECK_UINT_LE(config_.context_patch_size, kMaxContextPatchSize);
  PW_CHECK_UINT_LE(config_.num_stages, kMaxNumStages);
  PW_CHECK(config_.num_samples_per_inference > 0 && config_.num_stages > 0);
  // With K no larger than N, the saved context comes entirely from the newest window.
  PW_CHECK(config_.context_patch_size <= config_.num_samples_per_inference);
  // Quantisation divides by the difference of the bounds, so they must not be equal.
  PW_CHECK(config_.upper_bound > config_.lower_bound);
}

// The PPG reset also drops the controller value, so new PPG samples are divided by 1 until another
// controller sample arrives.
void Preprocessor::ClearBuffers() {
  accel_count_ = 0;
  ppg_count_ = 0;
  for (auto& row : context_) row.fill(0.0f);
  ppg_sensor_.Reset();
}

void Preprocessor::AddAccelSample(const AccelSample& sample) {
  // A stream that runs ahead loses its extra samples until the other one fills and the window is
  // sent.
  if (accel_count_ >= config_.num_samples_per_inference) return;
  // Within a window, times must strictly increase; duplicates and late samples are dropped.
  if (accel_count_ > 0 && sample.timestamp <= accel_[accel_count_ - 1].timestamp) return;
  accel_[accel_count_++] = sample;
  SendBufferToModel();
}

void Preprocessor::AddPpgSample(const PpgSample& sample) {
  if (ppg_count_ >= config_.num_samples_per_inference) return;
  if (ppg_count_ > 0 && sample.timestamp <= ppg_[ppg_count_ - 1].timestamp) return;
  // Division happens on arrival, so a later controller change leaves samples already buffered as
  // they are.
  ppg_[ppg_count_++] = {sample.timestamp, sample.value / ppg_sensor_.Divisor()};
  SendBufferToModel();
}

void Preprocessor::AddPpgControllerSample(uint64_t, float value) {
  ppg_sensor_.SetControllerValue(value);
}

void Preprocessor::SendBufferToModel() {
  const uint32_t n = config_.num_samples_per_inference;
  // Whichever stream fills last triggers the window. Samples are then paired by index, not by
  // timestamp.
  if (accel_count_ < n || ppg_count_ < n) return;
  accel_sensor_.Process(std::span<AccelSample>(accel_.data(), n));
  std::array<float, kMaxNumSamplesPerInference> ppg{};
  for (uint32_t i = 0; i < n; ++i) ppg[i] = ppg_[i].value;
  ppg_sensor_.Process(std::span<float>(ppg.data(), n));
  for (uint32_t i = 0; i < n; ++i) ppg_[i].value = ppg[i];
  FillModelInputBuffer();

  const size_t rows = n + config_.context_patch_size;
  const size_t values = rows * kChannels;
  const uint32_t stages = config_.num_stages;
  // Overwrites rows_ with residuals, so the context for the next window has to be saved before
  // this call.
  ResidualQuantizeParallel(std::span<float>(rows_.data(), values), stages, config_.lower_bound,
                           config_.upper_bound, std::span<uint8_t>(codes_.data(), values * stages));
  // Row by row, each stage's four codes of the row.
  size_t at = 0;
  for (size_t r = 0; r < rows; ++r) {
    for (uint32_t s = 0; s < stages; ++s) {
      for (size_t c = 0; c < kChannels; ++c) {
        // Codes are stored stage by stage but sent row by row. With N = 30, K = 5 and S = 2,
        // values is 140, so row 0 of the second stage moves from codes_[140] to input_[4].
        input_[at++] = static_cast<float>(codes_[s * values + r * kChannels + c]) / 255.0f;
      }
    }
  }
  const uint64_t timestamp = accel_[n - 1].timestamp;
  // Both counts are cleared before the callback, so samples added from inside it start a new
  // window.
  accel_count_ = 0;
  ppg_count_ = 0;
  if (on_input_) on_input_(timestamp, std::span<const float>(input_.data(), at));
}

void Preprocessor::FillModelInputBuffer() {
  const uint32_t n = config_.num_samples_per_inference;
  const uint32_t k = config_.context_patch_size;
  for (uint32_t r = 0; r < k; ++r) {
    std::copy(context_[r].begin(), context_[r].end(), rows_.begin() + r * kChannels);
  }
  for (uint32_t i = 0; i < n; ++i) {
    float* row = rows_.data() + (k + i) * kChannels;
    row[0] = accel_[i].x;
    row[1] = accel_[i].y;
    row[2] = accel_[i].z;
    row[3] = ppg_[i].value;
  }
  // Keeps the last K rows after conditioning but before quantisation, so they are not filtered or
  // standardised twice.
  for (uint32_t r = 0; r < k; ++r) {
    const float* row = rows_.data() + (n + r) * kChannels;
    std::copy(row, row + kChannels, context_[r].begin());
  }
}

// ---- Tokenizer ----

Tokenizer::Tokenizer(std::span<const uint32_t> levels) : num_levels_(levels.size()) {
  PW_CHECK_UINT_LE(levels.size(), kMaxNumLevels);
  uint32_t product = 1;
  for (size_t i = 0; i < levels.size(); ++i) {
    // Fewer than two levels would make the half width used for bounding zero, and it is a divisor.
    PW_CHECK(levels[i] >= 2);
    levels_[i] = levels[i];
    // Each basis is the product of the earlier level counts: levels {8, 5} give {1, 8}. Tokens
    // stay unique only while the full product fits in 32 bits.
    basis_[i] = product;
    product *= levels[i];
  }
}

float Tokenizer::BoundAndQuantize(float z, size_t dimension) const {
  const auto levels = static_cast<float>(levels_[dimension]);
  // An even count has no middle level, so the range is moved down by half a step. For 8 levels the
  // rounded values run from -4 to 3, and the returned codes from -1 to 0.75.
  const float offset = levels_[dimension] % 2 == 0 ? 0.5f : 0.0f;
  const float half = (1.0f - kEpsilon) * (levels - 1.0f) / 2.0f;
  // Offsets the tanh input so that a latent of 0 still lands at about 0 after the subtraction
  // below.
  const float shift = std::tan(offset / half);
  const float bounded = std::tanh(z + shift) * half - offset;
  return RoundHalfAway(bounded) / static_cast<float>(levels_[dimension] / 2);
}

uint32_t Tokenizer::QuantizedCodeToToken(std::span<const float> codes) const {
  uint32_t token = 0;
  for (size_t i = 0; i < num_levels_ && i < codes.size(); ++i) {
    const auto half = static_cast<float>(levels_[i] / 2);
    // Maps a code back to its index, rounding so that float error cannot truncate it one too low:
    // for 8 levels, 0.75 · 4 + 4 = 7. With levels {8, 5}, indices 7 and 2 give 7 + 2 · 8 = 23.
    token += static_cast<uint32_t>(RoundHalfAway(codes[i] * half + half)) * basis_[i];
  }
  return token;
}

uint32_t Tokenizer::Tokenize(std::span<const float> input_vector) const {
  PW_CHECK(input_vector.size() == num_levels_);
  std::array<float, kMaxNumLevels> codes{};
  for (size_t i = 0; i < num_levels_; ++i) codes[i] = BoundAndQuantize(input_vector[i], i);
  return QuantizedCodeToToken(std::span<const float>(codes.data(), num_levels_));
}

// Tokens must fit the chosen width, since higher bytes are dropped: 0x010203 in two bytes is
// written as 03 02.
size_t Tokenizer::Pack(std::span<const TokenizedOutput> unpacked_tokens, size_t bytes_per_token,
                       std::span<uint8_t> bitpacked) {
  PW_CHECK(bytes_per_token > 0 && bytes_per_token <= sizeof(uint32_t));
  PW_CHECK(bitpacked.size() >= unpacked_tokens.size() * bytes_per_token);
  size_t at = 0;
  for (const TokenizedOutput& t : unpacked_tokens) {
    for (size_t b = 0; b < bytes_per_token; ++b)
      bitpacked[at++] = static_cast<uint8_t>(t.token >> (8 * b));
  }
  return at;
}

// ---- Postprocessor ----

Postprocessor::Postprocessor(const Configuration& config)
    : config_(config),
      tokenizer_(std::span<const uint32_t>(config.levels.data(), config.num_levels)) {
  PW_CHECK_UINT_LE(config_.num_tokens_per_inference, kMaxNumTokensPerInference);
}

void Postprocessor::ProcessInferenceResults(std::span<const float> output, uint64_t timestamp) {
  const size_t length = config_.latent_vector_length < 0
                            ? config_.num_levels
                            : static_cast<size_t>(config_.latent_vector_length);
  std::array<Tokenizer::TokenizedOutput, kMaxNumTokensPerInference> tokens{};
  const size_t first = static_cast<size_t>(config_.first_latent_vector) * length;
  // Starting at vector 1 with two tokens of length 1 needs at least 3 values.
  if (length == 0 || first + config_.num_tokens_per_inference * length > output.size()) {
    PW_LOG_ERROR("Model output of %zu values holds no %u latent vectors", output.size(),
                 static_cast<unsigned>(config_.num_tokens_per_inference));
    return;
  }
  for (uint32_t t = 0; t < config_.num_tokens_per_inference; ++t) {
    // Tokenize checks that the vector is as long as the levels list, so a configured length must
    // match it.
    tokens[t] = {timestamp, tokenizer_.Tokenize(output.subspan(first + t * length, length))};
  }
  if (on_tokens_) {
    on_tokens_(std::span<const Tokenizer::TokenizedOutput>(tokens.data(),
                                                           config_.num_tokens_per_inference));
  }
}

// ---- Model ----

bool ModelWrapper::RequestInference(std::span<const float> input, uint64_t timestamp) {
  Cookie* cookie = nullptr;
  // The engine gets the address of a slot in this array, so the wrapper must stay in place while
  // requests are pending.
  for (Cookie& c : cookies_) {
    if (!c.in_use) {
      cookie = &c;
      break;
    }
  }
  if (cookie == nullptr) {
    PW_LOG_ERROR("Failed to allocate inference cookie. Won't run inference for time t = (%llu)",
                 static_cast<unsigned long long>(timestamp));
    return false;
  }
  *cookie = {timestamp, true};
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(input.data()),
                                       input.size_bytes());
  if (!engine_.RequestInference(bytes, cookie)) {
    // Without this, four refusals would use up the pool for good.
    cookie->in_use = false;
    PW_LOG_ERROR(
        "There was an error during the inference run. Can't return inference for time t = (%llu)",
        static_cast<unsigned long long>(timestamp));
    return false;
  }
  return true;
}

bool ModelWrapper::Release(const void* cookie, uint64_t& timestamp) {
  for (Cookie& c : cookies_) {
    // Only addresses are compared, so an unknown pointer is never dereferenced. The in_use test
    // makes a second release of the same cookie fail.
    if (&c == cookie && c.in_use) {
      timestamp = c.timestamp;
      c.in_use = false;
      return true;
    }
  }
  return false;
}

SensorCompressionAlgorithm::SensorCompressionAlgorithm(Preprocessor& preprocessor,
                                                       ModelWrapper& model,
                                                       Postprocessor& postprocessor)
    : preprocessor_(preprocessor), model_(model), postprocessor_(postprocessor) {
  // The callback captures this object, so it must outlive any further use of the preprocessor. A
  // refused request loses its window, as nothing here retries it.
  preprocessor_.SetInputReadyCallback([this](uint64_t timestamp, std::span<const float> input) {
    (void)model_.RequestInference(input, timestamp);
  });
}

void SensorCompressionAlgorithm::OnInferenceComplete(std::span<const float> output,
                                                     const void* cookie) {
  uint64_t timestamp = 0;
  // The slot is free again before the tokens are delivered, even if the output turns out too short
  // to give any.
  if (!model_.Release(cookie, timestamp)) {
    PW_LOG_WARN("Inference result with an unknown cookie dropped");
    return;
  }
  postprocessor_.ProcessInferenceResults(output, timestamp);
}

}  // namespace tarvix::algorithms::sensor_compression
