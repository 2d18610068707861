// Font subsets for the peer: built once per change of a font's glyph set,
// announced to the peer, and the text blob's font named by the subset's
// watermark.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "glue/glue_host_bridge.h"
#include "offload/lopower.h"
#include "offload/testing/offload_test_host.h"
#include "text/fontspec.h"
#include "text/glyph_collect.h"
#include "text/text.h"
#include "text/text_blob.h"

namespace {

using pruli::offload_testing::OffloadTestHost;

// Checks font subsets from the collected glyphs to the messages the peer gets, using a real font
// copied into the work directory. The fixture puts that font into the engine's text blob; tests
// add glyphs to the collection, call subset_changed_font_files and look at the cache entry, the
// glyph map and host.sent. Others cover the renumbering of the text blob, which relies on the map.
// The tests of the host's codepoint answers and of image conversion do without the fixture, so
// they run even where the font is missing.
constexpr char kSystemFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontSubsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kSystemFont)) GTEST_SKIP() << "no " << kSystemFont;
    // The cache reads fonts by paths inside the work directory.
    std::filesystem::copy_file(kSystemFont, kFont,
                               std::filesystem::copy_options::overwrite_existing);
    ctx = host.NewEngine();
    fontspec* spec = fontspec_create(ctx, kFont, 0, 0, 0, 400);
    ASSERT_NE(spec, nullptr);
    // The blob hands back a spec of its own, and the original is deleted right after. Tests hold
    // the blob's one, since that is where the watermark is written.
    blob_spec = fontspec_add_to_textblob(static_cast<textblob*>(glueGetTextBlob(ctx)), spec);
    fontspec_delete(ctx, spec);
    ASSERT_NE(blob_spec, nullptr);
    path = fontspec_get_extended_path(blob_spec);
    collect = glueGetGlyphCollect(ctx);
  }
  // Runs after a skipped SetUp too; removing a file that is not there is no error.
  void TearDown() override { std::filesystem::remove(kFont); }
  std::vector<int> SentTypes() const {
    std::vector<int> types;
    for (const auto& m : host.sent) types.push_back(m.type());
    return types;
  }

  // One copy per test process (the tests run in parallel).
  const std::string font_copy = "offload_font_subset_test_" + std::to_string(getpid()) + ".ttf";
  // Points into font_copy, which therefore has to be declared first: members are initialised in
  // the order of their declaration.
  const char* const kFont = font_copy.c_str();
  OffloadTestHost host;
  gluecontext* ctx = nullptr;
  fontspec* blob_spec = nullptr;
  std::string path;
  void* collect = nullptr;
};

TEST_F(FontSubsetTest, ChangedGlyphSetIsSubsetOnceAndDroppedAtThePeer) {
  for (uint32_t glyph : {36u, 37u, 38u}) glyph_collect_add_glyph(collect, path.c_str(), glyph);
  ASSERT_EQ(subset_changed_font_files(ctx, 0), 0);
  // With 0 as the second argument the peer gets no font, just one order to discard the path.
  ASSERT_EQ(SentTypes(), std::vector<int>{TIVRO_ASSET_DISCARD});
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(host.sent[0].payload.data())), path);
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  cachefile* subset = find_cache_file(cache, path.c_str());
  ASSERT_NE(subset, nullptr);
  EXPECT_EQ(get_cache_format(subset), static_cast<uint32_t>(kCacheTypeFont));
  EXPECT_GT(get_cache_length(subset), 0);
  EXPECT_LT(get_cache_length(subset),
            static_cast<int32_t>(std::filesystem::file_size(kSystemFont)));
  // The blob's font names the subset.
  EXPECT_EQ(fontspec_get_watermark(blob_spec), static_cast<uint16_t>(get_cache_watermark(subset)));
  uint32_t mapped = 0;
  EXPECT_EQ(glyph_map_get_glyph_id(glueGetGlyphMap(ctx), path.c_str(), 37, &mapped), 0);
  // 0 would not do as an id: it is what the text blob's rewrite puts in place of a glyph it cannot
  // find.
  EXPECT_NE(mapped, 0u);

  // An unchanged set rebuilds nothing and tells the peer nothing.
  host.sent.clear();
  const uint32_t watermark = get_cache_watermark(subset);
  // The first call cleared the changed mark and left the entry in the cache, so this one skips the
  // font; the same watermark shows that nothing was rebuilt.
  ASSERT_EQ(subset_changed_font_files(ctx, 0), 0);
  EXPECT_TRUE(host.sent.empty());
  EXPECT_EQ(get_cache_watermark(find_cache_file(cache, path.c_str())), watermark);

  // A new glyph rebuilds it; sent at once it goes as a file.
  glyph_collect_add_glyph(collect, path.c_str(), 39);
  ASSERT_EQ(subset_changed_font_files(ctx, 1), 0);
  EXPECT_EQ(SentTypes(),
            (std::vector<int>{TIVRO_ASSET_PUSH, TIVRO_CACHE_HEADER, TIVRO_CACHE_BUFFER}));
  EXPECT_NE(fontspec_get_watermark(blob_spec), static_cast<uint16_t>(watermark));
}

