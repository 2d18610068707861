#pragma once

// A double of a model an algorithm runs, on the algorithms' own inference
// interface: per call it answers the next scripted outputs (floats; the last
// answer repeats, a shorter one leaves the rest of the output 0, a longer
// one fails), or fails as a call whose completion never came would after
// its time-out. It keeps the calls, the last input (read as floats) and the
// last time-out. Resets succeed. Host tests only; one caller at a time, as
// the interface says.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "vek/ml/blocking_inference_interface.h"

namespace vek::ml::testing {

class ScriptedModel : public BlockingInferenceInterface {
 public:
  using Outputs = std::vector<float>;

  // `output_floats`: the size of the model's output.
  explicit ScriptedModel(size_t output_floats) : output_floats_(output_floats) {}

  // Replaces the answers and starts them from the first.
  void ScriptOutputs(std::vector<Outputs> answers) {
    answers_ = std::move(answers);
    next_ = 0;
  }
  // The next `n` calls get no answer (n < 0: none is ever answered).
  void LoseCompletions(int n) { failing_ = n; }

  bool DoTryResetFor(uint32_t) override { return true; }
  bool DoTryInvokeFor(pw::span<const uint8_t> input, pw::span<uint8_t> output,
                      uint32_t timeout_ms) override {
    ++calls_;
    last_timeout_ms_ = timeout_ms;
    last_input_.resize(input.size() / sizeof(float));
    if (!last_input_.empty()) {
      std::memcpy(last_input_.data(), input.data(), last_input_.size() * sizeof(float));
    }
    if (failing_ != 0) {
      if (failing_ > 0) --failing_;
      return false;
    }
    if (answers_.empty()) return false;
    const Outputs& a = answers_[next_ < answers_.size() ? next_ : answers_.size() - 1];
    ++next_;
    const size_t bytes = a.size() * sizeof(float);
    if (bytes > output.size()) return false;
    std::memcpy(output.data(), a.data(), bytes);
    std::memset(output.data() + bytes, 0, output.size() - bytes);
    return true;
  }
  size_t DoGetOutputSizeBytes() override { return output_floats_ * sizeof(float); }

  int calls() const { return calls_; }
  uint32_t last_timeout_ms() const { return last_timeout_ms_; }
  std::vector<float> last_input() const { return last_input_; }

 private:
  const size_t output_floats_;
  std::vector<Outputs> answers_;
  size_t next_ = 0;
  int failing_ = 0;
  int calls_ = 0;
  uint32_t last_timeout_ms_ = 0;
  std::vector<float> last_input_;
};

}  // namespace vek::ml::testing
