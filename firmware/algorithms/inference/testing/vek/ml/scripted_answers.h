#pragma once

// A double of a model an algorithm runs and waits for: answers each call
// with the next of its scripted answers (the last one repeats), each a list
// of float outputs written in order and the rest of the output zeroed; an
// answer longer than the output, or a call before any answer is scripted,
// fails. The next `n` calls can be made to fail as a lost completion does
// after its time-out. It keeps the calls, the last time-out and the last
// input (read as floats). Resets succeed. Host tests only; any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "vek/ml/blocking_inference_interface.h"

namespace vek::ml::testing {

class ScriptedAnswers : public BlockingInferenceInterface {
 public:
  using Outputs = std::vector<float>;

  // `output_size_bytes`: what DoGetOutputSizeBytes reports.
  explicit ScriptedAnswers(size_t output_size_bytes) : output_size_bytes_(output_size_bytes) {}

  // Replaces the answers and starts them from the first.
  void ScriptAnswers(std::vector<Outputs> answers) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
    next_ = 0;
  }
  // The next `n` calls fail (n < 0: every one).
  void LoseCompletions(int n) {
    std::lock_guard lock(mutex_);
    failing_ = n;
  }

  bool DoTryInvokeFor(pw::span<const uint8_t> input, pw::span<uint8_t> output,
                      uint32_t timeout_ms) override {
    std::lock_guard lock(mutex_);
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
    if (bytes != 0) std::memcpy(output.data(), a.data(), bytes);
    std::memset(output.data() + bytes, 0, output.size() - bytes);
    return true;
  }
  bool DoTryResetFor(uint32_t) override {
    std::lock_guard lock(mutex_);
    ++resets_;
    return true;
  }
  size_t DoGetOutputSizeBytes() override { return output_size_bytes_; }

  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int resets() const {
    std::lock_guard lock(mutex_);
    return resets_;
  }
  uint32_t last_timeout_ms() const {
    std::lock_guard lock(mutex_);
    return last_timeout_ms_;
  }
  std::vector<float> last_input() const {
    std::lock_guard lock(mutex_);
    return last_input_;
  }

 private:
  const size_t output_size_bytes_;
  mutable std::mutex mutex_;
  std::vector<Outputs> answers_;
  size_t next_ = 0;
  int failing_ = 0;
  int calls_ = 0;
  int resets_ = 0;
  uint32_t last_timeout_ms_ = 0;
  std::vector<float> last_input_;
};

}  // namespace vek::ml::testing
