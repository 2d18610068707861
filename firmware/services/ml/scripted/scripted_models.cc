/*
 * Turns script text into per-model answers and plays them back as inference results. Parse touches
 * no object state: it returns the answers and reports the signed-byte models separately, so a
 * caller hands the first to Script and each of the second to AnswerInSignedBytes. These setters
 * and Fail fill entries in models_, which Answer then consumes under the same mutex_.
 */
#include "vek/mf_services/ml/scripted_models.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

namespace vek::mf_services::ml {

std::optional<std::map<vek::ml::ModelId, std::vector<ScriptedModels::Outputs>>>
ScriptedModels::Parse(std::istream& in, std::string* error,
                      std::set<vek::ml::ModelId>* signed_byte_models) {
  std::map<vek::ml::ModelId, std::vector<Outputs>> script;
  std::set<vek::ml::ModelId> bytes;
  std::string line;
  int number = 0;
  auto fail = [&](const char* what) {
    if (error != nullptr) *error = "line " + std::to_string(number) + ": " + what;
    return std::nullopt;
  };
  while (std::getline(in, line)) {
    ++number;
    // Without a '#', find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    long id = 0;
    if (!(fields >> id)) {
      // A line of only blanks, or the '\r' left by a CRLF ending, is skipped; other text without a
      // leading integer is an error.
      if (line.find_first_not_of(" \t\r") != std::string::npos) return fail("no model id");
      continue;
    }
    if (id < 0 || id > 255) return fail("model id out of range");
    const auto model = static_cast<vek::ml::ModelId>(id);
    std::vector<std::string> tokens;
    for (std::string token; fields >> token;) tokens.push_back(std::move(token));
    const bool signed_bytes = !tokens.empty() && tokens.front() == "s8";
    if (signed_bytes) tokens.erase(tokens.begin());
    // The first line of a model sets how it answers.
    if (script.count(model) != 0 && signed_bytes != (bytes.count(model) != 0)) {
      return fail("mixed output types");
    }
    if (signed_bytes) bytes.insert(model);
    Outputs answer;
    for (const std::string& token : tokens) {
      char* end = nullptr;
      // strtof sets errno on overflow but does not clear it, so an old ERANGE would reject a good
      // value.
      errno = 0;
      const float v = std::strtof(token.c_str(), &end);
      if (end == token.c_str() || *end != '\0') return fail("not a number");
      if (errno == ERANGE) return fail("value out of range");
      // strtof accepts "nan" and "inf" without a range error, so they are caught here.
      if (!std::isfinite(v)) return fail("value not finite");
      if (signed_bytes && (v != std::floor(v) || v < -128.0f || v > 127.0f)) {
        return fail("not a signed byte");
      }
      if (answer.size() == kMaxValues) return fail("too many values");
      answer.push_back(v);
    }
    if (answer.empty()) return fail("no values");
    std::vector<Outputs>& answers = script[model];
    if (answers.size() == kMaxAnswers) return fail("too many answers");
    answers.push_back(std::move(answer));
  }
  // Reached only on success, so a failed parse leaves the caller's set alone; a successful one
  // replaces its contents.
  if (signed_byte_models != nullptr) *signed_byte_models = std::move(bytes);
  return script;
}

void ScriptedModels::Script(vek::ml::ModelId id, std::vector<Outputs> answers) {
  std::lock_guard lock(mutex_);
  Model& m = models_[id];
  m.answers = std::move(answers);
  m.next = 0;
}

void ScriptedModels::Script(std::map<vek::ml::ModelId, std::vector<Outputs>> script) {
  // Each call takes mutex_ itself, so this overload must not hold it. Models are replaced one by
  // one, and those absent from the script keep their answers.
  for (auto& [id, answers] : script) Script(id, std::move(answers));
}

void ScriptedModels::Fail(vek::ml::ModelId id, int n) {
  std::lock_guard lock(mutex_);
  // Creates the entry if needed, so a model can fail without having any answers.
  models_[id].failing = n;
}

void ScriptedModels::AnswerInSignedBytes(vek::ml::ModelId id) {
  std::lock_guard lock(mutex_);
  models_[id].signed_bytes = true;
}

bool ScriptedModels::Answers(vek::ml::ModelId id) const {
  std::lock_guard lock(mutex_);
  const auto it = models_.find(id);
  // Pending failures count as answering. For a model without answers this turns false again once
  // they are used up.
  return it != models_.end() && (!it->second.answers.empty() || it->second.failing != 0);
}

bool ScriptedModels::Answer(vek::ml::ModelId id, pw::span<const uint8_t> input,
                            pw::span<uint8_t> output) {
  std::lock_guard lock(mutex_);
  const auto it = models_.find(id);
  if (it == models_.end()) return false;
  Model& m = it->second;
  ++m.calls;
  // Only whole floats are kept: 10 input bytes give 2 values.
  m.last_input.resize(input.size() / sizeof(float));
  if (!m.last_input.empty())
    std::memcpy(m.last_input.data(), input.data(), m.last_input.size() * sizeof(float));
  if (m.failing != 0) {
    // A negative count is never decremented, so it fails forever. Failures return before next
    // moves and use up no answer.
    if (m.failing > 0) --m.failing;
    return false;
  }
  if (m.answers.empty()) return false;
  // With 2 answers, next values 0 and 1 pick those, and 2 or more stays on index 1.
  const Outputs& a = m.answers[m.next < m.answers.size() ? m.next : m.answers.size() - 1];
  ++m.next;
  // Three values take 3 bytes as signed bytes and 12 as floats.
  const size_t bytes = a.size() * (m.signed_bytes ? 1 : sizeof(float));
  if (bytes > output.size()) return false;
  if (m.signed_bytes) {
    // Scripted in code, a value may not fit a byte: that answer fails.
    for (float v : a) {
      // The negated form also rejects NaN. All values are checked before the first write, so a
      // refused answer leaves output unchanged.
      if (!(v >= -128.0f && v <= 127.0f)) return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
      // The cast drops any fraction, so 1.7 scripted in code becomes 1; -1 is stored as byte 255.
      output[i] = static_cast<uint8_t>(static_cast<int8_t>(a[i]));
    }
  } else {
    std::memcpy(output.data(), a.data(), bytes);
  }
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
