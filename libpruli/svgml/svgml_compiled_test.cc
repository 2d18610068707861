// Compiled markup files written after a parse and read back instead of the
// markup; path values printed back as path text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "pathroot/pathroot.h"
#include "svgml/svgml_compiled.h"
#include "svgml/svgml_test_util.h"

namespace {

namespace fs = std::filesystem;
using svgml_testing::Dump;
using svgml_testing::ExpectConsistent;
using svgml_testing::SvgmlTest;

// Setting number that glueEnable takes for compiled markup. SetUp turns it on for the whole
// fixture; the test for files that are not asked for turns it off again and then reaches the
// compiled file through the read option.
constexpr int kCompiledMarkup = 11;

// The widget set's checksum as the engine sees it through the callback. It is shared by all tests
// of the process, so a test that changes it has to put the value back before it ends.
uint32_t g_checksum = 0x1234;
int Checksum(gluecontext*, uint32_t* out) {
  *out = g_checksum;
  return 0;
}

// Gives each test a directory tree of its own: "faces" holds the markup and "cache" the compiled
// files. A test writes markup, calls Read, and then compares the view, the host's lists of
// compiled reads and writes, and the files on disk.
class CompiledTest : public SvgmlTest {
 protected:
  // The directories and the scoped root have to stand before the base SetUp, so that the engine
  // starts with paths such as "/faces/x" leading into the temporary tree. The callback and the
  // setting need ctx and therefore come after it. The process id in the name keeps test processes
  // that run side by side apart.
  void SetUp() override {
    root = fs::temp_directory_path() / ("pruli_compiled_" + std::to_string(getpid()));
    fs::create_directories(root / "faces");
    fs::create_directories(root / "cache");
    scoped = std::make_unique<vek::pathroot::ScopedRoot>(root.string());
    SvgmlTest::SetUp();
    host.compiled_directory = "/cache/";
    ASSERT_EQ(glueSetWidgetSetChecksumCallback(ctx, Checksum), 0);
    glueEnable(ctx, kCompiledMarkup, 1);
  }
  // The log is printed first, while the host is still in use, and only for a failed test; entries
  // that name the two libraries are left out. The scoped root is dropped before its directory is
  // deleted.
  void TearDown() override {
    if (HasFailure()) {
      for (const auto& e : host.log().Entries()) {
        if (e.text.find("pruli_svgml") == std::string::npos && e.text.find("libc.so") == std::string::npos) {
          std::cerr << e.text << "\n";
        }
      }
    }
    SvgmlTest::TearDown();
    scoped.reset();
    fs::remove_all(root);
  }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(root.string() + "/faces/" + name, std::ios::binary) << content;
  }
  // The name the engine gives the compiled file of "/faces/NAME": the first slash becomes '#', the
  // next one '-'. This has to agree with the engine's path code, or the tests look at a file that
  // is not there.
  fs::path Compiled(const std::string& name) { return root / "cache" / ("#faces-" + name + ".cache"); }
  std::vector<uint8_t> Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void Put(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Leaves the code of the read in `result` and returns the view whatever that code is. Another
  // call overwrites `result`, so it is checked right after the read it belongs to.
  svgml* Read(const char* name, uint32_t flags = 0, uint32_t options = 0) {
    std::string path = std::string("/faces/") + name;
    svgml* view = create_svgml(ctx, path.c_str(), 300, 400, flags, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(view, nullptr);
    result = read_svgml(view, options);
    return view;
  }
  // Prints one attribute of the element with the given id. A failure comes back as text, "error 75
  // ..." with whatever the buffer holds, so that one string comparison covers both outcomes;
  // `size` lets a test force a buffer that is too small.
  std::string Attribute(svgml* view, const char* id, const char* name, int size = 256) {
    uint32_t at = find_svgml_elem(view, 0, 0, 8, 0, id);
    if (at == SVGML_NO_OFFSET) return "<no element>";
    uint32_t handle = get_xml_elem_handle(view, at);
    std::vector<char> buffer(static_cast<size_t>(size));
    int printed = get_xml_elem_attribute_as_string(
        view, handle, parse_standard_attribute_type(name, static_cast<int>(strlen(name))), buffer.data(), size);
    // The handle is released before the result is used, so both the good and the failing print
    // leave none behind.
    delete_xml_elem_handle(view, handle);
    return printed == 0 ? std::string(buffer.data()) : "error " + std::to_string(printed) + " " + buffer.data();
  }

  fs::path root;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped;
  int result = -1;
};

const char kFace[] =
    "<svg id='face'>\n<style selector='.hand' fill='red'/>\n<g id='hands'>\n"
    "<rect id='hour' class='hand' x='5' width='50%'/>\n<path id='p' d='M0 0 L10 0 L10 10 Z'/>\n"
    "<text id='t'>twelve</text>\n</g>\n</svg>\n";

// Follows one file through its life: parse and write, load instead of parse, and parse again once
// the compiled file is gone. The tree, the printed fill and the next element number of the parsed
// view are kept to compare the loaded view with.
TEST_F(CompiledTest, ParsedViewIsWrittenAndTheNextReadUsesIt) {
  Write("face.svgml", kFace);
  svgml* first = Read("face.svgml");
  ASSERT_EQ(result, 0);
  ASSERT_TRUE(fs::exists(Compiled("face.svgml")));
  ASSERT_EQ(host.compiled_writes, std::vector<std::string>{"/cache/#faces-face.svgml.cache"});
  std::string tree = Dump(first);
  std::string fill = Attribute(first, "hour", "fill");
  uint32_t next_number = first->next_element_number;
  EXPECT_EQ(delete_svgml(first), 0);

  // The markup is read again: the compiled file is used.
  svgml* second = Read("face.svgml");
  ASSERT_EQ(result, 0);
  EXPECT_EQ(host.compiled_reads, std::vector<std::string>{"/cache/#faces-face.svgml.cache"});
  EXPECT_EQ(host.compiled_writes.size(), 1u) << "a loaded view is not written again";
  EXPECT_EQ(Dump(second), tree);
  EXPECT_EQ(second->next_element_number, next_number);
  EXPECT_EQ(Attribute(second, "hour", "width"), "50.00%");
  EXPECT_EQ(Attribute(second, "hour", "fill"), fill) << "style rules join the style cache";
  // The closing Z comes back as a line to the start point, "L0 0", since the value is printed from
  // the stored path and not from the markup text.
  EXPECT_EQ(Attribute(second, "p", "d"), "M0 0L10 0L10 10L0 0");
  EXPECT_EQ(second->record->view_width, 300);
  ExpectConsistent(second);
  // Names added after loading follow those of the file.
  uint16_t added = create_svgml_name(second, "added-later");
  EXPECT_NE(added, 0);
  EXPECT_STREQ(get_svgml_name(second, added), "added-later");
  EXPECT_STREQ(get_svgml_name(second, find_svgml_name(second, "hands")), "hands");
  EXPECT_EQ(delete_svgml(second), 0);

  // Without its compiled file the markup is parsed and written again.
  Write("face.svgml", "<svg id='other'/>");
  fs::remove(Compiled("face.svgml"));
  svgml* third = Read("face.svgml");
  ASSERT_EQ(result, 0);
  EXPECT_EQ(Dump(third), "svg#other");
  EXPECT_TRUE(fs::exists(Compiled("face.svgml")));
}

TEST_F(CompiledTest, CompiledFileIsOnlyUsedWhenAskedFor) {
  Write("face.svgml", kFace);
  EXPECT_EQ(delete_svgml(Read("face.svgml")), 0);
  Write("face.svgml", "<svg id='other'/>");
  glueEnable(ctx, kCompiledMarkup, 0);
  svgml* parsed = Read("face.svgml");
  EXPECT_EQ(Dump(parsed), "svg#other");
  EXPECT_EQ(delete_svgml(parsed), 0);
  // The read option asks for it although the engine does not.
  EXPECT_EQ(delete_svgml(Read("face.svgml")), 0);  // writes the other face
  svgml* loaded = Read("face.svgml", 0, 0x20000);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(Dump(loaded), "svg#other");
  // The tree alone cannot show where the last view came from, as markup and compiled file both
  // hold "other". The single entry proves that the last read used the compiled file and the ones
  // before it did not.
  EXPECT_EQ(host.compiled_reads.size(), 1u);
}

TEST_F(CompiledTest, ForeignOrBrokenFilesAreNotUsed) {
  Write("face.svgml", kFace);
  EXPECT_EQ(delete_svgml(Read("face.svgml")), 0);
  std::vector<uint8_t> good = Bytes(Compiled("face.svgml"));
  ASSERT_GT(good.size(), 544u);
  EXPECT_EQ(good[0] | good[1] << 8 | good[2] << 16 | good[3] << 24, 0x10000220);
  EXPECT_EQ(std::string(good.begin() + 4, good.begin() + 7), "gui");
  EXPECT_EQ(good.size() % 4, 0u);

  // Every one is left for the markup, which is parsed; one whose body fails
  // is removed first (and written anew from the markup).
  struct Case {
    // One byte is changed per case. `removed` parts the two ways of refusal: a header that does
    // not fit leaves the file alone and logs nothing, while a body that fails is logged as
    // "Invalid compiled file".
    const char* what;
    size_t at;
    uint8_t value;
    bool removed;
  } cases[] = {
      {"other schema version", 8, static_cast<uint8_t>(good[8] ^ 1), false},
      {"other tag", 0, 0x21, false},
      {"no element numbers", 20, 3, false},
      {"made from another markup path", 32 + 3, 'X', false},
      {"record of size 0", 544 + 16, 0, true},
      {"record larger than its subtree", 544 + 12, 4, true},
  };
  // The markup as the good file recorded it.
  Write("face.svgml", "<svg id='markup'/>");
  EXPECT_EQ(delete_svgml(Read("face.svgml")), 0);
  // The good bytes are taken again, now made from the short markup. Its change time and size match
  // the header, so each case is refused for its changed byte and not for its age.
  good = Bytes(Compiled("face.svgml"));
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    // The next element number has four bytes. All are cleared first, so that the value becomes
    // exactly 3, the largest one that is refused.
    if (c.at == 20) {
      for (size_t i = 20; i < 24; i++) bytes[i] = 0;
    }
    bytes[c.at] = c.value;
    Put(Compiled("face.svgml"), bytes);
    size_t writes = host.compiled_writes.size();
    svgml* view = Read("face.svgml");
    EXPECT_EQ(result, 0) << c.what;
    EXPECT_EQ(Dump(view), "svg#markup") << c.what << ": parsed instead";
    EXPECT_EQ(host.Logged("Invalid compiled file"), c.removed) << c.what;
    EXPECT_EQ(host.compiled_writes.size(), writes + 1) << c.what << ": written anew";
    EXPECT_NE(Bytes(Compiled("face.svgml")), bytes) << c.what;
    EXPECT_EQ(delete_svgml(view), 0);
    // Without this, the message of one case would still be found when the next case asks whether
    // it was logged.
    host.log().Clear();
  }
  // A name part without the fixed entries that every name buffer starts with.
  std::vector<uint8_t> bytes = good;
  // The name entries follow the element records, so they start at 544 plus the elements size
  // stored at 16. Its two low bytes are enough for a file this small.
  size_t names_at = 544 + (good[16] | good[17] << 8);
  bytes[names_at] = 0x81;
  Put(Compiled("face.svgml"), bytes);
  EXPECT_EQ(delete_svgml(Read("face.svgml")), 0);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(host.Logged("Invalid compiled file"));
  // A short file counts as absent.
  Put(Compiled("face.svgml"), std::vector<uint8_t>(good.begin(), good.begin() + 100));
  svgml* view = Read("face.svgml");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Dump(view), "svg#markup");
}

