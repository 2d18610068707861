#pragma once

// The resource variables of a stateful model: state that survives from one
// invocation to the next until the interpreter is reset. The stand-in keeps
// one 32-bit word of state per variable (see README.md).

#include <cstddef>
#include <cstdint>

#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/micro/micro_allocator.h"

namespace tflite {

class MicroResourceVariables {
 public:
  // `num_variables` variables in `allocator`'s arena; null when they do not
  // fit (or the count is not positive).
  static MicroResourceVariables* Create(MicroAllocator* allocator, int num_variables);

  // Every variable back to its initial (zero) state.
  TfLiteStatus ResetAll();

  int num_variables() const { return count_; }
  uint32_t* state() { return state_; }
  const uint32_t* state() const { return state_; }

 private:
  MicroResourceVariables(uint32_t* state, int count) : state_(state), count_(count) {}

  uint32_t* state_;
  int count_;
};

}  // namespace tflite
