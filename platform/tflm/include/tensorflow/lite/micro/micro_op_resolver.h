#pragma once

// The operator registrations an interpreter resolves a model's operators
// against.

#include <cstddef>

#include "tensorflow/lite/c/common.h"

namespace tflite {

class MicroOpResolver {
 public:
  virtual ~MicroOpResolver() = default;
  // Operators registered.
  virtual size_t registered_ops() const = 0;
};

}  // namespace tflite
