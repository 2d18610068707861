#pragma once

// The nanoapp's ports over the sensor-compression library: 25 Hz windows of
// 30 accelerometer and green-PPG samples with 5 rows of context, two
// residual stages, model 10, and eight tokens per window of four latent
// dimensions (8, 5, 5, 5 levels: 1000 codes, three bytes a token as packed).

#include <atomic>
#include <cstdint>
#include <span>

#include "chre/extensions/chrex.h"
#include "sensor_compression/algorithm.h"
#include "tarvix/algorithms/sensor_compression/sensor_compression.h"

namespace chre::sensor_compression {

namespace lib = ::tarvix::algorithms::sensor_compression;

lib::Preprocessor::Configuration ImagePreprocessorConfig();
lib::Postprocessor::Configuration ImagePostprocessorConfig();

class LibraryCompressionAlgorithm final
    : public ::tarvix::algorithms::sensor_compression::CompressionAlgorithmPort {
 public:
  LibraryCompressionAlgorithm();

  void AddAccelerometerSample(uint64_t time_ns, float x, float y, float z) override;
  void AddPpgSample(uint64_t time_ns, float value) override;
  void AddPpgControllerSample(uint64_t time_ns, float value) override;
  void OnInferenceComplete(std::span<const float> output, const void* cookie) override;
  void ClearBuffers() override { algorithm_.ClearBuffers(); }
  void SetOutputCallback(lib::OutputCallback callback) override;

  // Samples handed to the library (any thread may read).
  uint32_t samples() const { return samples_.load(std::memory_order_relaxed); }

 private:
  lib::Preprocessor preprocessor_;
  // The extension's selector of the compression model (the ML service's
  // model 10).
  ::tarvix::inference::AsynchronousInference engine_{CHREX_TFLM_MODEL_SENSOR_COMPRESSION};
  lib::ModelWrapper model_{engine_};
  lib::Postprocessor postprocessor_;
  lib::SensorCompressionAlgorithm algorithm_;
  lib::OutputCallback output_;
  std::atomic<uint32_t> samples_{0};
};

// Each token little-endian in `packing_parameter` bytes.
class LibraryTokenPacker final : public ::tarvix::algorithms::sensor_compression::TokenPacker {
 public:
  void Pack(std::span<const lib::TokenizedOutput> tokens, uint32_t packing_parameter,
            std::span<uint8_t> out) override;
};

}  // namespace chre::sensor_compression
