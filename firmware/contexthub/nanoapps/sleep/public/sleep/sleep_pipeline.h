#pragma once

// The sleep classification pipeline: the wrist accelerometer (50 Hz) becomes
// one quantized activity value per second; 30 values form one model input;
// the model runs asynchronously through the inference extension and its four
// dequantized classes are summed into seven semantic groups, each mapped to
// a probability bucket. Three stages behind interfaces, driven by
// SleepAlgorithm on the sleep nanoapp's event thread. Fixed storage only;
// the 8-byte cookie of each request comes from the CHRE heap.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pw_function/function.h"
#include "sleep/sleep_types.h"

namespace tarvix::algorithms::sleep {

using chre::sleep_nanoapp::SemanticGroupData;

inline constexpr size_t kWindowSizeSeconds = 30;
inline constexpr size_t kMaximumBufferSize = 300;
inline constexpr size_t kSupportedOutputSleepStates = 4;
inline constexpr float kCountsPerMps2 = 835.3515f;

enum class SensorType : uint32_t { kNone = 0, kAccel = 1 };

struct SensorPreprocessorConfig {
  SensorType sensor_type;
  uint32_t frequency_hz;
  float min;
  float max;
};

struct SleepPreprocessorConfig {
  float input_quantization_scale;
  int8_t input_zero_point;
  SensorPreprocessorConfig sensor_configs[2];

  std::optional<SensorPreprocessorConfig> GetSensorConfig(SensorType type) const;
};

// The configuration the firmware ships.
const SleepPreprocessorConfig& DefaultPreprocessorConfig();

struct AccelSample {
  uint64_t timestamp_ns;
  float x, y, z;  // accelerometer counts
};

struct UnquantizedModelOutput {
  bool inference_failed;
  float probabilities[kSupportedOutputSleepStates];
};

using ModelInputCallback = pw::Function<void(uint64_t, std::span<const int8_t>), 2 * sizeof(void*)>;
using ModelOutputCallback =
    pw::Function<void(const UnquantizedModelOutput&, uint64_t), 2 * sizeof(void*)>;
using SleepOutputCallback = pw::Function<void(const SemanticGroupData&), 2 * sizeof(void*)>;

class SleepPreprocessorInterface {
 public:
  virtual ~SleepPreprocessorInterface() = default;
  virtual void AddPpgSample(uint64_t timestamp_ns, float value) = 0;
  virtual void AddRawAccelerometerSample(uint64_t timestamp_ns, float x, float y, float z) = 0;
  virtual void AddAccelerometerCounts(const AccelSample& sample) = 0;
  virtual void AddPpgControllerSample(uint64_t timestamp_ns, float value) = 0;
  virtual void ClearBuffers() = 0;
  virtual void SetOutputReadyCallback(ModelInputCallback callback) = 0;
};

class ModelWrapperInterface {
 public:
  virtual ~ModelWrapperInterface() = default;
  virtual void ProvideModelInput(uint64_t timestamp_ns, std::span<const int8_t> input) = 0;
  virtual void ProcessInferenceResults(std::span<const uint8_t> output, const void* cookie,
                                       bool success) = 0;
  virtual void SetOutputReadyCallback(ModelOutputCallback callback) = 0;
};

class SleepPostprocessorInterface {
 public:
  virtual ~SleepPostprocessorInterface() = default;
  virtual SemanticGroupData GenerateProbabilityBuckets(const UnquantizedModelOutput& output) = 0;
};

// Keeps about `target_hz` samples per second of a faster stream: the first
// sample, then the first one at or after each next 1/target_hz step.
class Downsampler {
 public:
  explicit Downsampler(uint32_t target_hz) : period_ns_(1'000'000'000ull / target_hz) {}
  bool ShouldKeep(uint64_t timestamp_ns);
  void Reset() { next_ns_.reset(); }

 private:
  uint64_t period_ns_;
  std::optional<uint64_t> next_ns_;
};

class AccelOnlyPreprocessor : public SleepPreprocessorInterface {
 public:
  explicit AccelOnlyPreprocessor(const SleepPreprocessorConfig& config);

