// Reading a view from its markup file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "pathroot/pathroot.h"
#include "svgml/svgml_reader.h"
#include "svgml/svgml_test_util.h"

namespace {

namespace fs = std::filesystem;
using svgml_testing::Dump;
using svgml_testing::SvgmlTest;

// Views are read by paths such as /faces/x.svgml, which the scoped root maps into a temporary
// directory, so the tests go through the real file reading.
class ReaderTest : public SvgmlTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at once apart. Tests within one process reuse
    // the directory, which TearDown removes.
    root = fs::temp_directory_path() / ("pruli_reader_" + std::to_string(getpid()));
    fs::create_directories(root / "faces");
    // The root must be in place before the base fixture starts. TearDown goes in reverse, so the
    // base still has it while it shuts down.
    scoped = std::make_unique<vek::pathroot::ScopedRoot>(root.string());
    SvgmlTest::SetUp();
  }
  void TearDown() override {
    SvgmlTest::TearDown();
    scoped.reset();
    fs::remove_all(root);
  }
  void Write(const std::string& name, const std::string& content) {
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // disk before a Read. It creates no directories.
    std::ofstream(root.string() + "/faces/" + name, std::ios::binary) << content;
  }
  svgml* Read(const char* name, int32_t width = 300, int32_t height = 400, uint32_t flags = 0) {
    std::string path = std::string("/faces/") + name;
    view = create_svgml(ctx, path.c_str(), width, height, flags, nullptr, nullptr, nullptr, nullptr);
    // ASSERT_NE needs a function returning void, so a method that returns the view can only use
    // EXPECT_NE.
    EXPECT_NE(view, nullptr);
    result = read_svgml(view, 0);
    return view;
  }
  fs::path root;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped;
  svgml* view = nullptr;
  // Starts at a value no test expects, so a test that never reads cannot pass for a successful
  // one.
  int result = -1;
};

// The 300 rects take 38 to 40 bytes each, 11890 in all.
TEST_F(ReaderTest, WatchFaceLoadsIntoItsTree) {
  std::string face = "<svg id='face' width='50%'>\n<!-- hands -->\n<g id='hands'>\n";
  // Long enough to reach the parser in several pieces.
  for (int i = 0; i < 300; i++) face += "  <rect id='tick" + std::to_string(i) + "' x='1' fill='red'/>\n";
  face += "</g>\n<a href='x&amp;y'/>\n</svg>\n";
  Write("face.svgml", face);
  Read("face.svgml");
  ASSERT_EQ(result, 0);
  std::string tree = Dump(view);
  EXPECT_EQ(tree.substr(0, 33), "svg#face(g#hands(rect#tick0 rect#");
  // The single parenthesis after tick299 closes the group, so the link is the group's sibling and
  // the last child of the svg.
  EXPECT_EQ(tree.substr(tree.size() - 16), "rect#tick299) a)");
  EXPECT_EQ(view->record->view_width, 150);  // 50 % of 300
  EXPECT_EQ(view->record->view_height, 400);
  EXPECT_EQ(view->record->last_error, 0);
  EXPECT_EQ(view->record->parser, nullptr);
}

