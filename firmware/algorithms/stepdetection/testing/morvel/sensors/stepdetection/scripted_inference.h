#pragma once

// A double of model 20's blocking inference: returns scripted class
// probabilities (the last one repeats), or fails as a lost completion would
// after its time-out.

#include <vector>

#include "morvel/sensors/stepdetection/spectral_step_counter.h"
#include "vek/ml/scripted_answers.h"

namespace morvel::sensors::testing {

struct Probabilities {
  float time_domain, other, spectral;
};

inline constexpr Probabilities kTimeDomain{0.9f, 0.05f, 0.05f};
inline constexpr Probabilities kSpectral{0.05f, 0.05f, 0.9f};

class ScriptedInference : public vek::ml::testing::ScriptedAnswers {
 public:
  ScriptedInference() : ScriptedAnswers(3 * sizeof(float)) {}

  void Script(const std::vector<Probabilities>& outputs) {
    std::vector<Outputs> answers;
    for (const Probabilities& p : outputs) answers.push_back({p.time_domain, p.other, p.spectral});
    ScriptAnswers(std::move(answers));
  }
};

}  // namespace morvel::sensors::testing
