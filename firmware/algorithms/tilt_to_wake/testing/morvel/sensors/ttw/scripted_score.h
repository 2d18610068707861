#pragma once

// A double of the blocking inference of a model scored by the first of its
// outputs: returns scripted scores (the last one repeats), or fails as a
// completion that never comes would after its time-out.

#include <vector>

#include "vek/ml/model_config.h"
#include "vek/ml/scripted_model.h"

namespace morvel::sensors::testing {

class ScriptedScore : public vek::ml::testing::ScriptedModel {
 public:
  // `config`: the model it stands for.
  explicit ScriptedScore(const vek::ml::ModelConfig&) : ScriptedModel(1) {}

  void Script(const std::vector<float>& scores) {
    std::vector<Outputs> answers;
    for (float s : scores) answers.push_back({s});
    ScriptOutputs(std::move(answers));
  }
};

}  // namespace morvel::sensors::testing
