// The parser under markup written to attack it: import fan-out and cycles,
// deep nesting, floods of ids and of end tags, and paths that leave the
// folder of the file that names them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "pathroot/pathroot.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_paths.h"
#include "svgml/svgml_reader.h"
#include "svgml/svgml_test_util.h"

namespace {

namespace fs = std::filesystem;
using svgml_testing::Dump;
using svgml_testing::SvgmlTest;

class HostileTest : public SvgmlTest {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("pruli_hostile_" + std::to_string(getpid()));
    fs::create_directories(root / "faces");
    scoped = std::make_unique<vek::pathroot::ScopedRoot>(root.string());
    SvgmlTest::SetUp();
  }
  void TearDown() override {
    if (parsing) delete_parser(view);
    SvgmlTest::TearDown();
    scoped.reset();
    fs::remove_all(root);
  }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(root.string() + "/faces/" + name, std::ios::binary) << content;
  }
  svgml* NewView(const char* name) {
    std::string path = std::string("/faces/") + name;
    view = create_svgml(ctx, path.c_str(), 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(view, nullptr);
    return view;
  }
  // Reads the file as read_svgml does, keeping the parser to look at.
  int ParseFile(const char* name) {
    NewView(name);
    EXPECT_EQ(create_parser(view), 0);
    parsing = true;
    int result = read_and_parse_svgml_file(view);
    if (result == 0) result = parse_svgml_finish(view);
    return result;
  }
  svgml_parser* Parser() { return static_cast<svgml_parser*>(view->record->parser); }
  // Log lines that contain the text.
  int Lines(const std::string& text) {
    int n = 0;
    for (const auto& entry : host.log().Entries()) n += entry.text.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  int AllLines() { return static_cast<int>(host.log().Entries().size()); }

  fs::path root;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped;
  svgml* view = nullptr;
  bool parsing = false;
};

// A face that links itself five times would read itself 5^7 times before
// the state stack stops it; as a cycle each link is refused at once.
TEST_F(HostileTest, SelfImportIsRefusedAsACycle) {
  std::string face = "<svg id='f'><g id='g'>\n";
  for (int i = 0; i < 5; i++) face += "<link rel='import' href='loop.svgml'/>\n";
  face += "</g></svg>";
  Write("loop.svgml", face);
  EXPECT_EQ(ParseFile("loop.svgml"), 0);
  EXPECT_EQ(Parser()->import_files, 0u) << "no file read for a cycle";
  EXPECT_EQ(Lines("Import cycle"), 5);
  EXPECT_EQ(Dump(view), "svg#f(g#g)");
}

TEST_F(HostileTest, IndirectCycleIsRefusedWhereItCloses) {
  Write("a.svgml", "<svg id='a'><link rel='import' href='b.svgml'/></svg>");
  Write("b.svgml", "<g id='b'><link rel='import' href='c.svgml'/></g>");
  Write("c.svgml", "<g id='c'><link rel='import' href='a.svgml'/><link rel='stylesheet' href='b.svgml'/></g>");
  EXPECT_EQ(ParseFile("a.svgml"), 0);
  EXPECT_EQ(Parser()->import_files, 2u);
  EXPECT_EQ(Lines("Import cycle"), 2);
  EXPECT_TRUE(host.Logged("Import cycle '/faces/a.svgml'"));
  EXPECT_EQ(Dump(view), "svg#a(g#b(g#c))");
  EXPECT_STREQ(view->record->path, "/faces/a.svgml");
}

// Six levels of five distinct links each would read 5^6 files: the parse
// stops at the file limit with one line, having read no more than it.
TEST_F(HostileTest, ImportFanOutStopsAtTheFileLimit) {
  for (int level = 0; level < 6; level++) {
    std::string next = "l" + std::to_string(level + 1) + ".svgml";
    std::string text = level == 0 ? "<svg id='f'>" : "<g>";
    for (int i = 0; i < 5; i++) text += "<link rel='import' href='" + next + "'/>";
    text += level == 0 ? "</svg>" : "</g>";
    Write("l" + std::to_string(level) + ".svgml", text);
  }
  Write("l6.svgml", "<rect/>");
  EXPECT_EQ(ParseFile("l0.svgml"), kPruliTooLarge);
  EXPECT_EQ(Parser()->import_files, static_cast<uint32_t>(kSvgmlParserMaxImportFiles));
  EXPECT_EQ(Parser()->limit, static_cast<uint32_t>(SVGML_PARSE_LIMIT_IMPORT_FILES));
  EXPECT_EQ(Lines("Too many linked files"), 1);
  EXPECT_TRUE(host.Logged("Too many linked files 'limit 64'"));
  EXPECT_EQ(view->record->last_error, kPruliTooLarge);
}

TEST_F(HostileTest, ImportedBytesStopAtTheByteLimit) {
  std::string big = "<g>";
  while (big.size() < kSvgmlParserMaxImportBytes / 2 + 1000) big += "<!-- padding padding padding padding -->\n";
  big += "</g>";
  Write("big.svgml", big);
  Write("face.svgml", "<svg id='f'><link rel='import' href='big.svgml'/><link rel='import' href='big.svgml'/></svg>");
  EXPECT_EQ(ParseFile("face.svgml"), kPruliTooLarge);
  EXPECT_EQ(Parser()->limit, static_cast<uint32_t>(SVGML_PARSE_LIMIT_IMPORT_BYTES));
  EXPECT_LE(Parser()->import_bytes, static_cast<uint32_t>(kSvgmlParserMaxImportBytes));
  EXPECT_EQ(Lines("Too much linked markup"), 1);
  // One import alone stays within the limit.
  Write("one.svgml", "<svg id='f'><link rel='import' href='big.svgml'/></svg>");
  delete_parser(view);
  parsing = false;
  EXPECT_EQ(delete_svgml(view), 0);
  host.log().Clear();
  EXPECT_EQ(ParseFile("one.svgml"), 0);
  EXPECT_EQ(Dump(view), "svg#f(g)");
}

// 10,000 nested groups whose end tags fall in one read piece: refused at the
// depth limit with a single line; no handle is left behind.
TEST_F(HostileTest, DeepNestingIsRefusedWithOneLine) {
  std::string face = "<svg id='f'>";
  for (int i = 0; i < 10000; i++) face += "<g>";
  for (int i = 0; i < 10000; i++) face += "</g>";
  face += "</svg>";
  Write("deep.svgml", face);
  NewView("deep.svgml");
  host.log().Clear();
  EXPECT_EQ(read_svgml(view, 0), kPruliTooLarge);
  EXPECT_EQ(AllLines(), 1) << "one error line";
  EXPECT_TRUE(host.Logged("Elements nested too deep 'limit 256'"));
  EXPECT_EQ(handles->used, 0);
}

// Nesting below the limit, and a group with more children than there are
// element handles, parse: an end tag keeps no handle past its own work.
TEST_F(HostileTest, EndTagsHoldNoHandles) {
  std::string face = "<svg id='f'>";
  for (int i = 1; i < kSvgmlParserMaxOpenDepth; i++) face += "<g>";
  for (int i = 1; i < kSvgmlParserMaxOpenDepth; i++) face += "</g>";
  face += "<g id='many'>";
  for (int i = 0; i < 2000; i++) face += "<rect></rect>";
  face += "</g></svg>";
  Write("wide.svgml", face);
  NewView("wide.svgml");
  EXPECT_EQ(read_svgml(view, 0), 0);
  EXPECT_EQ(view->record->last_error, 0);
  int peak = 0;
  get_xml_elem_handle_usage(ctx, &peak, nullptr);
  EXPECT_LT(peak, 16);
  uint32_t many = find_svgml_elem(view, 0, 0, 0, 0, "many");
  ASSERT_TRUE(many != SVGML_NO_OFFSET);
  uint32_t group = get_xml_elem_handle(view, many);
  int children = 0;
  for (uint32_t h = get_first_xml_elem(view, group); h != 0; h = get_next_xml_elem(view, 2, group, h)) children++;
  EXPECT_EQ(children, 2000);
}

// More distinct ids than the name buffer holds: the refusals are counted,
// the log stays short.
TEST_F(HostileTest, NameFloodLogsABoundedNumberOfLines) {
  std::string face = "<svg id='f'>\n";
  for (int i = 0; i < 20000; i++) face += "<rect id='identifier-number-" + std::to_string(i) + "'/>\n";
  face += "</svg>";
  Write("ids.svgml", face);
  NewView("ids.svgml");
  host.log().Clear();
  read_svgml(view, 0);
  EXPECT_GT(view->record->names.refused, 10000u);
  EXPECT_EQ(Lines("Name buffer full"), 1);
  EXPECT_EQ(Lines("Invalid value"), 0) << "a refused id is counted, not logged";
  // The name table printed once with the refusal, and a few lines more.
  int table = 0;
  for (const auto& entry : host.log().Entries()) table += isdigit(static_cast<unsigned char>(entry.text[0])) ? 1 : 0;
  EXPECT_LT(table, 6000);
  EXPECT_LE(AllLines() - table, 40);
}

TEST_F(HostileTest, ExhaustedHandlesPrintTheirListsOnce) {
  svgml* v = NewView("h.svgml");
  v->state_flags |= SVGML_STATE_READING;
  update_svgml_state(v);
  uint32_t group = promote_to_persistent_xml_elem_handle(v, append_xml_elem_to_svgml_buffer(v, 0, SVGML_TYPE_G));
  ASSERT_NE(group, 0u);
  host.log().Clear();
  int refused = 0;
  for (int i = 0; i < 1600; i++) refused += get_copy_of_xml_elem_handle(v, group) == 0 ? 1 : 0;
  EXPECT_EQ(static_cast<uint32_t>(refused), handles->exhausted);
  EXPECT_GT(refused, 90);
  EXPECT_EQ(Lines("Out of element handles (element handle capacity 1500)"), 1);
  EXPECT_LT(AllLines(), 1600 + 20) << "the lists print once";
  EXPECT_EQ(Lines("Temporary XML element handles"), 1);
  // Once half the entries are free the next shortage is reported again.
  delete_temporary_handles(ctx);
  EXPECT_EQ(handles->exhausted, 0u);
  host.log().Clear();
  for (int i = 0; i < 1600; i++) get_copy_of_xml_elem_handle(v, group);
  EXPECT_EQ(Lines("Out of element handles"), 1);
}

// A path named against a view stays in that view's folder.
TEST_F(HostileTest, PathsLeavingTheFolderAreRefused) {
  struct Case {
    const char* base;
    const char* path;
    int inside;
  } const cases[] = {
      {"/faces/a.svgml", "/faces/b.svgml", 1},
      {"/faces/a.svgml", "/faces/sub/b.svgml", 1},
      {"/faces/a.svgml", "/private/x.svgml", 0},
      {"/faces/a.svgml", "/faces/../x.svgml", 0},
      {"/faces/a.svgml", "/facesx/b.svgml", 0},
      {"/faces/a.svgml", "disk://x", 0},
      {"/faces/a.svgml", "http://x", 0},
      {"/faces/a.svgml", "c:/x", 0},
      {"/faces/a.svgml", "\\faces\\x", 0},
      {"/faces/a.svgml", "/faces//x", 0},
      {"a.svgml", "b.svgml", 1},
      {"a.svgml", "sub/b.svgml#id", 1},
      {"a.svgml", "/b.svgml", 0},
      {"a.svgml", "x:y", 0},
      {"a.svgml", "..\\x", 0},
      {"disk://f/a.svgml", "disk://f/b.svgml", 1},
      {"disk://f/a.svgml", "disk://g/b.svgml", 0},
      {"dir/a.svgml#x", "dir/a.svgml#y", 1},
      {"dir/a.svgml", "", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_svgml_path_in_folder(c.base, c.path), c.inside) << c.base << " + " << c.path;
  }
}

// An `a` element's href as load_link follows it: the view opened from the
// one holding the link.
TEST_F(HostileTest, LinkHrefsOutsideTheFolderOpenNothing) {
  Write("face.svgml", "<svg id='f'/>");
  Write("next.svgml", "<svg id='n'/>");
  svgml* face = load_svgml(nullptr, ctx, "/faces/face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(face, nullptr);
  for (const char* href : {"/private/x.svgml", "disk://x", "http://x", "..\\x", "c:\\x.svgml"}) {
    host.log().Clear();
    EXPECT_EQ(load_svgml(face, ctx, href, 400, 400, 0, nullptr, nullptr, nullptr, nullptr), nullptr) << href;
    EXPECT_EQ(Lines("Path outside the resource folder"), 1) << href;
  }
  svgml* next = load_svgml(face, ctx, "next.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(next->record->path, "/faces/next.svgml");
  EXPECT_EQ(Dump(next), "svg#n");
}

}  // namespace
