#include "vek/mf_services/ml/scripted_models.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vek::mf_services::ml {

std::optional<std::map<vek::ml::ModelId, std::vector<ScriptedModels::Outputs>>>
ScriptedModels::Parse(std::istream& in, std::string* error) {
  std::map<vek::ml::ModelId, std::vector<Outputs>> script;
  std::string line;
  int number = 0;
  auto fail = [&](const char* what) {
    if (error != nullptr) *error = "line " + std::to_string(number) + ": " + what;
    return std::nullopt;
  };
  while (std::getline(in, line)) {
    ++number;
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    long id = 0;
    if (!(fields >> id)) {
      if (line.find_first_not_of(" \t\r") != std::string::npos) return fail("no model id");
      continue;
    }
    if (id < 0 || id > 255) return fail("model id out of range");
    Outputs answer;
    std::string token;
    while (fields >> token) {
      char* end = nullptr;
      errno = 0;
      const float v = std::strtof(token.c_str(), &end);
      if (end == token.c_str() || *end != '\0') return fail("not a number");
      if (errno == ERANGE) return fail("value out of range");
      if (!std::isfinite(v)) return fail("value not finite");
      if (answer.size() == kMaxValues) return fail("too many values");
      answer.push_back(v);
    }
    if (answer.empty()) return fail("no values");
    std::vector<Outputs>& answers = script[static_cast<vek::ml::ModelId>(id)];
    if (answers.size() == kMaxAnswers) return fail("too many answers");
    answers.push_back(std::move(answer));
  }
  return script;
}

void ScriptedModels::Script(vek::ml::ModelId id, std::vector<Outputs> answers) {
  std::lock_guard lock(mutex_);
  Model& m = models_[id];
  m.answers = std::move(answers);
  m.next = 0;
}

void ScriptedModels::Script(std::map<vek::ml::ModelId, std::vector<Outputs>> script) {
  for (auto& [id, answers] : script) Script(id, std::move(answers));
}

void ScriptedModels::Fail(vek::ml::ModelId id, int n) {
  std::lock_guard lock(mutex_);
  models_[id].failing = n;
}

bool ScriptedModels::Answers(vek::ml::ModelId id) const {
  std::lock_guard lock(mutex_);
  const auto it = models_.find(id);
  return it != models_.end() && (!it->second.answers.empty() || it->second.failing != 0);
}

bool ScriptedModels::Answer(vek::ml::ModelId id, pw::span<const uint8_t> input,
                            pw::span<uint8_t> output) {
  std::lock_guard lock(mutex_);
  const auto it = models_.find(id);
  if (it == models_.end()) return false;
  Model& m = it->second;
  ++m.calls;
  m.last_input.resize(input.size() / sizeof(float));
  if (!m.last_input.empty()) std::memcpy(m.last_input.data(), input.data(), m.last_input.size() * sizeof(float));
  if (m.failing != 0) {
    if (m.failing > 0) --m.failing;
    return false;
  }
  if (m.answers.empty()) return false;
  const Outputs& a = m.answers[m.next < m.answers.size() ? m.next : m.answers.size() - 1];
  ++m.next;
  const size_t bytes = a.size() * sizeof(float);
  if (bytes > output.size()) return false;
  std::memcpy(output.data(), a.data(), bytes);
  std::memset(output.data() + bytes, 0, output.size() - bytes);
  return true;
}

int ScriptedModels::calls(vek::ml::ModelId id) const {
  std::lock_guard lock(mutex_);
  const auto it = models_.find(id);
  return it == models_.end() ? 0 : it->second.calls;
}

std::vector<float> ScriptedModels::last_input(vek::ml::ModelId id) const {
  std::lock_guard lock(mutex_);
  const auto it = models_.find(id);
  return it == models_.end() ? std::vector<float>{} : it->second.last_input;
}

}  // namespace vek::mf_services::ml
