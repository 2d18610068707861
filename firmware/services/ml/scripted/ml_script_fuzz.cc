// A script text into the scripted models' parser; each model it names is
// then answered once (in floats or signed bytes) into an output as large
// as an answer may be.

#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vek/mf_services/ml/scripted_models.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string error;
  std::set<vek::ml::ModelId> signed_bytes;
  auto script = vek::mf_services::ml::ScriptedModels::Parse(in, &error, &signed_bytes);
  if (!script.has_value()) return 0;
  vek::mf_services::ml::ScriptedModels models;
  for (vek::ml::ModelId id : signed_bytes) models.AnswerInSignedBytes(id);
  std::vector<vek::ml::ModelId> ids;
  for (const auto& entry : *script) ids.push_back(entry.first);
  models.Script(std::move(*script));
  float input[4] = {};
  static float output[vek::mf_services::ml::ScriptedModels::kMaxValues];
  for (vek::ml::ModelId id : ids) {
    (void)models.Answer(
        id, pw::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input), sizeof(input)),
        pw::span<uint8_t>(reinterpret_cast<uint8_t*>(output), sizeof(output)));
  }
  return 0;
}
