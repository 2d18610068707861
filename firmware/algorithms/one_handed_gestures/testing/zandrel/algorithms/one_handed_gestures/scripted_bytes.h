#pragma once

// A double of the gesture models' blocking inference,
// whose outputs are signed bytes: returns scripted outputs in order (the
// last one repeats), or fails as a call that timed out would. It keeps the
// last input it was given.

#include <cstdint>
#include <cstring>
#include <vector>

#include "vek/ml/blocking_inference_interface.h"
#include "vek/ml/model_config.h"

namespace zandrel::algorithms::one_handed_gestures::testing {

class ScriptedBytes : public vek::ml::BlockingInferenceInterface {
 public:
  // `config`: the model it stands for.
  explicit ScriptedBytes(const vek::ml::ModelConfig& config) : config_(config) {}

  void Script(std::vector<std::vector<int8_t>> answers) {
    answers_ = std::move(answers);
    next_ = 0;
  }
  // The next `n` calls fail.
  void Fail(int n) { failing_ = n; }
  // Resets fail from now on.
  void FailResets() { fail_resets_ = true; }

  bool DoTryInvokeFor(pw::span<const uint8_t> input, pw::span<uint8_t> output,
                      uint32_t timeout_ms) override {
    ++calls_;
    last_timeout_ms_ = timeout_ms;
    last_input_.assign(reinterpret_cast<const int8_t*>(input.data()),
                       reinterpret_cast<const int8_t*>(input.data()) + input.size());
    if (failing_ > 0) {
      --failing_;
      return false;
    }
    if (answers_.empty()) return false;
    const std::vector<int8_t>& a = answers_[next_ < answers_.size() ? next_ : answers_.size() - 1];
    ++next_;
    if (a.size() > output.size()) return false;
    std::memset(output.data(), 0, output.size());
    std::memcpy(output.data(), a.data(), a.size());
    return true;
  }
  bool DoTryResetFor(uint32_t) override {
    ++resets_;
    return !fail_resets_;
  }
  size_t DoGetOutputSizeBytes() override { return answers_.empty() ? 0 : answers_[0].size(); }

  const vek::ml::ModelConfig& config() const { return config_; }
  int calls() const { return calls_; }
  int resets() const { return resets_; }
  uint32_t last_timeout_ms() const { return last_timeout_ms_; }
  const std::vector<int8_t>& last_input() const { return last_input_; }

 private:
  const vek::ml::ModelConfig& config_;
  std::vector<std::vector<int8_t>> answers_;
  size_t next_ = 0;
  int failing_ = 0;
  bool fail_resets_ = false;
  int calls_ = 0;
  int resets_ = 0;
  uint32_t last_timeout_ms_ = 0;
  std::vector<int8_t> last_input_;
};

}  // namespace zandrel::algorithms::one_handed_gestures::testing
