#pragma once

// What the sensor compression nanoapp needs of the model-based compression
// algorithm and its token packing (the raw-data features' library,
// tarvix/algorithms/sensor_compression, whose SensorCompressionAlgorithm and
// Tokenizer these ports are to wrap). The nanoapp holds them by reference;
// tests and images until then supply their own.

#include <cstddef>
#include <cstdint>
#include <span>

#include "pw_function/function.h"

namespace tarvix::algorithms::sensor_compression {

// One token of the algorithm's output.
struct TokenizedOutput {
  uint64_t time_ns;
  uint32_t value;
};

using OutputCallback = pw::Function<void(std::span<const TokenizedOutput>)>;

class CompressionAlgorithmPort {
 public:
  virtual ~CompressionAlgorithmPort() = default;
  virtual void AddAccelerometerSample(uint64_t time_ns, float x, float y, float z) = 0;
  virtual void AddPpgSample(uint64_t time_ns, float value) = 0;
  virtual void AddPpgControllerSample(uint64_t time_ns, float value) = 0;
  // The model's answer (event 0x7000): its output values and the cookie of
  // the request.
  virtual void OnInferenceComplete(std::span<const float> output, const void* cookie) = 0;
  virtual void ClearBuffers() = 0;
  virtual void SetOutputCallback(OutputCallback callback) = 0;
};

class TokenPacker {
 public:
  virtual ~TokenPacker() = default;
  // Packs `tokens` into `out` (zeroed by the caller) with the platform's
  // packing parameter.
  virtual void Pack(std::span<const TokenizedOutput> tokens, uint32_t packing_parameter,
                    std::span<uint8_t> out) = 0;
};

}  // namespace tarvix::algorithms::sensor_compression
