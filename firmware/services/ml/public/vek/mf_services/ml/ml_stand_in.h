#pragma once

// What answers a worker's inference requests in place of its interpreter for
// the models it holds answers for (the simulated watch's scripted models).
// A worker with a stand-in still builds every interpreter, so the models'
// sizes stay the table's; reset requests always reach the interpreter.
// Answer runs on the worker's thread.

#include <cstdint>

#include "pw_span/span.h"
#include "vek/ml/model_config.h"

namespace vek::mf_services::ml {

class MlStandIn {
 public:
  virtual ~MlStandIn() = default;
  // Whether the stand-in answers the model's inferences.
  virtual bool Answers(vek::ml::ModelId id) const = 0;
  // Fills `output` (the model's output bytes) with the model's next answer;
  // false fails the inference.
  virtual bool Answer(vek::ml::ModelId id, pw::span<const uint8_t> input,
                      pw::span<uint8_t> output) = 0;
};

}  // namespace vek::mf_services::ml
