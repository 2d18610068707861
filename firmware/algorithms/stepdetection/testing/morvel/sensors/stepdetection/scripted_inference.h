#pragma once

// A double of the ML service's blocking inference for model 20: returns
// scripted class probabilities (the last one repeats), or fails as a lost
// completion would after its time-out.

#include <cstring>
#include <vector>

#include "morvel/sensors/stepdetection/spectral_step_counter.h"
#include "vek/mf_services/ml/inference.h"
#include "vek/mf_services/ml/ml_service.h"

namespace morvel::sensors::testing {

struct Probabilities {
  float time_domain, other, spectral;
};

inline constexpr Probabilities kTimeDomain{0.9f, 0.05f, 0.05f};
inline constexpr Probabilities kSpectral{0.05f, 0.05f, 0.9f};

class ScriptedInference : public vek::mf_services::ml::BlockingInference {
 public:
  ScriptedInference()
      : vek::mf_services::ml::BlockingInference(vek::ml::kSpectralStepsModelConfig, service_) {}

  void Script(std::vector<Probabilities> outputs) { outputs_ = std::move(outputs); }
  // The next `n` calls time out.
  void LoseCompletions(int n) { lost_ = n; }

  bool DoTryInvokeFor(pw::span<const uint8_t> input, pw::span<uint8_t> output,
                      uint32_t timeout_ms) override {
    ++calls_;
    last_timeout_ms_ = timeout_ms;
    last_input_.assign(reinterpret_cast<const float*>(input.data()),
                       reinterpret_cast<const float*>(input.data()) + input.size() / sizeof(float));
    if (lost_ > 0) {
      --lost_;
      return false;
    }
    if (outputs_.empty()) return false;
    const Probabilities p = outputs_[next_ < outputs_.size() ? next_ : outputs_.size() - 1];
    ++next_;
    const float values[3] = {p.time_domain, p.other, p.spectral};
    if (output.size() < sizeof(values)) return false;
    std::memcpy(output.data(), values, sizeof(values));
    return true;
  }
  size_t DoGetOutputSizeBytes() override { return 3 * sizeof(float); }

  int calls() const { return calls_; }
  uint32_t last_timeout_ms() const { return last_timeout_ms_; }
  const std::vector<float>& last_input() const { return last_input_; }

 private:
  vek::mf_services::ml::MlService service_{{}};
  std::vector<Probabilities> outputs_;
  size_t next_ = 0;
  int lost_ = 0;
  int calls_ = 0;
  uint32_t last_timeout_ms_ = 0;
  std::vector<float> last_input_;
};

}  // namespace morvel::sensors::testing
