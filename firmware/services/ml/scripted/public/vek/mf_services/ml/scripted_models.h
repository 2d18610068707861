#pragma once

// Scripted model answers, for builds without the trained models: per model a
// list of answers, each the model's outputs as floats; the answers are given
// in order and the last one repeats. It serves as a worker's stand-in (the
// simulated watch answers the models its script names).
//
// Script text: one answer a line, "<model id> <output value>...", '#' to the
// end of a line is a comment. An answer shorter than the model's outputs
// leaves the rest 0; a longer one fails the inference. A quantised model's
// lines read "<model id> s8 <value>...": each value an integer from -128 to
// 127, answered as one signed byte (every line of that model says s8).
//
// Host builds only. Any thread.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vek/mf_services/ml/ml_stand_in.h"

namespace vek::mf_services::ml {

class ScriptedModels final : public MlStandIn {
 public:
  using Outputs = std::vector<float>;
  // The most answers of one model and values of one answer a script holds.
  static constexpr size_t kMaxAnswers = 65536;
  static constexpr size_t kMaxValues = 4096;

  // The answers of each model the text names, and in `signed_byte_models`
  // (when given) the models answered in signed bytes; nullopt with `error`
  // set when a line does not parse.
  static std::optional<std::map<vek::ml::ModelId, std::vector<Outputs>>> Parse(
      std::istream& in, std::string* error,
      std::set<vek::ml::ModelId>* signed_byte_models = nullptr);

  // Replaces the model's answers and starts them from the first.
  void Script(vek::ml::ModelId id, std::vector<Outputs> answers);
  // Every model of a parsed script.
  void Script(std::map<vek::ml::ModelId, std::vector<Outputs>> script);
  // The model's next `n` inferences fail (n < 0: every one).
  void Fail(vek::ml::ModelId id, int n);
  // The model's answers fill its outputs one signed byte a value.
  void AnswerInSignedBytes(vek::ml::ModelId id);

  bool Answers(vek::ml::ModelId id) const override;
  bool Answer(vek::ml::ModelId id, pw::span<const uint8_t> input,
              pw::span<uint8_t> output) override;

  int calls(vek::ml::ModelId id) const;
  std::vector<float> last_input(vek::ml::ModelId id) const;

 private:
  struct Model {
    std::vector<Outputs> answers;
    size_t next = 0;
    int failing = 0;
    bool signed_bytes = false;
    int calls = 0;
    std::vector<float> last_input;
  };

  mutable std::mutex mutex_;
  std::map<vek::ml::ModelId, Model> models_;
};

}  // namespace vek::mf_services::ml
