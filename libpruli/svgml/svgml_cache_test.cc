// Views and the asset cache: markup read through the cache, sync images
// preloaded, compiled files read back in every form, and the schema checks
// that guard them.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "pathroot/pathroot.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_compiled.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_test_util.h"
#include "svgml/svgml_version.h"

namespace {

namespace fs = std::filesystem;
using svgml_testing::Dump;
using svgml_testing::SvgmlTest;
using Bytes = std::vector<uint8_t>;

// Passed to glueEnable before the first read of the compiled-file test, which then expects a
// compiled file on disk.
constexpr int kCompiledMarkup = 11;

// Feeds the schema version through the callback below, so changing it makes existing compiled
// files foreign. It is global and outlives a test, so a test that changes it puts it back.
uint32_t g_checksum = 0x77;
int Checksum(gluecontext*, uint32_t* out) {
  *out = g_checksum;
  return 0;
}

// Mixes a style, a sync image, an image without load='sync' and a text. The hrefs are relative to
// the markup, so dot.png is found as faces/dot.png.
const char kFace[] =
    "<svg id='face'>\n<style selector='.hand' fill='red'/>\n<g id='hands'>\n"
    "<rect id='hour' class='hand' x='5' width='50%'/>\n<image id='dot' load='sync' href='dot.png'/>\n"
    "<image id='later' href='later.png'/>\n<text id='t'>twelve</text>\n</g>\n</svg>\n";

class ViewCacheTest : public SvgmlTest {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("pruli_view_cache_" + std::to_string(getpid()));
    fs::create_directories(root / "faces");
    fs::create_directories(root / "cache");
    old_cwd = fs::current_path();
    fs::current_path(root);
    // The root is in place before the engine starts, so engine paths such as "/cache/..." land in
    // the temporary directory.
    scoped = std::make_unique<vek::pathroot::ScopedRoot>(root.string());
    SvgmlTest::SetUp();
    host.compiled_directory = "/cache/";
    ASSERT_EQ(glueSetWidgetSetChecksumCallback(ctx, Checksum), 0);
    cache = static_cast<cachecontext*>(create_cache(ctx));
    ASSERT_NE(cache, nullptr);
    glueSetCacheContext(ctx, cache);
  }
  void TearDown() override {
    // Views go before the cache, because a view read from a ROM file uses memory that the cache
    // owns.
    for (svgml* view : views) EXPECT_EQ(delete_svgml(view), 0);
    views.clear();
    EXPECT_EQ(delete_cache(cache), 0);
    SvgmlTest::TearDown();
    scoped.reset();
    fs::current_path(old_cwd);
    fs::remove_all(root);
  }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(root / "faces" / name, std::ios::binary) << content;
  }
  Bytes FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // The view is registered before it is read, so TearDown deletes it even when the read fails. The
  // outcome is left in `result`.
  svgml* Read(const char* path, uint32_t flags = 0) {
    svgml* view = create_svgml(ctx, path, 300, 400, flags, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(view, nullptr);
    views.push_back(view);
    result = read_svgml(view, 0);
    return view;
  }
  // Makes a view without reading its markup. The compiled readers need this, as they refuse a view
  // that already has a current block.
  svgml* Empty(uint32_t flags) {
    svgml* view = create_svgml(ctx, "faces/face.svgml", 300, 400, flags, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(view, nullptr);
    views.push_back(view);
    return view;
  }
  // Deletes a view before the end of the test.
  int Delete(svgml* view) {
    // Taken off the list first, or TearDown would delete it a second time. The view must be on the
    // list, since erasing the end iterator is undefined.
    views.erase(std::find(views.begin(), views.end(), view));
    return delete_svgml(view);
  }
  // Lists name ids as one string, so two views compare equal only when their names carry the same
  // numbers, not merely when the names exist.
  std::string Names(svgml* view) {
    std::string out;
    for (const char* name : {"face", "hands", "hour", "dot", "t", "hand"}) {
      uint16_t id = find_svgml_name(view, name);
      out += std::string(name) + "=" + std::to_string(id) + " ";
    }
    return out;
  }

  fs::path root, old_cwd;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped;
  std::vector<svgml*> views;  // every view the test made, deleted at its end
  cachecontext* cache = nullptr;
  int result = -1;
};

Bytes OnePixelPng() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 1;
  image.height = 1;
  image.format = PNG_FORMAT_RGBA;
  const uint8_t pixel[4] = {1, 2, 3, 4};
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed. The second call writes the image, and
  // the resize trims to the bytes written.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixel, 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixel, 0, nullptr);
  out.resize(size);
  return out;
}