TEST_F(ReaderTest, ImportedFilesJoinTheTreeWhereTheirLinkStood) {
  fs::create_directories(root / "faces" / "parts");
  // The unquoted x=1 stands on the third line of this file, which is the line the error must name.
  // The rect before it stays in the tree.
  Write("parts/hands.svgml", "<g id='hands'>\n<rect id='hour'/>\n<rect x=1/></g>");
  Write("face.svgml",
        "<svg id='f'>\n<link rel='import' href='parts/hands.svgml'/>\n<rect id='after'/>\n"
        "<link rel='import' href='../outside.svgml'/>\n<link rel='import' href='/faces/face.svgml'/>\n"
        "<link rel='import' href='missing.svgml'/>\n<link rel='stylesheet' href='s.css' media='nothing'/>\n</svg>");
  Read("face.svgml");
  ASSERT_EQ(result, 0);
  // Only the first import adds elements. The refused ones leave nothing behind, and parsing goes
  // on after each.
  EXPECT_EQ(Dump(view), "svg#f(g#hands(rect#hour) rect#after)");
  EXPECT_TRUE(host.Logged("hands.svgml:3: Error 22 Bad SVGML")) << "errors name the imported file and its line";
  EXPECT_TRUE(host.Logged("Invalid value '../outside.svgml'"));
  // An absolute href to the importing file is refused as a value, whereas a relative one is
  // reported as an import cycle (see SelfImportIsRefused).
  EXPECT_TRUE(host.Logged("Invalid value '/faces/face.svgml'"));
  // The log shows the href resolved against the importing file's directory.
  EXPECT_TRUE(host.Logged("Invalid value '/faces/missing.svgml'"));
  EXPECT_FALSE(host.Logged("s.css"));  // its media is false
  // The record must name the outer file again once the imports are done.
  EXPECT_STREQ(view->record->path, "/faces/face.svgml");
}

TEST_F(ReaderTest, SelfImportIsRefused) {
  Write("loop.svgml", "<svg id='f'><g id='g'><link rel='import' href='loop.svgml'/></g></svg>");
  Read("loop.svgml");
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(host.Logged("Import cycle '/faces/loop.svgml'"));
  EXPECT_EQ(Dump(view), "svg#f(g#g)");
}

TEST_F(ReaderTest, ImportNestingStopsAtTheStateStackBound) {
  // Writes n0 to n9, each importing the next. n10 does not exist, so the bound has to be met
  // before the chain runs out, and meeting it does not fail the read.
  for (int i = 0; i < 10; i++) {
    Write("n" + std::to_string(i) + ".svgml",
          "<g><link rel='import' href='n" + std::to_string(i + 1) + ".svgml'/></g>");
  }
  Write("top.svgml", "<svg id='f'><link rel='import' href='n0.svgml'/></svg>");
  Read("top.svgml");
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(host.Logged("Parser nesting too deep"));
}

TEST_F(ReaderTest, OrientationSwapsTheSize) {
  Write("land.svgml", "<svg id='f' viewport-orientation='landscape'/>");
  Read("land.svgml");
  ASSERT_EQ(result, 0);
  EXPECT_EQ(view->record->view_width, 400);
  EXPECT_EQ(view->record->view_height, 300);
}

TEST_F(ReaderTest, RefusedFiles) {
  struct Case {
    const char* name;
    const char* markup;
    // 2 is a file that cannot be opened and 22 one whose content is refused. A markup error inside
    // the svg still gives 0 and only prevents the cache from being written.
    int result;
    const char* logged;
  } cases[] = {
      {"missing.svgml", nullptr, 2, ""},
      {"empty.svgml", "<!-- nothing -->", 22, "Invalid path"},
      {"two.svgml", "<svg id='a'/><svg id='b'/>", 22, "only definition files may have multiple top-level elements"},
      {"rect.svgml", "<rect id='r'/>", 22, "Invalid element (<svg> or <use> element required)"},
      {"bad.svgml", "<svg id='f'><rect x=1/></svg>", 0, "Parsing error: Did not write cache for /faces/bad.svgml"},
  };
  for (const Case& c : cases) {
    // Null markup leaves the file unwritten, which makes the missing-file case.
    if (c.markup != nullptr) Write(c.name, c.markup);
    Read(c.name);
    EXPECT_EQ(result, c.result) << c.name;
    if (c.logged[0] != '\0') {
      EXPECT_TRUE(host.Logged(c.logged)) << c.name << " should log " << c.logged;
    }
    // The next Read overwrites the pointer, so each view is deleted within its round.
    EXPECT_EQ(delete_svgml(view), 0);
  }
}

