// Attribute expressions end to end: one process reads a face whose text is
// bound to the trove value "battery", sets it to 42 and, after the change
// notification, shows "42"; a second process, which never parses, loads the
// compiled file the first one wrote and evaluates the same block to the
// same texts.

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

class ExprViewE2eTest : public SimulatedWatchTest {};

// The tool's own lines: how the view was read, its block size and texts.
std::string ToolLines(const std::string& output) {
  std::string kept;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    for (const char* prefix : {"parsed", "loaded", "bytecode ", "level=", "steps="}) {
      if (line.rfind(prefix, 0) == 0) kept += line + "\n";
    }
    start = end + 1;
  }
  return kept;
}

const char kFace[] =
    "<svg id='face'>\n"
    "<text id='level'>----------------<transform attributeName='text-buffer' "
    "expression='getDataBinding(\"battery\", 0)'/></text>\n"
    "<text id='steps'>----------------<transform attributeName='text-buffer' "
    "expression='fmt(\"%d steps\", getDataBinding(\"steps\", 0))'/></text>\n"
    "</svg>\n";

TEST_F(ExprViewE2eTest, ASecondProcessEvaluatesTheCompiledBlockToTheSameTexts) {
  namespace fs = std::filesystem;
  const fs::path root = pathroot::Resolve("/");
  fs::create_directories(root / "faces");
  fs::create_directories(root / "compiled");
  std::ofstream(root / "faces" / "face.svgml") << kFace;

  auto [parse_status, parse_output] =
      RunProgram(VEK_EXPR_TOOL, "/compiled/ /faces/face.svgml battery=42 steps=812");
  ASSERT_EQ(parse_status, 0) << parse_output;
  std::string parsed = ToolLines(parse_output);
  ASSERT_EQ(parsed.rfind("parsed\n", 0), 0u) << parsed;
  EXPECT_NE(parsed.find("level=42\n"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("steps=812 steps\n"), std::string::npos) << parsed;
  EXPECT_EQ(parsed.find("bytecode 0\n"), std::string::npos) << parsed;
  ASSERT_TRUE(fs::exists(root / "compiled" / "#faces-face.svgml.cache"));

  auto [load_status, load_output] = RunProgram(
      VEK_EXPR_TOOL, "/compiled/ /faces/face.svgml --compiled-only battery=42 steps=812");
  ASSERT_EQ(load_status, 0) << load_output;
  std::string loaded = ToolLines(load_output);
  ASSERT_EQ(loaded.rfind("loaded\n", 0), 0u) << loaded;
  EXPECT_EQ(loaded.substr(loaded.find('\n')), parsed.substr(parsed.find('\n')));

  // Only the values that changed are evaluated again.
  auto [again_status, again_output] =
      RunProgram(VEK_EXPR_TOOL, "/compiled/ /faces/face.svgml --compiled-only battery=7");
  ASSERT_EQ(again_status, 0) << again_output;
  std::string again = ToolLines(again_output);
  EXPECT_NE(again.find("level=7\n"), std::string::npos) << again;
  EXPECT_NE(again.find("steps=----------------\n"), std::string::npos) << again;
}

}  // namespace
}  // namespace vek::e2e