TEST_F(ViewCacheTest, MarkupComesThroughTheCacheAndSyncImagesArePreloaded) {
  Write("face.svgml", kFace);
  Bytes png = OnePixelPng();
  std::ofstream(root / "faces" / "dot.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  svgml* view = Read("faces/face.svgml");
  ASSERT_EQ(result, 0);
  EXPECT_EQ(Dump(view), "svg#face(style g#hands(rect#hour image#dot image#later text#t))");
  // The markup text is not kept; the sync image is, closed.
  EXPECT_EQ(find_cache_file(cache, "faces/face.svgml"), nullptr);
  cachefile* dot = find_cache_file(cache, "faces/dot.png");
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(get_cache_open(dot), 0);
  EXPECT_EQ(get_cache_width(dot), 1);
  // The four channel values differ, so finding 3 at index 2 also checks the channel order.
  EXPECT_EQ(static_cast<uint8_t*>(get_cache_buffer(dot))[2], 3);
  // later.png was never written, yet the read returned 0: an image without load='sync' is not
  // needed at this point.
  EXPECT_EQ(find_cache_file(cache, "faces/later.png"), nullptr);
  // A changed markup file is read anew, not from a cached text.
  EXPECT_EQ(Delete(view), 0);
  Write("face.svgml", "<svg id='other'/>");
  view = Read("faces/face.svgml");
  ASSERT_EQ(result, 0);
  EXPECT_EQ(Dump(view), "svg#other");
}

TEST_F(ViewCacheTest, CompiledFaceReadsBackMappedAndAsOneBlock) {
  glueEnable(ctx, kCompiledMarkup, 1);
  Write("face.svgml", kFace);
  svgml* parsed = Read("faces/face.svgml");
  ASSERT_EQ(result, 0);
  std::string tree = Dump(parsed);
  std::string names = Names(parsed);
  EXPECT_EQ(Delete(parsed), 0);
  // The slash of faces/face.svgml becomes a dash and .cache is appended.
  fs::path compiled = root / "cache" / "faces-face.svgml.cache";
  ASSERT_TRUE(fs::exists(compiled)) << "written";

  // From disk: mapped and used in place.
  svgml* mapped = Read("faces/face.svgml");
  ASSERT_EQ(result, 0);
  // load_disk_cache_file sets this flag only once it takes up a mapping, so it rules out a fresh
  // parse. The markup must stay untouched between the two reads, because a changed time or size
  // outdates the compiled file.
  EXPECT_NE(mapped->state_flags & SVGML_STATE_MAPPED, 0u);
  EXPECT_EQ(Dump(mapped), tree);
  EXPECT_EQ(Names(mapped), names);

  // Through the stream into one block.
  svgml* single = Empty(SVGML_LOAD_SINGLE_BLOCK);
  vfs_file* file = open_vfs_file(ctx, "/cache/faces-face.svgml.cache", "rb", 0);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(read_svgml_buffer_from_file(single, file), 0);
  close_vfs_file(file);
  EXPECT_EQ(single->current_block->next, nullptr);
  EXPECT_EQ(single->current_block->prev, nullptr);
  // The end offset is the first offset plus the size of the records, so it does not depend on how
  // they are split into blocks.
  EXPECT_EQ(single->end_offset, mapped->end_offset);
  EXPECT_EQ(Names(single), names);

  // From a cache record (as a ROM file is held), read-only in place.
  Bytes bytes = FileBytes(compiled);
  svgml* rom = Empty(SVGML_LOAD_READ_ONLY);
  cachefile* record = create_cache_entry(cache, "rom");
  ASSERT_EQ(load_cache_file(record, "../escape", 0, 0, 0), kPruliNotPermitted);
  std::ofstream(root / "face.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  cachefile* held = open_cache_file_with_type(cache, "face.bin", kCacheTypeBinary, 0, kCacheOpenLoad, 0);
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(read_svgml_buffer_from_rom_file(rom, held), 0);
  EXPECT_NE(rom->state_flags & SVGML_STATE_READ_ONLY_BUFFER, 0u);
  EXPECT_EQ(Names(rom), names);
  EXPECT_EQ(rom->end_offset, mapped->end_offset);
  // The block of this view points straight into the bytes of `held`, so the view is deleted before
  // that record is closed.
  EXPECT_EQ(Delete(rom), 0);
  close_cache_file(cache, held);

  // Another widget set makes another schema: the file counts as absent.
  g_checksum++;
  svgml* foreign = Empty(0);
  file = open_vfs_file(ctx, "/cache/faces-face.svgml.cache", "rb", 0);
  // The stream reader answers a refused header with kPruliNotFound, while the ROM reader below
  // returns kPruliInvalid and logs the mismatch.
  EXPECT_EQ(read_svgml_buffer_from_file(foreign, file), kPruliNotFound);
  close_vfs_file(file);
  svgml* other_rom = Empty(SVGML_LOAD_READ_ONLY);
  EXPECT_EQ(read_svgml_buffer_from_rom_file(other_rom, open_cache_file(cache, "face.bin", 0, kCacheOpenLookup)),
            kPruliInvalid);
  // A null record would also give kPruliInvalid; the log entry shows that the header was what got
  // refused.
  EXPECT_TRUE(host.Logged("Cache file header mismatch"));
  close_cache_file(cache, find_cache_file(cache, "face.bin"));
  g_checksum--;
}

TEST_F(ViewCacheTest, ARecordOfExactly8000BytesFillsABlockAlone) {
  // A compiled file by hand: an 8000-byte root with a 24-byte child, so the
  // whole tree does not fit one block but each record does.
  uint32_t schema = static_cast<uint32_t>(get_svgml_version(ctx));
  constexpr uint32_t kRoot = 8000, kChild = 28;
  // 544 + 8000 + 28 + 4 = 8576 bytes. The zero fill leaves the bytecode size at 0, so no bytecode
  // is looked for.
  Bytes file(544 + kRoot + kChild + 4, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 0x10000220);
  put(4, 0x00697567);
  put(8, schema);
  put(12, 4);  // the two fixed names
  put(16, kRoot + kChild);
  // The next free element number, after the records 4 and 5 below.
  put(20, 6);
  put(24, 544 + kRoot + kChild + 4);
  uint8_t* root_record = file.data() + 544;
  svgml* probe = Empty(0);
  // The child names its parent by logical offset, and IsTree compares that with the root's real
  // offset, so a throwaway view supplies the value.
  uint32_t first = probe->first_offset;
  EXPECT_EQ(Delete(probe), 0);
  auto record = [&](uint8_t* at, uint32_t number, uint32_t parent, uint32_t subtree, uint16_t own) {
    for (int i = 0; i < 4; i++) {
      at[i] = static_cast<uint8_t>(number >> (8 * i));
      at[4 + i] = static_cast<uint8_t>(0x23410u >> (8 * i));  // any type will do here
      at[8 + i] = static_cast<uint8_t>(parent >> (8 * i));
      at[12 + i] = static_cast<uint8_t>(subtree >> (8 * i));
    }
    at[16] = static_cast<uint8_t>(own);
    at[17] = static_cast<uint8_t>(own >> 8);
  };
  // The subtree of 8028 bytes exceeds the 8000 free in the first block, so CopyRecords takes the
  // root alone. No room is left, and the child opens a second block.
  record(root_record, 4, SVGML_NO_OFFSET, kRoot + kChild, kRoot);
  record(root_record + kRoot, 5, first, kChild, kChild);
  // HasFixedNames demands these two entries at the start of a name part.
  const uint8_t names[4] = {0x80, 0, 0x80, 0};
  memcpy(file.data() + 544 + kRoot + kChild, names, 4);
  svgml* view = Empty(0);
  ASSERT_EQ(read_svgml_buffer_from_mapped_memory(view, file.data(), static_cast<uint32_t>(file.size())), 0);
  ASSERT_NE(view->current_block, nullptr);
  svgml_block* block = view->current_block;
  while (block->prev != nullptr) block = block->prev;
  EXPECT_EQ(block->used, kRoot);
  ASSERT_NE(block->next, nullptr);
  EXPECT_EQ(block->next->used, kChild);
  // Without this the next read would be refused for its existing block, with the same
  // kPruliInvalid that is expected for the oversized record.
  EXPECT_EQ(free_svgml_buffer(view), 0);
  // One byte more and the record fits no block.
  record(root_record, 4, SVGML_NO_OFFSET, kRoot + kChild, kRoot + 4);
  // Record sizes must be multiples of 4, so 8004 is the next one after 8000. The subtree of 8028
  // still covers it, leaving the block limit as the reason for refusal.
  EXPECT_EQ(read_svgml_buffer_from_mapped_memory(view, file.data(), static_cast<uint32_t>(file.size())), kPruliInvalid);
}

TEST_F(ViewCacheTest, ACustomColourTableOf256EntriesIsRefused) {
  std::vector<glue_custom_color> table(256);
  std::vector<std::string> names;
  for (int i = 0; i < 256; i++) names.push_back("c" + std::to_string(1000 + i));
  // Filled in a second loop because the table keeps pointers into `names`; growing the vector
  // could move short strings and leave them dangling.
  for (int i = 0; i < 256; i++) table[static_cast<size_t>(i)] = glue_custom_color{0x123456u, names[i].c_str()};
  EXPECT_EQ(update_custom_colors(ctx, table.data(), 2, table.data(), 256), kPruliTooLarge);
  // The same call with one entry fewer passes, which puts the limit at exactly 255.
  EXPECT_EQ(update_custom_colors(ctx, table.data(), 2, table.data(), 255), 0);
}

}  // namespace