TEST_F(CompiledTest, CompiledFileOlderThanItsMarkupIsNotUsed) {
  Write("face.svgml", kFace);
  EXPECT_EQ(delete_svgml(Read("face.svgml")), 0);
  ASSERT_TRUE(fs::exists(Compiled("face.svgml")));
  // The new markup differs in length as well as in time, so the compiled file is out of date even
  // if both writes fall into the same clock tick.
  Write("face.svgml", "<svg id='newer'/>");
  svgml* view = Read("face.svgml");
  ASSERT_EQ(result, 0);
  EXPECT_EQ(Dump(view), "svg#newer");
  EXPECT_TRUE(host.compiled_reads.empty());
  // Written through a temporary name: none is left behind.
  for (const auto& entry : fs::directory_iterator(root / "cache")) {
    EXPECT_EQ(entry.path().extension(), ".cache") << entry.path();
  }
}

TEST_F(CompiledTest, FilesOfAnotherWidgetSetAreIgnored) {
  Write("face.svgml", kFace);
  EXPECT_EQ(delete_svgml(Read("face.svgml")), 0);
  Write("face.svgml", "<svg id='markup'/>");
  g_checksum++;
  svgml* view = Read("face.svgml");
  g_checksum--;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Dump(view), "svg#markup");
  EXPECT_TRUE(host.compiled_reads.empty());
}

