#pragma once

// A double of the ML service's blocking inference for one-score models:
// returns scripted scores (the last one repeats), or fails as a completion
// that never comes would after its time-out.

#include <cstring>
#include <vector>

#include "vek/mf_services/ml/inference.h"
#include "vek/mf_services/ml/ml_service.h"
#include "vek/ml/model_config.h"

namespace morvel::sensors::testing {

class ScriptedScore : public vek::mf_services::ml::BlockingInference {
 public:
  explicit ScriptedScore(const vek::ml::ModelConfig& config)
      : vek::mf_services::ml::BlockingInference(config, service_) {}

  void Script(std::vector<float> scores) {
    scores_ = std::move(scores);
    next_ = 0;
  }
  // The next `n` calls get no answer (n < 0: none is ever answered).
  void LoseCompletions(int n) { lost_ = n; }

  bool DoTryInvokeFor(pw::span<const uint8_t> input, pw::span<uint8_t> output,
                      uint32_t timeout_ms) override {
    ++calls_;
    last_timeout_ms_ = timeout_ms;
    last_input_.assign(reinterpret_cast<const float*>(input.data()),
                       reinterpret_cast<const float*>(input.data()) + input.size() / sizeof(float));
    if (lost_ != 0) {
      if (lost_ > 0) --lost_;
      return false;
    }
    if (scores_.empty() || output.size() < sizeof(float)) return false;
    const float s = scores_[next_ < scores_.size() ? next_ : scores_.size() - 1];
    ++next_;
    std::memcpy(output.data(), &s, sizeof(s));
    return true;
  }
  size_t DoGetOutputSizeBytes() override { return sizeof(float); }

  int calls() const { return calls_; }
  uint32_t last_timeout_ms() const { return last_timeout_ms_; }
  const std::vector<float>& last_input() const { return last_input_; }

 private:
  vek::mf_services::ml::MlService service_{{}};
  std::vector<float> scores_;
  size_t next_ = 0;
  int lost_ = 0;
  int calls_ = 0;
  uint32_t last_timeout_ms_ = 0;
  std::vector<float> last_input_;
};

}  // namespace morvel::sensors::testing
