/*
 * Keeps a fixed-capacity list of distinct operators, stored inside the object without allocation.
 * Each public Add call hands one enum value to the private Add, which appends it or reports an
 * error.
 */
#pragma once

// An op resolver with room for `kOpCount` registrations. The stand-in
// records which built-in operators were added.

#include <array>
#include <cstddef>

#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/micro/micro_op_resolver.h"

namespace tflite {

template <size_t kOpCount>
class MicroMutableOpResolver : public MicroOpResolver {
 public:
  TfLiteStatus AddConv2D() { return Add(Op::kConv2D); }
  TfLiteStatus AddDepthwiseConv2D() { return Add(Op::kDepthwiseConv2D); }
  TfLiteStatus AddFullyConnected() { return Add(Op::kFullyConnected); }
  TfLiteStatus AddLogistic() { return Add(Op::kLogistic); }
  TfLiteStatus AddReshape() { return Add(Op::kReshape); }
  TfLiteStatus AddSoftmax() { return Add(Op::kSoftmax); }
  TfLiteStatus AddVarHandle() { return Add(Op::kVarHandle); }
  TfLiteStatus AddReadVariable() { return Add(Op::kReadVariable); }
  TfLiteStatus AddAssignVariable() { return Add(Op::kAssignVariable); }

  size_t registered_ops() const override { return count_; }

 private:
  enum class Op {
    kConv2D,
    kDepthwiseConv2D,
    kFullyConnected,
    kLogistic,
    kReshape,
    kSoftmax,
    kVarHandle,
    kReadVariable,
    kAssignVariable,
  };

  // A repeated operator and a full list both return kTfLiteError and leave the list unchanged.
  // With kOpCount 2, two different operators succeed and a third fails.
  TfLiteStatus Add(Op op) {
    for (size_t i = 0; i < count_; ++i) {
      if (ops_[i] == op) return kTfLiteError;
    }
    if (count_ == kOpCount) return kTfLiteError;
    ops_[count_++] = op;
    return kTfLiteOk;
  }

  // Only the first count_ entries are meaningful. The rest are zero, which equals kConv2D, so a
  // search must stop at count_.
  std::array<Op, kOpCount> ops_{};
  size_t count_ = 0;
};

}  // namespace tflite
