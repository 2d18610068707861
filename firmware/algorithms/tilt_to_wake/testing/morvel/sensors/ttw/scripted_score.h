#pragma once

// A double of the ML service's blocking inference for a model scored by the
// first of its outputs: returns scripted scores (the last one repeats), or
// fails as a completion that never comes would after its time-out. The
// scores are the scripted models' answers, as the simulated watch gives them.

#include <vector>

#include "vek/mf_services/ml/inference.h"
#include "vek/mf_services/ml/ml_service.h"
#include "vek/mf_services/ml/scripted_models.h"
#include "vek/ml/model_config.h"

namespace morvel::sensors::testing {

class ScriptedScore : public vek::mf_services::ml::BlockingInference {
 public:
  explicit ScriptedScore(const vek::ml::ModelConfig& config)
      : vek::mf_services::ml::BlockingInference(config, service_), id_(config.id) {
    models_.Script(id_, {});
  }

  void Script(const std::vector<float>& scores) {
    std::vector<vek::mf_services::ml::ScriptedModels::Outputs> answers;
    for (float s : scores) answers.push_back({s});
    models_.Script(id_, std::move(answers));
  }
  // The next `n` calls get no answer (n < 0: none is ever answered).
  void LoseCompletions(int n) { models_.Fail(id_, n); }

  bool DoTryInvokeFor(pw::span<const uint8_t> input, pw::span<uint8_t> output,
                      uint32_t timeout_ms) override {
    last_timeout_ms_ = timeout_ms;
    return models_.Answer(id_, input, output);
  }
  size_t DoGetOutputSizeBytes() override { return sizeof(float); }

  int calls() const { return models_.calls(id_); }
  uint32_t last_timeout_ms() const { return last_timeout_ms_; }
  std::vector<float> last_input() const { return models_.last_input(id_); }

 private:
  vek::mf_services::ml::MlService service_{{}};
  vek::mf_services::ml::ScriptedModels models_;
  vek::ml::ModelId id_;
  uint32_t last_timeout_ms_ = 0;
};

}  // namespace morvel::sensors::testing
