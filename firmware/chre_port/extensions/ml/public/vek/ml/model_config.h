#pragma once

// One neural-network model of the board's model tables.

#include <cstdint>

namespace vek::ml {

using ModelId = uint8_t;

struct ModelConfig {
  ModelId id = 0;
  const char* name = "";            // for logs
  const uint8_t* data = nullptr;    // the model flatbuffer
  uint32_t size = 0;                // its bytes
  uint32_t resource_variables = 0;  // 0 for a stateless model
};

}  // namespace vek::ml
