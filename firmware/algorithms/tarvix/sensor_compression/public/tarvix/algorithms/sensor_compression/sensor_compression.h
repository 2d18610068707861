#pragma once

// Sensor compression: windows of accelerometer and PPG samples become a few
// integer tokens. The samples are normalised and standardised, framed with
// the last K samples of the previous window, quantised in residual stages
// into the input of the compression model (model 10), and each latent vector
// of the model's output becomes one token by finite scalar quantisation.
// Everything runs on the owner's one thread; nothing allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pw_function/function.h"
#include "tarvix/algorithms/filters.h"
#include "tarvix/algorithms/sample_utils.h"

namespace tarvix::algorithms::sensor_compression {

inline constexpr uint8_t kSensorCompressionModelId = 10;
inline constexpr uint32_t kMaxNumSamplesPerInference = 30;
inline constexpr uint32_t kMaxContextPatchSize = 5;
inline constexpr uint32_t kMaxNumStages = 2;
inline constexpr uint32_t kMaxNumTokensPerInference = 8;
inline constexpr size_t kMaxNumLevels = 8;
inline constexpr size_t kChannels = 4;  // x, y, z, ppg
inline constexpr size_t kMaxModelInputSize =
    (kMaxNumSamplesPerInference + kMaxContextPatchSize) * kMaxNumStages * kChannels;

struct AccelSample {
  uint64_t timestamp = 0;              // ns
  float x = 0.0f, y = 0.0f, z = 0.0f;  // m/s²
};
struct PpgSample {
  uint64_t timestamp = 0;  // ns
  float value = 0.0f;
};

// g units standardised per axis.
class AccelSensor {
 public:
  struct Configuration {
    std::array<float, 3> mean{};
    std::array<float, 3> variance{1.0f, 1.0f, 1.0f};  // each > 0
  };
  explicit AccelSensor(const Configuration& config);
  void Process(std::span<AccelSample> samples) const;

 private:
  Configuration config_;
};

// DC removal, the 0.5-12 Hz band-pass, exponential normalisation, then
// standardisation.
class PpgSensor {
 public:
  struct Configuration {
    float min_controller = 0.0f;
    float max_controller = 0.0f;
    float mean = 0.0f;
    float variance = 1.0f;  // > 0
  };
  explicit PpgSensor(const Configuration& config);
  void Process(std::span<float> values);
  void SetControllerValue(float value);
  // The divisor of a raw value: the controller value, 1 while it is 0.
  float Divisor() const { return controller_ == 0.0f ? 1.0f : controller_; }
  void Reset();

 private:
  Configuration config_;
  float controller_ = 0.0f;
  DcFilter dc_;
  Butterworth4th<2> band_pass_;
  ExponentialMovingNormalization normalization_{0.01f};
};

// One stage of residual quantisation of `values` over [lo, hi]: each value
// becomes trunc(clamp((v − lo)/(hi − lo), 0, 1)·255) in `codes` and is
// replaced by its residual.
void QuantizeStage(std::span<float> values, float lo, float hi, std::span<uint8_t> codes);
// Stage 0 over [lo, hi], each further stage over ±(hi − lo)/512; `codes`
// holds `stages` rows of values.size() codes.
void ResidualQuantizeParallel(std::span<float> values, uint32_t stages, float lo, float hi,
                              std::span<uint8_t> codes);

class Preprocessor {
 public:
  struct Configuration {
    uint32_t num_samples_per_inference = 30;  // N
    uint32_t context_patch_size = 5;          // K
    uint32_t num_stages = 2;                  // S
    float lower_bound = -1.0f;
    float upper_bound = 1.0f;
    AccelSensor::Configuration accel;
    PpgSensor::Configuration ppg;
  };
  // The model input of one window, (N+K)·S·4 floats, and the window's time
  // (its last accelerometer sample).
  using InputReadyCallback = pw::Function<void(uint64_t timestamp, std::span<const float> input)>;

  explicit Preprocessor(const Configuration& config);
  virtual ~Preprocessor() = default;

  virtual void ClearBuffers();
  virtual void SetInputReadyCallback(InputReadyCallback callback) {
    on_input_ = std::move(callback);
  }
  virtual void AddAccelSample(const AccelSample& sample);
  virtual void AddRawAccelerometerSample(uint64_t timestamp, float x, float y, float z) {
    AddAccelSample({timestamp, x, y, z});
  }
  virtual void AddPpgSample(const PpgSample& sample);
  virtual void AddPpgControllerSample(uint64_t timestamp, float value);

 private:
  void SendBufferToModel();
  void FillModelInputBuffer();