TEST_F(ReaderTest, DefinitionFileMayHoldSeveralTopLevelElements) {
  // The same markup as two.svgml in RefusedFiles; only the load flag makes it acceptable.
  Write("lib.defs", "<svg id='a'/><svg id='b'/>");
  Read("lib.defs", 300, 400, SVGML_LOAD_DEFINITIONS);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Dump(view), "svg#a svg#b");
}

TEST_F(ReaderTest, BadReadOptionsLeaveTheViewAlone) {
  view = create_svgml(ctx, "/faces/x.svgml", 300, 400, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(view, nullptr);
  // x.svgml is never written, so 22 rather than 2 shows that the options are checked before the
  // file is opened.
  EXPECT_EQ(read_svgml(view, 0x10000), 22);
}

TEST_F(ReaderTest, ElementsOfADefinitionFileAreCopied) {
  Write("lib.defs", "<manifest id='m'/><svg id='top'><g id='nested'><rect/></g></svg><symbol id='s'/>");
  svgml* definitions = load_svgml(nullptr, ctx, "/faces/lib.defs", 300, 400, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(definitions, nullptr);
  struct Case {
    const char* path;
    int result;
    const char* logged;
    const char* tree;
  } cases[] = {
      {"/faces/lib.defs#top", 0, nullptr, "svg#top(g#nested(rect))"},
      {"/faces/lib.defs#none", 2, "Could not find referred element '#none'", ""},
      {"/faces/lib.defs#nested", 22, "Invalid element (path must refer to a top-level element) '#nested'", ""},
  };
  for (const Case& c : cases) {
    // The part after "#" picks the element to copy from the definitions view. An unknown id gives
    // 2, and an id that exists below the top level gives 22.
    svgml* copy = construct_svgml(definitions, ctx, c.path, 300, 400, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(copy, nullptr) << c.path;
    EXPECT_EQ(read_svgml(copy, 0), c.result) << c.path;
    if (c.logged != nullptr) {
      EXPECT_TRUE(host.Logged(c.logged)) << c.path;
    }
    EXPECT_EQ(Dump(copy), c.tree) << c.path;
    if (c.result == 0) svgml_testing::ExpectConsistent(copy);
  }
}

TEST_F(ReaderTest, WidgetTypesAreResolvedByTheHost) {
  // Static because a lambda used as a plain function pointer cannot capture; it is cleared below
  // for repeated runs.
  static std::string asked;
  asked.clear();
  glueSetTypeStringToWidgetDefinitionCallback(
      ctx, [](gluecontext*, const char* name, uint32_t* out_handle, const void** out_definition) {
        asked += name;
        *out_handle = 0x1234;
        *out_definition = nullptr;
        return 0;
      });
  Write("dial.svgml", "<svg id='face'><use id='d' type='dial'/></svg>");
  Read("dial.svgml");
  ASSERT_EQ(result, 0);
  // Parsing asks too (for the widget data); every question is for "dial".
  ASSERT_FALSE(asked.empty());
  // Repeats "dial" up to the length of what was asked, so the number of questions is free but
  // every name must match: "dialdial" passes for two.
  std::string expected;
  while (expected.size() < asked.size()) expected += "dial";
  EXPECT_EQ(asked, expected);
  // A first child starts right behind its parent's own record, so the svg's offset plus its
  // own_size is the use element.
  uint32_t use = view->first_offset + get_svgml_elem(view, view->first_offset, 0)->own_size;
  uint16_t handle;
  // 222 is the record offset of the 16-bit type handle, kTypeHandleOffset in svgml_refs.cc.
  memcpy(&handle, reinterpret_cast<const uint8_t*>(get_svgml_elem(view, use, 0)) + 222, 2);
  EXPECT_EQ(handle, 0x1234);
  glueSetTypeStringToWidgetDefinitionCallback(ctx, nullptr);
}

}  // namespace
