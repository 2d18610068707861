#pragma once

// A double of the blocking inference of a model scored by the first of its
// outputs: returns scripted scores (the last one repeats), or fails as a
// completion that never comes would after its time-out
// (LoseCompletions(n), n < 0: none is ever answered).

#include <vector>

#include "vek/ml/model_config.h"
#include "vek/ml/scripted_answers.h"

namespace morvel::sensors::testing {

class ScriptedScore : public vek::ml::testing::ScriptedAnswers {
 public:
  explicit ScriptedScore(const vek::ml::ModelConfig&) : ScriptedAnswers(sizeof(float)) {}

  void Script(const std::vector<float>& scores) {
    std::vector<Outputs> answers;
    for (float s : scores) answers.push_back({s});
    ScriptAnswers(std::move(answers));
  }
};

}  // namespace morvel::sensors::testing