  Configuration config_;
  AccelSensor accel_sensor_;
  PpgSensor ppg_sensor_;
  std::array<AccelSample, kMaxNumSamplesPerInference> accel_{};
  std::array<PpgSample, kMaxNumSamplesPerInference> ppg_{};
  uint32_t accel_count_ = 0;
  uint32_t ppg_count_ = 0;
  std::array<std::array<float, kChannels>, kMaxContextPatchSize> context_{};
  std::array<float, (kMaxNumSamplesPerInference + kMaxContextPatchSize) * kChannels> rows_{};
  std::array<uint8_t,
             (kMaxNumSamplesPerInference + kMaxContextPatchSize) * kChannels * kMaxNumStages>
      codes_{};
  std::array<float, kMaxModelInputSize> input_{};
  InputReadyCallback on_input_;
};

class Tokenizer {
 public:
  struct TokenizedOutput {
    uint64_t timestamp = 0;
    uint32_t token = 0;
  };

  explicit Tokenizer(std::span<const uint32_t> levels);

  // Per dimension: the latent value bounded and rounded to one of L levels,
  // as a code in [-1, 1] (steps of 1/⌊L/2⌋).
  float BoundAndQuantize(float z, size_t dimension) const;
  uint32_t QuantizedCodeToToken(std::span<const float> codes) const;
  // One latent vector (as long as the levels list) to its token.
  uint32_t Tokenize(std::span<const float> input_vector) const;
  // Each token little-endian in `bytes_per_token` bytes (1 ... 4); returns
  // the bytes written.
  static size_t Pack(std::span<const TokenizedOutput> unpacked_tokens, size_t bytes_per_token,
                     std::span<uint8_t> bitpacked);

 private:
  static constexpr float kEpsilon = 0.001f;
  std::array<uint32_t, kMaxNumLevels> levels_{};
  std::array<uint32_t, kMaxNumLevels> basis_{};
  size_t num_levels_ = 0;
};

class Postprocessor {
 public:
  struct Configuration {
    uint32_t num_tokens_per_inference = 1;  // at most 8
    uint32_t first_latent_vector = 0;
    int32_t latent_vector_length = -1;  // -1: the levels list's length
    std::array<uint32_t, kMaxNumLevels> levels{};
    size_t num_levels = 0;
  };
  using TokenCallback = pw::Function<void(std::span<const Tokenizer::TokenizedOutput>)>;

  explicit Postprocessor(const Configuration& config);
  virtual ~Postprocessor() {}
  // The model's output (floats); the tokens go to the callback stamped with
  // `timestamp`. An output too short for the configured vectors gives none.
  virtual void ProcessInferenceResults(std::span<const float> output, uint64_t timestamp);
  void SetTokenCallback(TokenCallback callback) { on_tokens_ = std::move(callback); }

 private:
  Configuration config_;
  Tokenizer tokenizer_;
  TokenCallback on_tokens_;
};

// Runs the model asynchronously; a cookie carries each window's time until
// its result.
class ModelWrapper {
 public:
  struct Cookie {
    uint64_t timestamp = 0;
    bool in_use = false;
  };
  static constexpr size_t kMaxPendingInferences = 4;

  explicit ModelWrapper(inference::AsynchronousInference& engine) : engine_(engine) {}
  // False when no cookie is free or the engine refuses (logged).
  bool RequestInference(std::span<const float> input, uint64_t timestamp);
  // The cookie's time, and the cookie back to the pool; nullopt-like false
  // for a cookie that is not one of this wrapper's.
  bool Release(const void* cookie, uint64_t& timestamp);

 private:
  inference::AsynchronousInference& engine_;
  std::array<Cookie, kMaxPendingInferences> cookies_{};
};

class SensorCompressionAlgorithm {
 public:
  using OutputCallback = Postprocessor::TokenCallback;

  SensorCompressionAlgorithm(Preprocessor& preprocessor, ModelWrapper& model,
                             Postprocessor& postprocessor);
  virtual ~SensorCompressionAlgorithm() = default;

  void AddAccelerometerSample(uint64_t timestamp, float x, float y, float z) {
    preprocessor_.AddRawAccelerometerSample(timestamp, x, y, z);
  }
  void AddPpgSample(uint64_t timestamp, float value) {
    preprocessor_.AddPpgSample({timestamp, value});
  }
  void AddPpgControllerSample(uint64_t timestamp, float value) {
    preprocessor_.AddPpgControllerSample(timestamp, value);
  }
  virtual void OnInferenceComplete(std::span<const float> output, const void* cookie);
  virtual void ClearBuffers() { preprocessor_.ClearBuffers(); }
  virtual void SetOutputCallback(OutputCallback callback) {
    postprocessor_.SetTokenCallback(std::move(callback));
  }

 private:
  Preprocessor& preprocessor_;
  ModelWrapper& model_;
  Postprocessor& postprocessor_;
};

}  // namespace tarvix::algorithms::sensor_compression
