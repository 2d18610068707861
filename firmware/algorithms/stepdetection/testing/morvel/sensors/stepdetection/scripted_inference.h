#pragma once

// A double of the ML service's blocking inference for model 20: returns
// scripted class probabilities (the last one repeats; the scripted models'
// answers), or fails as a lost completion would after its time-out.

#include <vector>

#include "morvel/sensors/stepdetection/spectral_step_counter.h"
#include "vek/mf_services/ml/inference.h"
#include "vek/mf_services/ml/ml_service.h"
#include "vek/mf_services/ml/scripted_models.h"

namespace morvel::sensors::testing {

struct Probabilities {
  float time_domain, other, spectral;
};

inline constexpr Probabilities kTimeDomain{0.9f, 0.05f, 0.05f};
inline constexpr Probabilities kSpectral{0.05f, 0.05f, 0.9f};

class ScriptedInference : public vek::mf_services::ml::BlockingInference {
 public:
  ScriptedInference()
      : vek::mf_services::ml::BlockingInference(vek::ml::kSpectralStepsModelConfig, service_) {
    models_.Script(id_, {});
  }

  void Script(const std::vector<Probabilities>& outputs) {
    std::vector<vek::mf_services::ml::ScriptedModels::Outputs> answers;
    for (const Probabilities& p : outputs) answers.push_back({p.time_domain, p.other, p.spectral});
    models_.Script(id_, std::move(answers));
  }
  // The next `n` calls time out.
  void LoseCompletions(int n) { models_.Fail(id_, n); }

  bool DoTryInvokeFor(pw::span<const uint8_t> input, pw::span<uint8_t> output,
                      uint32_t timeout_ms) override {
    last_timeout_ms_ = timeout_ms;
    return models_.Answer(id_, input, output);
  }
  size_t DoGetOutputSizeBytes() override { return 3 * sizeof(float); }

  int calls() const { return models_.calls(id_); }
  uint32_t last_timeout_ms() const { return last_timeout_ms_; }
  std::vector<float> last_input() const { return models_.last_input(id_); }

 private:
  const vek::ml::ModelId id_ = vek::ml::kSpectralStepsModelConfig.id;
  vek::mf_services::ml::MlService service_{{}};
  vek::mf_services::ml::ScriptedModels models_;
  uint32_t last_timeout_ms_ = 0;
};

}  // namespace morvel::sensors::testing
