#pragma once

// What an algorithm asks of a model it runs and waits for: reset its state,
// run it on an input into an output, each within a time-out, and the size
// of its output. The ML service's `BlockingInference` implements it; a test
// hands an algorithm a double. Calls come from the algorithm's own thread,
// one at a time; false means the call failed or was not answered in time.

#include <cstddef>
#include <cstdint>

#include "pw_span/span.h"

namespace vek::ml {

class BlockingInferenceInterface {
 public:
  virtual ~BlockingInferenceInterface() = default;

  virtual bool DoTryResetFor(uint32_t timeout_ms) = 0;
  virtual bool DoTryInvokeFor(pw::span<const uint8_t> input, pw::span<uint8_t> output,
                              uint32_t timeout_ms) = 0;
  virtual size_t DoGetOutputSizeBytes() = 0;
};

}  // namespace vek::ml
