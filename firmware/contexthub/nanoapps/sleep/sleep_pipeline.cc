#define PW_LOG_MODULE_NAME "Sleep"

#include "sleep/sleep_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "chre.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre::sleep_nanoapp {

const char* MapProbabilityBucketToString(int32_t bucket) {
  switch (bucket) {
    case kUnreliable:
      return "Unreliable";
    case kLow:
      return "Low";
    case kMedium:
      return "Medium";
    case kHigh:
      return "High";
    default:
      return "Unknown";
  }
}

}  // namespace chre::sleep_nanoapp

namespace tarvix::algorithms::sleep {
namespace {

constexpr float kProbabilityLowerRange = 0.0f;
constexpr float kProbabilityUpperRange = 1.0f;

// The inference-result event's payload.
struct InferenceResult {
  const void* cookie;
  bool success;
  uint32_t output_size;
  const void* output;
};

void CheckThresholds(float low, float high) {
  PW_CHECK(high >= low,
           "config_.default_high_probability_threshold >= "
           "config_.default_low_probability_threshold");
  PW_CHECK(high < kProbabilityUpperRange,
           "thresholds->high_probability_threshold < kProbabilityUpperRange");
  PW_CHECK(low > kProbabilityLowerRange,
           "thresholds->low_probability_threshold > kProbabilityLowerRange");
}

}  // namespace

std::optional<SensorPreprocessorConfig> SleepPreprocessorConfig::GetSensorConfig(
    SensorType type) const {
  for (const auto& entry : sensor_configs) {
    if (entry.sensor_type == type) return entry;
  }
  return std::nullopt;
}

const SleepPreprocessorConfig& DefaultPreprocessorConfig() {
  static constexpr SleepPreprocessorConfig kConfig = {
      0.0078431377f, -1, {{SensorType::kAccel, 1, 8038.4155f, 8452.2607f}, {}}};
  return kConfig;
}

const SleepPostProcessorConfig& DefaultPostprocessorConfig() {
  static constexpr SleepPostProcessorConfig kConfig = {0.3f, 0.7f, {}};
  return kConfig;
}

bool Downsampler::ShouldKeep(uint64_t timestamp_ns) {
  if (next_ns_.has_value() && timestamp_ns < *next_ns_) return false;
  const uint64_t base = next_ns_.has_value() ? *next_ns_ : timestamp_ns;
  uint64_t next = base + period_ns_;
  // After a gap the grid restarts from this sample.
  if (next <= timestamp_ns) next = timestamp_ns + period_ns_;
  next_ns_ = next;
  return true;
}

AccelOnlyPreprocessor::AccelOnlyPreprocessor(const SleepPreprocessorConfig& config)
    : config_(config),
      accel_config_(config.sensor_configs[0]),
      downsampler_(
          config.sensor_configs[0].frequency_hz == 0 ? 1 : config.sensor_configs[0].frequency_hz),
      buffer_size_(config.sensor_configs[0].frequency_hz * kWindowSizeSeconds) {
  PW_CHECK(config_.sensor_configs[0].sensor_type == SensorType::kAccel,
           "config.sensor_configs[0].sensor_type == SensorType::kAccel");
  PW_CHECK(config_.GetSensorConfig(SensorType::kAccel).has_value(), "accel_config.has_value()");
  PW_CHECK(config_.input_quantization_scale > 0, "config.input_quantization_scale > 0");
  PW_CHECK(accel_config_.max > accel_config_.min, "accel_config_.max > accel_config_.min");
  PW_CHECK(accel_config_.frequency_hz * kWindowSizeSeconds <= kMaximumBufferSize,
           "accel_config_.frequency_hz * kWindowSizeSeconds <= kMaximumBufferSize");
}

void AccelOnlyPreprocessor::AddRawAccelerometerSample(uint64_t timestamp_ns, float x, float y,
                                                      float z) {
  AddAccelerometerCounts(
      {timestamp_ns, x * kCountsPerMps2, y * kCountsPerMps2, z * kCountsPerMps2});
}

int8_t AccelOnlyPreprocessor::QuantizeScaled(float scaled) const {
  scaled = std::clamp(scaled, -1.0f, 1.0f);
  // The table's scale is 1/127.5 to eight digits; the quotient is taken to
  // four decimals so that the scale's last digit cannot move a value off a
  // half (1.0 is 127.5 steps, which rounds away from zero).
  double q =
      static_cast<double>(scaled) / config_.input_quantization_scale + config_.input_zero_point;
  q = std::round(std::round(q * 1e4) / 1e4);
  return static_cast<int8_t>(std::clamp(q, -128.0, 127.0));
}

int8_t AccelOnlyPreprocessor::Quantize(float magnitude) const {
  const float scaled =
      2.0f * (magnitude - accel_config_.min) / (accel_config_.max - accel_config_.min) - 1.0f;
  return QuantizeScaled(scaled);
}

void AccelOnlyPreprocessor::AddAccelerometerCounts(const AccelSample& sample) {
  if (!downsampler_.ShouldKeep(sample.timestamp_ns)) return;
  const float magnitude =
      std::sqrt(sample.x * sample.x + sample.y * sample.y + sample.z * sample.z);
  buffer_[buffer_i_++] = Quantize(magnitude);
  if (buffer_i_ < buffer_size_) return;
  buffer_i_ = 0;
  if (callback_) callback_(sample.timestamp_ns, std::span<const int8_t>(buffer_, buffer_size_));
}

void AccelOnlyPreprocessor::ClearBuffers() {
  buffer_i_ = 0;
  downsampler_.Reset();
}

void AccelOnlyPreprocessor::SetOutputReadyCallback(ModelInputCallback callback) {
  PW_CHECK(callback != nullptr, "output_ready_callback != nullptr");
  callback_ = std::move(callback);
}

void AsynchronousModelWrapper::SetOutputReadyCallback(ModelOutputCallback callback) {
  PW_CHECK(callback != nullptr, "output_ready_callback != nullptr");
  callback_ = std::move(callback);
}

void AsynchronousModelWrapper::ProvideModelInput(uint64_t timestamp_ns,
                                                 std::span<const int8_t> input) {
  auto* cookie = static_cast<uint64_t*>(chreHeapAlloc(sizeof(uint64_t)));
  if (cookie == nullptr) {
    PW_LOG_ERROR("Cookie allocation failed. Sleep inference won't be requested.");
    return;
  }
  *cookie = timestamp_ns;
  // A refused request is logged by the inference client.
  if (!inference_.RequestInference(kModelId, input, cookie)) {
    chreHeapFree(cookie);
  }
}

void AsynchronousModelWrapper::ProcessInferenceResults(std::span<const uint8_t> output,
                                                       const void* cookie, bool success) {
  uint64_t timestamp_ns = 0;
  if (cookie != nullptr) {
    std::memcpy(&timestamp_ns, cookie, sizeof(timestamp_ns));
    chreHeapFree(const_cast<void*>(cookie));
  }
  if (output.size() != kSupportedOutputSleepStates) {
    PW_LOG_ERROR("Sleep inference result has %u outputs, expected %u; no classification.",
                 static_cast<unsigned>(output.size()),
                 static_cast<unsigned>(kSupportedOutputSleepStates));
    return;
  }
  UnquantizedModelOutput result{};
  result.inference_failed = !success;
  float logits[kSupportedOutputSleepStates];
  for (size_t k = 0; k < kSupportedOutputSleepStates; ++k) {
    const int32_t q = static_cast<int8_t>(output[k]);
    logits[(k + 3) % kSupportedOutputSleepStates] =
        kOutputScale * static_cast<float>(q - kOutputZeroPoint);
  }
  float max_logit = logits[0];
  for (float v : logits) max_logit = std::max(max_logit, v);
  float sum = 0;
  for (size_t k = 0; k < kSupportedOutputSleepStates; ++k) {
    result.probabilities[k] = std::exp(logits[k] - max_logit);
    sum += result.probabilities[k];
  }
  for (float& p : result.probabilities) p /= sum;
  if (!callback_) {
    PW_LOG_WARN("Output ready callback not set, dropping inference result.");
    return;
  }
  callback_(result, timestamp_ns);
}

AbtmPostprocessor::AbtmPostprocessor(const SleepPostProcessorConfig& config) : config_(config) {
  CheckThresholds(config_.default_low_probability_threshold,
                  config_.default_high_probability_threshold);
  for (const auto& custom : config_.custom_thresholds) {
    if (custom.present) {
      CheckThresholds(custom.low_probability_threshold, custom.high_probability_threshold);
    }
  }
}

SemanticGroupData AbtmPostprocessor::GenerateProbabilityBuckets(
    const UnquantizedModelOutput& output) {
  SemanticGroupData data{};
  for (size_t i = 0; i < chre::sleep_nanoapp::kNumSemanticGroups; ++i) {
    const uint8_t mask = chre::sleep_nanoapp::kSemanticGroupMasks[i];
    float sum = 0;
    for (size_t k = 0; k < kSupportedOutputSleepStates; ++k) {
      if (mask & (1u << k)) sum += output.probabilities[k];
    }
    float low = config_.default_low_probability_threshold;
    float high = config_.default_high_probability_threshold;
    if (const auto& custom = config_.custom_thresholds[mask]; custom.present) {
      low = custom.low_probability_threshold;
      high = custom.high_probability_threshold;
    }
    int32_t bucket = chre::sleep_nanoapp::kLow;
    if (sum > high) {
      bucket = chre::sleep_nanoapp::kHigh;
    } else if (sum > low) {
      bucket = chre::sleep_nanoapp::kMedium;
    }
    data.groups[i] = {mask, bucket};
  }
  return data;
}

SleepAlgorithm::SleepAlgorithm(SleepPreprocessorInterface& preprocessor,
                               ModelWrapperInterface& model,
                               SleepPostprocessorInterface& postprocessor,
                               SleepOutputCallback callback)
    : preprocessor_(preprocessor),
      model_(model),
      postprocessor_(postprocessor),
      callback_(std::move(callback)) {
  PW_CHECK(callback_ != nullptr, "abtm_output_ready_callback != nullptr");
  preprocessor_.SetOutputReadyCallback(
      [this](uint64_t timestamp_ns, std::span<const int8_t> input) {
        model_.ProvideModelInput(timestamp_ns, input);
      });
  model_.SetOutputReadyCallback(
      [this](const UnquantizedModelOutput& output, uint64_t timestamp_ns) {
        OnInferenceComplete(output, timestamp_ns);
      });
  for (size_t i = 0; i < chre::sleep_nanoapp::kNumSemanticGroups; ++i) {
    unreliable_output_.groups[i] = {chre::sleep_nanoapp::kSemanticGroupMasks[i],
                                    chre::sleep_nanoapp::kUnreliable};
  }
}

void SleepAlgorithm::AddAccelerometerSample(uint64_t timestamp_ns, float x, float y, float z) {
  preprocessor_.AddRawAccelerometerSample(timestamp_ns, x, y, z);
}

void SleepAlgorithm::AddPpgSample(uint64_t timestamp_ns, float value) {
  preprocessor_.AddPpgSample(timestamp_ns, value);
}

void SleepAlgorithm::AddPpgControllerSample(uint64_t timestamp_ns, float value) {
  preprocessor_.AddPpgControllerSample(timestamp_ns, value);
}

void SleepAlgorithm::ClearBuffers() { preprocessor_.ClearBuffers(); }

void SleepAlgorithm::InferenceCompleteDataReady(const void* data) {
  if (data == nullptr) return;
  const auto& result = *static_cast<const InferenceResult*>(data);
  const uint32_t size = result.output == nullptr ? 0 : result.output_size;
  model_.ProcessInferenceResults(
      std::span<const uint8_t>(static_cast<const uint8_t*>(result.output), size), result.cookie,
      result.success);
}

void SleepAlgorithm::OnInferenceComplete(const UnquantizedModelOutput& output,
                                         uint64_t timestamp_ns) {
  SemanticGroupData data =
      marking_unreliable_ ? unreliable_output_ : postprocessor_.GenerateProbabilityBuckets(output);
  data.timestamp_ns = timestamp_ns;
  unreliable_output_.timestamp_ns = timestamp_ns;
  callback_(data);
}

}  // namespace tarvix::algorithms::sleep