  void AddPpgSample(uint64_t, float) override {}
  void AddRawAccelerometerSample(uint64_t timestamp_ns, float x, float y, float z) override;
  void AddAccelerometerCounts(const AccelSample& sample) override;
  void AddPpgControllerSample(uint64_t, float) override {}
  void ClearBuffers() override;
  void SetOutputReadyCallback(ModelInputCallback callback) override;

  // The quantized value of one magnitude in counts.
  int8_t Quantize(float magnitude) const;
  // The quantized value of a scaled value in [-1, 1].
  int8_t QuantizeScaled(float scaled) const;

 private:
  SleepPreprocessorConfig config_;
  SensorPreprocessorConfig accel_config_;
  Downsampler downsampler_;
  int8_t buffer_[kMaximumBufferSize] = {};
  size_t buffer_size_;
  size_t buffer_i_ = 0;
  ModelInputCallback callback_;
};

// The inference extension as the wrapper uses it; the runtime's request
// call or a stand-in behind it.
class InferenceClient {
 public:
  virtual ~InferenceClient() = default;
  // False when the request was refused (no result event follows).
  virtual bool RequestInference(uint8_t model_id, std::span<const int8_t> input,
                                const void* cookie) = 0;
};

class AsynchronousModelWrapper : public ModelWrapperInterface {
 public:
  static constexpr uint8_t kModelId = 8;
  static constexpr float kOutputScale = 0.12782304f;
  static constexpr int32_t kOutputZeroPoint = -47;

  explicit AsynchronousModelWrapper(InferenceClient& inference) : inference_(inference) {}

  void ProvideModelInput(uint64_t timestamp_ns, std::span<const int8_t> input) override;
  void ProcessInferenceResults(std::span<const uint8_t> output, const void* cookie,
                               bool success) override;
  void SetOutputReadyCallback(ModelOutputCallback callback) override;

 private:
  InferenceClient& inference_;
  ModelOutputCallback callback_;
};

struct ProbabilityThresholds {
  float low_probability_threshold;
  float high_probability_threshold;
  bool present;
};

struct SleepPostProcessorConfig {
  float default_low_probability_threshold;
  float default_high_probability_threshold;
  ProbabilityThresholds custom_thresholds[16];
};

const SleepPostProcessorConfig& DefaultPostprocessorConfig();

class AbtmPostprocessor : public SleepPostprocessorInterface {
 public:
  explicit AbtmPostprocessor(const SleepPostProcessorConfig& config);
  SemanticGroupData GenerateProbabilityBuckets(const UnquantizedModelOutput& output) override;

 private:
  SleepPostProcessorConfig config_;
};

class SleepAlgorithm {
 public:
  SleepAlgorithm(SleepPreprocessorInterface& preprocessor, ModelWrapperInterface& model,
                 SleepPostprocessorInterface& postprocessor, SleepOutputCallback callback);

  void AddAccelerometerSample(uint64_t timestamp_ns, float x, float y, float z);
  void AddPpgSample(uint64_t timestamp_ns, float value);
  void AddPpgControllerSample(uint64_t timestamp_ns, float value);
  void ClearBuffers();
  void BeginMarkingUnreliable() { marking_unreliable_ = true; }
  void EndMarkingUnreliable() { marking_unreliable_ = false; }
  bool marking_unreliable() const { return marking_unreliable_; }
  // The inference-result event's payload (event 0x7000).
  void InferenceCompleteDataReady(const void* result);

 private:
  void OnInferenceComplete(const UnquantizedModelOutput& output, uint64_t timestamp_ns);

  SleepPreprocessorInterface& preprocessor_;
  ModelWrapperInterface& model_;
  SleepPostprocessorInterface& postprocessor_;
  SleepOutputCallback callback_;
  SemanticGroupData unreliable_output_{};
  bool marking_unreliable_ = false;
};

}  // namespace tarvix::algorithms::sleep
