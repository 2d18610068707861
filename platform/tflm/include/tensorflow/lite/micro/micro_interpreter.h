#pragma once

// An interpreter of one model over an arena allocator (see README.md for
// what the stand-in computes).
//
// AllocateTensors reads the model's first subgraph: every tensor's type and
// shape, and which tensors are the inputs and outputs; it places the tensor
// records and data in the arena. It fails (kTfLiteError) for a model without
// a subgraph, with an unsupported element type, a non-positive dimension, an
// input or output index out of range, or when the arena is too small.
// Invoke computes the outputs from the inputs and the resource variables;
// Reset returns the resource variables to their initial state.
//
// The model must have been verified (tflite::VerifyModelBuffer) before it
// is read.

#include <cstddef>
#include <cstdint>

#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/micro/micro_allocator.h"
#include "tensorflow/lite/micro/micro_op_resolver.h"
#include "tensorflow/lite/micro/micro_resource_variable.h"
#include "tensorflow/lite/schema/schema_generated.h"

namespace tflite {

class MicroProfilerInterface;

class MicroInterpreter {
 public:
  MicroInterpreter(const Model* model, const MicroOpResolver& op_resolver,
                   MicroAllocator* allocator, MicroResourceVariables* resource_variables = nullptr,
                   MicroProfilerInterface* profiler = nullptr);
  MicroInterpreter(const MicroInterpreter&) = delete;
  MicroInterpreter& operator=(const MicroInterpreter&) = delete;

  TfLiteStatus AllocateTensors();
  TfLiteStatus Invoke();
  TfLiteStatus Reset();

  // Null before AllocateTensors succeeded or for an index out of range.
  TfLiteTensor* input(size_t index);
  TfLiteTensor* output(size_t index);
  size_t inputs_size() const { return inputs_size_; }
  size_t outputs_size() const { return outputs_size_; }
  // The shared allocator's bytes in use.
  size_t arena_used_bytes() const;

 private:
  const Model* model_;
  [[maybe_unused]] const MicroOpResolver& op_resolver_;
  MicroAllocator* allocator_;
  MicroResourceVariables* resource_variables_;
  TfLiteTensor** inputs_ = nullptr;
  TfLiteTensor** outputs_ = nullptr;
  size_t inputs_size_ = 0;
  size_t outputs_size_ = 0;
  bool allocated_ = false;
};

}  // namespace tflite