// The digits and separators come from the host: what it names is kept in
// the subset, and a host without any fails the subset.
TEST_F(FontSubsetTest, TheHostsCodepointsAreKeptAndNoneFailsTheSubset) {
  auto& engine_host = host.engine_host();
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  glyph_collect_add_glyph(collect, path.c_str(), 36);
  engine_host.font_subset_codepoints = {'0'};
  ASSERT_EQ(subset_changed_font_files(ctx, 0), 0);
  const int32_t one_digit = get_cache_length(find_cache_file(cache, path.c_str()));

  // A fresh glyph is needed each time, since new codepoints alone do not mark the font as changed
  // and it would be skipped.
  glyph_collect_add_glyph(collect, path.c_str(), 37);
  engine_host.font_subset_codepoints = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0x066B};
  ASSERT_EQ(subset_changed_font_files(ctx, 0), 0);
  // Nine more digits at 8 bytes or more each account for the 72 bytes; the separator and glyph 37
  // come on top.
  EXPECT_GT(get_cache_length(find_cache_file(cache, path.c_str())), one_digit + 9 * 8)
      << "ten digits and a separator more than one digit and one glyph";

  host.sent.clear();
  glyph_collect_add_glyph(collect, path.c_str(), 38);
  engine_host.font_subset_codepoints.clear();
  // The log lines below come from three levels in turn: the host's answer, the subsetting and the
  // loop over the fonts, whose rc 2 is kPruliNotFound.
  EXPECT_EQ(subset_changed_font_files(ctx, 0), kPruliNotFound);
  EXPECT_TRUE(host.Logged("No codepoints found for locale"));
  EXPECT_TRUE(host.Logged("No codepoints for digits and separators"));
  EXPECT_TRUE(host.Logged("Font subset failed. rc: 2"));
  EXPECT_TRUE(host.sent.empty()) << "nothing reaches the peer";
}