TEST_F(CompiledTest, DiskCacheFileOfAView) {
  Write("face.svgml", kFace);
  svgml* parsed = Read("face.svgml");
  ASSERT_EQ(result, 0);
  fs::remove(Compiled("face.svgml"));
  ASSERT_EQ(write_disk_cache_file(parsed), 0);
  EXPECT_TRUE(fs::exists(Compiled("face.svgml")));
  EXPECT_EQ(host.compiled_writes.size(), 1u) << "only the write after a parse is told";
  svgml* loaded = create_svgml(ctx, "/faces/face.svgml", 300, 400, 0, nullptr, nullptr, nullptr, nullptr);
  std::string path = "/cache/#faces-face.svgml.cache";
  ASSERT_EQ(load_disk_cache_file(loaded, path.c_str()), 0);
  EXPECT_EQ(Dump(loaded), Dump(parsed));
  EXPECT_EQ(host.compiled_reads, std::vector<std::string>{path});
  EXPECT_EQ(delete_svgml(loaded), 0);
  svgml* empty = create_svgml(ctx, "/faces/x.svgml", 300, 400, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(load_disk_cache_file(empty, "/cache/missing.cache"), 2);
  EXPECT_EQ(delete_svgml(empty), 0);
}

// The unquoted x=1 is a parse error that the read survives with code 0, but the view is not
// written, so that the damaged tree is not loaded next time.
TEST_F(CompiledTest, MarkupWithErrorsLeavesNoCompiledFile) {
  Write("bad.svgml", "<svg id='f'><rect x=1/></svg>");
  Read("bad.svgml");
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(host.Logged("Parsing error: Did not write cache for /faces/bad.svgml"));
  EXPECT_FALSE(fs::exists(Compiled("bad.svgml")));
  EXPECT_TRUE(host.compiled_writes.empty());
}

TEST_F(CompiledTest, NoDirectoryNoCompiledFiles) {
  host.compiled_directory.clear();
  Write("face.svgml", kFace);
  Read("face.svgml");
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(host.compiled_writes.empty());
  EXPECT_FALSE(fs::exists(Compiled("face.svgml")));
}

// Writes through a callback into memory.
int Collect(gluecontext*, void* stream, const void* bytes, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(stream);
  out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
  return 0;
}

// Answers 11 to the first piece; the writer has to hand that code on to its caller.
int StopAtOnce(gluecontext*, void*, const void*, int) { return 11; }

TEST_F(CompiledTest, FileInMemoryIsUsedInPlaceOrCopied) {
  Write("face.svgml", kFace);
  svgml* parsed = Read("face.svgml");
  ASSERT_EQ(result, 0);
  // An odd number of name bytes is padded to an even names size.
  if ((parsed->record->names.ram_used & 1) == 0) {
    ASSERT_NE(create_svgml_name(parsed, "ab"), 0);
  }
  // The padding is only seen with an odd count. An even one is made odd above by adding the name
  // "ab".
  ASSERT_EQ(parsed->record->names.ram_used & 1, 1u);
  std::vector<uint8_t> file;
  ASSERT_EQ(write_svgml_buffer_to_pipe(parsed, &file, Collect), 0);
  EXPECT_EQ(write_svgml_buffer_to_pipe(parsed, nullptr, StopAtOnce), 11);
  uint32_t names_size = file[12] | file[13] << 8;
  EXPECT_EQ(names_size, parsed->record->names.ram_used + 1);
  std::string tree = Dump(parsed);

  for (uint32_t flags :
       {0u, static_cast<uint32_t>(SVGML_LOAD_READ_ONLY), static_cast<uint32_t>(SVGML_LOAD_SINGLE_BLOCK)}) {
    svgml* view = create_svgml(ctx, "/faces/mem.svgml", 300, 400, flags, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(read_svgml_buffer_from_mapped_memory(view, file.data(), static_cast<uint32_t>(file.size())), 0) << flags;
    EXPECT_EQ(Dump(view), tree) << flags;
    EXPECT_EQ(view->end_offset, parsed->end_offset) << flags;
    EXPECT_EQ(find_svgml_name(view, "hands"), find_svgml_name(parsed, "hands")) << flags;
    // The records start right behind the 544 header bytes. A read-only view points there, so
    // `file` has to live until the view is deleted at the end of each round.
    bool in_place = view->current_block->data == file.data() + 544;
    EXPECT_EQ(in_place, flags == SVGML_LOAD_READ_ONLY) << flags;
    EXPECT_EQ(delete_svgml(view), 0);
  }
}

TEST_F(CompiledTest, CompiledPathNames) {
  char out[64];
  host.compiled_directory.clear();
  EXPECT_EQ(make_compiled_xml_path(ctx, "watch/face.xml", out, sizeof(out), 0, 0), 0);
  EXPECT_STREQ(out, "watch-face.xml.cache");
  EXPECT_EQ(make_compiled_xml_path(ctx, "./a/b.xml#id", out, sizeof(out), 1, 0), 0);
  EXPECT_STREQ(out, "#-a-b.xml.cache");
  EXPECT_EQ(make_compiled_xml_path(ctx, "http://a:b", out, sizeof(out), 0, 0), 0);
  EXPECT_STREQ(out, "a-b.cache");
  EXPECT_EQ(make_compiled_xml_path(ctx, "face.xml", out, sizeof(out), 0, 1), 0);
  EXPECT_EQ(strlen(out), 8u);
  host.compiled_directory = "/c/";
  EXPECT_EQ(make_compiled_xml_path(ctx, "x.xml", out, sizeof(out), 1, 0), 0);
  EXPECT_STREQ(out, "/c/x.xml.cache");
  // The name and its suffix must leave 8 bytes.
  EXPECT_EQ(make_compiled_xml_path(ctx, "abcd", out, 18, 0, 0), 0);
  EXPECT_STREQ(out, "abcd.cache");
  // "abcd.cache" has 10 characters: a buffer of 18 leaves 8 and is accepted, one of 17 leaves 7
  // and is refused.
  EXPECT_EQ(make_compiled_xml_path(ctx, "abcd", out, 17, 0, 0), 7) << "name and suffix leave 7 bytes";
}

TEST_F(CompiledTest, PathValuesPrintWithTwoDecimalsOrNone) {
  Write("p.svgml",
        "<svg id='f'><path id='p' d='M0.125 0 l10.5 0 l0 10.25 z'/><path id='e'/>"
        "<path id='q' d='M0 0 Q5 10.5 10 0'/></svg>");
  svgml* view = Read("p.svgml");
  ASSERT_EQ(result, 0);
  // Relative steps are added up: 0.125 + 10.5 gives 10.625. The text has 34 characters, which is
  // why a buffer of 30 gets the form without decimals, 19 characters long.
  EXPECT_EQ(Attribute(view, "p", "d"), "M0.13 0L10.62 0L10.62 10.25L0.13 0");
  EXPECT_EQ(Attribute(view, "e", "d"), "undefined");
  EXPECT_EQ(Attribute(view, "q", "d"), "M0 0Q5 10.5 10 0");
  // Too small for two decimals: printed without.
  EXPECT_EQ(Attribute(view, "p", "d", 30), "M0 0L11 0L11 10L0 0");
  // Eight bytes hold neither form, so the print ends with 75; the first nine characters are
  // compared because the cut text after them does not matter.
  EXPECT_EQ(Attribute(view, "p", "d", 8).substr(0, 9), "error 75 ");
}

}  // namespace
