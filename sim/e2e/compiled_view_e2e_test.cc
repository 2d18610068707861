// Compiled markup end to end: one process reads a face from its markup and
// leaves the compiled file; a second process, which never parses, loads
// that file and has the same view (tags, ids, element numbers, names).

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

class CompiledViewE2eTest : public SimulatedWatchTest {};

const char kFace[] =
    "<svg id='face'>\n<style selector='.hand' fill='red'/>\n<g id='hands'>\n"
    "<rect id='hour' class='hand' x='5' width='50%'/>\n<path id='p' d='M0 0 L10 0 L10 10 Z'/>\n"
    "<text id='t'>twelve</text>\n</g>\n<g id='dial'><circle id='c' r='4'/><line "
    "id='l'/></g>\n</svg>\n";

TEST_F(CompiledViewE2eTest, ASecondProcessLoadsTheFirstsCompiledFile) {
  namespace fs = std::filesystem;
  const fs::path root = pathroot::Resolve("/");
  fs::create_directories(root / "faces");
  fs::create_directories(root / "compiled");
  std::ofstream(root / "faces" / "face.svgml") << kFace;

  auto [parse_status, parsed] = RunProgram(VEK_VIEW_TOOL, "/compiled/ /faces/face.svgml");
  ASSERT_EQ(parse_status, 0) << parsed;
  ASSERT_EQ(parsed.rfind("parsed\n", 0), 0u) << parsed;
  ASSERT_TRUE(fs::exists(root / "compiled" / "#faces-face.svgml.cache"));

  auto [load_status, loaded] =
      RunProgram(VEK_VIEW_TOOL, "/compiled/ /faces/face.svgml --compiled-only");
  ASSERT_EQ(load_status, 0) << loaded;
  ASSERT_EQ(loaded.rfind("loaded\n", 0), 0u) << loaded;
  EXPECT_EQ(loaded.substr(loaded.find('\n')), parsed.substr(parsed.find('\n')));
  EXPECT_NE(loaded.find("svg#face/"), std::string::npos) << loaded;

  // Without the compiled file the second process has no view.
  fs::remove(root / "compiled" / "#faces-face.svgml.cache");
  EXPECT_EQ(RunProgram(VEK_VIEW_TOOL, "/compiled/ /faces/face.svgml --compiled-only").first, 2);
}

}  // namespace
}  // namespace vek::e2e
