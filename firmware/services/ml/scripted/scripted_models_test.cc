// The script text of the scripted models.

#include <set>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "vek/mf_services/ml/scripted_models.h"

namespace vek::mf_services::ml {
namespace {

// Follows one text through Parse, Script and Answer, with the lines of two models interleaved.
TEST(ScriptedModelsTest, ScriptLinesAreAnswersInOrderPerModel) {
  std::istringstream in(
      "# model outputs\n"
      "0 0.1\n"
      "\n"
      "3 0 0.5 1e-3   # heart rate\n"
      "0 0.95\n");
  std::string error;
  const auto script = ScriptedModels::Parse(in, &error);
  ASSERT_TRUE(script.has_value()) << error;
  // Three answer lines name two models; the comment line and the blank line add nothing.
  ASSERT_EQ(script->size(), 2u);
  // The nesting matters: model 0 has two answers of one value each, model 3 one answer of three
  // values.
  EXPECT_EQ(script->at(0), (std::vector<ScriptedModels::Outputs>{{0.1f}, {0.95f}}));
  EXPECT_EQ(script->at(3), (std::vector<ScriptedModels::Outputs>{{0.0f, 0.5f, 1e-3f}}));

  ScriptedModels models;
  models.Script(*script);
  EXPECT_TRUE(models.Answers(3));
  EXPECT_FALSE(models.Answers(4));
  // A short answer leaves the model's other outputs 0.
  float out[4] = {9, 9, 9, 9};
  const float in_values[2] = {1.5f, 2.5f};
  ASSERT_TRUE(models.Answer(
      3, pw::span<const uint8_t>(reinterpret_cast<const uint8_t*>(in_values), sizeof(in_values)),
      pw::span<uint8_t>(reinterpret_cast<uint8_t*>(out), sizeof(out))));
  EXPECT_EQ(out[1], 0.5f);
  // The answer fills 12 of the 16 bytes, so the last float must change from its filler 9 to 0.
  EXPECT_EQ(out[3], 0.0f);
  EXPECT_EQ(models.last_input(3), (std::vector<float>{1.5f, 2.5f}));
}

// Each text breaks one rule. Comparing the whole message pins both the reason and the line number,
// which for two-line texts shows that the first line was accepted.
TEST(ScriptedModelsTest, MalformedLinesAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case& c :
       {Case{"0 0.5\nx 1\n", "line 2: no model id"},
        Case{"256 1\n", "line 1: model id out of range"}, Case{"0\n", "line 1: no values"},
        Case{"0 0.5 abc\n", "line 1: not a number"},
        Case{"0 0.5 1e40\n", "line 1: value out of range"},
        Case{"0 nan\n", "line 1: value not finite"},
        Case{"13 s8 -128 0.5\n", "line 1: not a signed byte"},
        Case{"13 s8 128\n", "line 1: not a signed byte"}, Case{"13 s8\n", "line 1: no values"},
        Case{"13 s8 1\n13 1\n", "line 2: mixed output types"},
        Case{"13 1\n13 s8 1\n", "line 2: mixed output types"}}) {
    std::istringstream in(c.text);
    std::string error;
    EXPECT_FALSE(ScriptedModels::Parse(in, &error).has_value()) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// Model 13 answers in bytes and model 0 in floats from the same script, so the output type is
// shown to be per model.
TEST(ScriptedModelsTest, SignedByteAnswersFillOneByteAValue) {
  std::istringstream in("13 s8 -128 -1 127\n13 s8 5\n0 0.5\n");
  std::string error;
  std::set<vek::ml::ModelId> signed_bytes;
  const auto script = ScriptedModels::Parse(in, &error, &signed_bytes);
  ASSERT_TRUE(script.has_value()) << error;
  EXPECT_EQ(signed_bytes, (std::set<vek::ml::ModelId>{13}));
  ScriptedModels models;
  // Parse only reports the signed-byte models; without this call model 13 would need 12 bytes for
  // its first answer and fail on the 3-byte output.
  models.AnswerInSignedBytes(13);
  models.Script(*script);
  // The filler 9 makes a byte that Answer did not write visible.
  int8_t out[3] = {9, 9, 9};
  const pw::span<uint8_t> output(reinterpret_cast<uint8_t*>(out), sizeof(out));
  ASSERT_TRUE(models.Answer(13, {}, output));
  EXPECT_EQ(out[0], -128);
  EXPECT_EQ(out[1], -1);
  EXPECT_EQ(out[2], 127);
  // A short answer leaves the rest 0; one longer than the outputs fails.
  ASSERT_TRUE(models.Answer(13, {}, output));
  // The second call moves on to the answer 5, giving 5, 0, 0.
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[2], 0);
  // Replacing the answers keeps the signed-byte setting, so four values need 4 bytes and do not
  // fit in 3.
  models.Script(13, {{1, 2, 3, 4}});
  EXPECT_FALSE(models.Answer(13, {}, output));
  // So does a value scripted in code that does not fit a byte.
  models.Script(13, {{300}});
  EXPECT_FALSE(models.Answer(13, {}, output));
  // A float model still answers four bytes a value.
  float f = 0;
  EXPECT_TRUE(models.Answer(0, {}, pw::span<uint8_t>(reinterpret_cast<uint8_t*>(&f), sizeof(f))));
  EXPECT_EQ(f, 0.5f);
}

// A pending failure is served first and must not use up a scripted answer.
TEST(ScriptedModelsTest, FailedInferencesComeBeforeTheAnswers) {
  ScriptedModels models;
  models.Script(0, {{0.9f}});
  models.Fail(0, 1);
  float out = 0;
  const pw::span<uint8_t> output(reinterpret_cast<uint8_t*>(&out), sizeof(out));
  // Uses the single failure; the next call still gets the first answer, 0.9.
  EXPECT_FALSE(models.Answer(0, {}, output));
  EXPECT_TRUE(models.Answer(0, {}, output));
  EXPECT_EQ(out, 0.9f);
  // The failed inference is counted as well, since the counter moves before the failure check.
  EXPECT_EQ(models.calls(0), 2);
}

}  // namespace
}  // namespace vek::mf_services::ml