// The host's answer as the engine gets it: a copy from engine memory, or
// an error report and none.
TEST(FontSubsetCodepointsTest, HostAnswersBecomeACopyOrAReportedFailure) {
  // claimed is the count the host reports, which can differ from the list it holds; count is what
  // the caller should see, and logged is null where a copy is expected.
  struct Case {
    const char* name;
    std::vector<uint32_t> points;
    int64_t claimed;  // -1: the list's size
    int count;
    const char* logged;
  };
  // In the last case 2^30 codepoints of 4 bytes make 2^32 bytes, past the 2147483647 an int holds,
  // so the answer has to be a failure.
  const Case cases[] = {
      {"digits", {'0', '1', 0x20AC}, -1, 3, nullptr},
      {"none", {}, -1, 0, "No codepoints found for locale"},
      {"a count of zero", {'0'}, 0, 0, "No codepoints found for locale"},
      {"more bytes than an int holds", {'0'}, int64_t{1} << 30, 0, "Out of memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pruli::testing::FakeHost engine_host;
    engine_host.font_subset_codepoints = c.points;
    engine_host.font_subset_codepoint_count = c.claimed;
    // Starts at -1 so that a 0 afterwards shows the function wrote the count on failure too.
    int count = -1;
    uint32_t* points = glueGetCodepointsForFontSubset(nullptr, &count);
    EXPECT_EQ(count, c.count);
    if (c.count > 0) {
      ASSERT_NE(points, nullptr);
      EXPECT_EQ(std::vector<uint32_t>(points, points + count), c.points);
      // Exactly one block is allocated, and it is the caller's to free: after that nothing is
      // outstanding.
      EXPECT_EQ(engine_host.AllocationsOfKind(5), 1);
      glueFreeMemory(nullptr, points);
      EXPECT_EQ(engine_host.Outstanding(), 0u);
    } else {
      EXPECT_EQ(points, nullptr);
      EXPECT_TRUE(engine_host.Logged(c.logged));
    }
  }
  pruli::testing::FakeHost engine_host;
  EXPECT_EQ(glueGetCodepointsForFontSubset(nullptr, nullptr), nullptr);
  EXPECT_TRUE(engine_host.Logged("Invalid argument"));
}

// A shaped text of these glyphs in the font, in the engine's text blob.
void AddShapes(textblob* blob, uint16_t font_id, const std::vector<uint16_t>& glyphs) {
  const uint32_t size =
      kShapedTextHeaderSize + static_cast<uint32_t>(glyphs.size() * sizeof(textshape));
  textblobitem* item = textblob_create_item(blob, size);
  // ASSERT leaves only this helper, so a test that calls it goes on after the failure.
  ASSERT_NE(item, nullptr);
  textblob_set_item_type(item, kTextBlobItemShapedText);
  auto* text = static_cast<shapedtext*>(textblob_get_item_data(item));
  text->shape_count = static_cast<uint32_t>(glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    text->shapes[i] = textshape{};
    text->shapes[i].glyph_index = glyphs[i];
    text->shapes[i].font_id = font_id;
  }
}

// A discarded subset leaves the cache and, on the high-power side, the
// glyph map.
TEST_F(FontSubsetTest, DiscardedSubsetLeavesTheCacheAndTheGlyphMap) {
  glyph_collect_add_glyph(collect, path.c_str(), 36);
  ASSERT_EQ(subset_changed_font_files(ctx, 0), 0);
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  cachefile* subset = find_cache_file(cache, path.c_str());
  // Building the subset leaves its entry open, so every open is closed before the discard is
  // handled.
  ASSERT_NE(subset, nullptr);
  while (get_cache_open(subset) > 0) close_cache_file(cache, subset);
  std::vector<uint8_t> payload(path.c_str(), path.c_str() + path.size() + 1);
  std::vector<uint8_t> msh(4);
  tivro_put32(msh.data(), static_cast<uint32_t>(payload.size()));
  tivro_message_record record{0, 0, 0, TIVRO_ASSET_DISCARD, 0};
  // Calls the handler directly, so no header or session number takes part; the payload is the path
  // with its terminating zero.
  EXPECT_EQ(tivro_message_handler_of(TIVRO_ASSET_DISCARD)(
                ctx, &record, msh.data(), 4, payload.data(), static_cast<int>(payload.size())),
            0);
  EXPECT_EQ(find_cache_file(cache, path.c_str()), nullptr);
  uint32_t mapped = 0;
  EXPECT_NE(glyph_map_get_glyph_id(glueGetGlyphMap(ctx), path.c_str(), 36, &mapped), 0);
}

TEST_F(FontSubsetTest, AGlyphMissingFromTheMapFailsTheTextBlobPush) {
  auto* blob = static_cast<textblob*>(glueGetTextBlob(ctx));
  // Maps 36 to 3 by hand, so the push can be checked without building a subset.
  const uint32_t old_ids[] = {36};
  const uint32_t new_ids[] = {3};
  ASSERT_EQ(glyph_map_replace_glyphs(ctx, glueGetGlyphMap(ctx), path.c_str(), old_ids, new_ids, 1),
            0);
  AddShapes(blob, fontspec_get_font_id(blob_spec), {36});
  ASSERT_EQ(text_blob_push_modified_copy(ctx), 0);
  ASSERT_EQ(SentTypes(), std::vector<int>{TIVRO_TEXT_BLOB});
  // The copy went renumbered; the engine's own blob keeps its glyphs.
  textblob* sent = textblob_adopt(ctx, host.sent[0].payload.data(), host.sent[0].payload.size());
  ASSERT_NE(sent, nullptr);
  std::vector<uint16_t> glyphs;
  // The lambda captures nothing, as the walk takes a plain function; the vector travels through
  // the user pointer.
  textblobutils_iterate_shapes(
      sent,
      [](textblob*, textshape* shapes, uint32_t count, void* user) {
        for (uint32_t i = 0; i < count; ++i) {
          static_cast<std::vector<uint16_t>*>(user)->push_back(shapes[i].glyph_index);
        }
        return 0;
      },
      &glyphs);
  textblob_delete(ctx, sent);
  EXPECT_EQ(glyphs, std::vector<uint16_t>{3});

  host.sent.clear();
  // Adds a second item, so the blob now holds 36, 36 and 99: three glyphs, of which 99 has no
  // mapping. That one is enough to stop the push.
  AddShapes(blob, fontspec_get_font_id(blob_spec), {36, 99});
  EXPECT_EQ(text_blob_push_modified_copy(ctx), 22);
  EXPECT_TRUE(host.sent.empty());
  EXPECT_TRUE(host.Logged("Apply glyph map to shapes. 1 of the 3 glyphs failed."));
}

TEST_F(FontSubsetTest, EmojiFontGlyphsKeepTheirIds) {
  auto* blob = static_cast<textblob*>(glueGetTextBlob(ctx));
  fontspec* spec = fontspec_create(ctx, "NotoColorEmoji.ttf", 0, 0, 1, 400);
  ASSERT_NE(spec, nullptr);
  fontspec* emoji = fontspec_add_to_textblob(blob, spec);
  fontspec_delete(ctx, spec);
  ASSERT_NE(emoji, nullptr);
  AddShapes(blob, fontspec_get_font_id(emoji), {1234, 77});
  // No map entry was made for this font, yet the call succeeds: emoji shapes are passed over
  // before the lookup.
  EXPECT_EQ(modify_text_blob_by_glyph_map(ctx, blob), 0);
  std::vector<uint16_t> glyphs;
  textblobutils_iterate_shapes(
      blob,
      [](textblob*, textshape* shapes, uint32_t count, void* user) {
        for (uint32_t i = 0; i < count; ++i) {
          static_cast<std::vector<uint16_t>*>(user)->push_back(shapes[i].glyph_index);
        }
        return 0;
      },
      &glyphs);
  EXPECT_EQ(glyphs, (std::vector<uint16_t>{1234, 77}));
}

// An image the peer asks for in "its own format" (0x80000000) goes in the
// low-power form of the file's format, marked with bit 30.
TEST(ImageForThePeerTest, OwnFormatRequestConvertsToTheLowPowerFormOfTheFilesFormat) {
  OffloadTestHost host;
  gluecontext* hipower = host.NewEngine();
  gluecontext* lopower = host.NewEngine(true);
  cachecontext* cache = host.Cache(hipower);
  cachefile* file = create_cache_entry(cache, "faces/dot.png");
  ASSERT_NE(file, nullptr);
  constexpr uint32_t kRgba8888 = 0x208888;
  // Four by two points of 4 bytes make 32. The file takes this buffer, and its address is compared
  // later to show that the conversion left the file alone.
  auto* pixels = static_cast<uint8_t*>(glueAllocMemory(hipower, 5, 32));
  for (int i = 0; i < 32; ++i) pixels[i] = static_cast<uint8_t>(i * 8);
  set_cache_raw_buffer(file, pixels);
  cache_set32(file, kCacheFormatAt, kRgba8888);
  cache_set32(file, kCacheWidthAt, 4 | (2u << 16));  // width 4, height 2
  cache_set32(file, kCacheLengthAt, 32);
  cache_set32(file, kCacheAllocatedAt, 32);

  cachefile converted{};
  ASSERT_EQ(convert_image_for_lopower(hipower, file, &converted, 0x80000000u), 0);
  EXPECT_EQ(get_cache_format(&converted), kRgba8888 | 0x40000000u);
  // Rows are aligned to 16 points for the peer's GPU: 64 bytes a row, the
  // 12 points past the width as padding.
  EXPECT_EQ(get_cache_length(&converted), 128);
  // A row grows from 4 points to 16, so 12 are padding; two rows of 64 bytes give the 128 above.
  EXPECT_EQ(get_cache_padding(&converted), 12u);
  EXPECT_NE(get_cache_buffer(&converted), get_cache_buffer(file));
  release_converted_image(hipower, &converted);
  EXPECT_EQ(get_cache_buffer(file), pixels);

  // Asked for over the link, the answer carries the converted record.
  ASSERT_EQ(lopower_fetch_resource(lopower, "faces/dot.png", 0x80000000u), 0);
  std::vector<uint8_t> header = host.sent[0].header;
  // The request was written by the other engine, so its session is set to 0 before this one gets
  // it.
  tivro_put32(header.data() + kTivroSessionAt, 0);
  host.Deliver(hipower, header, host.sent[0].payload);
  std::vector<int> types;
  for (const auto& m : host.sent) types.push_back(m.type());
  ASSERT_EQ(types, (std::vector<int>{TIVRO_ASSET_REQUEST, TIVRO_ASSET_PUSH, TIVRO_CACHE_HEADER,
                                     TIVRO_CACHE_BUFFER}));
  EXPECT_EQ(tivro_get32(host.sent[2].payload.data() + kCacheFormatAt), kRgba8888 | 0x40000000u);
  EXPECT_EQ(host.sent[3].payload.size(), 128u);
  // Answering the request must leave no open behind on the file.
  EXPECT_EQ(get_cache_open(file), 0);
}

}  // namespace
