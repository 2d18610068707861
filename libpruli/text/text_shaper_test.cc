// Font specifications, matching and shaping: the digit path, bidi order,
// paragraphs, run segmentation and the HarfBuzz lock between engines.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "prulilib/prulilib.h"
#include "text/prulibidi.h"
#include "text/text_test_engine.h"

namespace {

using text_testing::Engine;

// One spec goes through its whole life here: creation, sharing in the text blob, lookup and
// removal. The caller owns each created spec and deletes it itself, apart from the record the blob
// hands back.
TEST(FontSpec, ExtendedPathRecordAndBlob) {
  Engine e;
  fontspec* spec = fontspec_create(e.ctx, "/f/abcdef.ttf", 0, 0, 0, 400);  // 13 characters
  ASSERT_NE(spec, nullptr);
  fontspec_delete(e.ctx, spec);
  spec = fontspec_create(e.ctx, "/f/abcde.ttf", 0, 0, 0, 400);  // 12 characters
  EXPECT_STREQ(spec->path, "#0#/f/abcde.ttf");
  EXPECT_EQ(spec->record_size, 40u);
  // The hash covers 15 characters, the three of the "#0#" prefix plus the 12 of the path, without
  // the terminator.
  EXPECT_EQ(spec->hash, pruli_hash("#0#/f/abcde.ttf", 15));
  EXPECT_STREQ(fontspec_get_path(spec), "/f/abcde.ttf");
  fontspec* added = fontspec_add_to_textblob(e.blob(), spec);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->font_id, 1);
  // Equal again: the first record, no second id.
  EXPECT_EQ(fontspec_add_to_textblob(e.blob(), spec), added);
  // A variable one differing only in weight also matches.
  spec->weight = 700;
  // With this flag set, the weight of 700 against the stored 400 no longer counts as a difference.
  spec->flags = kFontSpecVariable;
  EXPECT_EQ(fontspec_add_to_textblob(e.blob(), spec), added);
  // The first add took id 1 and the two matching adds took none, so the current id is 2.
  EXPECT_EQ(textblob_get_current_id(e.blob()), 2);
  // The lookups below still expect the blob's record after this delete, so that record must not
  // depend on the caller's one.
  fontspec_delete(e.ctx, spec);
  EXPECT_EQ(fontspec_find_by_font_family(e.blob(), "abcde"), added);
  EXPECT_EQ(fontspec_find_by_path(e.blob(), "/f/abcde.ttf", 0), added);
  // The index is part of a font's identity: the same path with index 1 finds nothing.
  EXPECT_EQ(fontspec_find_by_path(e.blob(), "/f/abcde.ttf", 1), nullptr);
  // "#0/x" lacks the second '#' that closes the index, so there is no path to return.
  EXPECT_EQ(fontspec_decode_extended_path("#0/x", 4, nullptr, nullptr), nullptr);
  EXPECT_EQ(fontspec_create(e.ctx, "/x", 1000, 0, 0, 400), nullptr) << "index outside the prefix";
  std::string longest(509, 'a');
  EXPECT_EQ(fontspec_create(e.ctx, longest.c_str(), 0, 0, 0, 400), nullptr) << "3 + 509 = 512";
  // The first removal succeeds; the second returns 2 because id 1 is already gone.
  EXPECT_EQ(fontspec_remove_from_textblob(e.blob(), 1), 0);
  EXPECT_EQ(fontspec_remove_from_textblob(e.blob(), 1), 2);
}

// Loads one font more than the table takes, then checks that both the newest font and a dropped
// one can be used by id.
TEST(FontSpec, FullTableIsResetBeforeTheNextLoad) {
  Engine e;
  // 21 font files (links to one font).
  std::string dir = ::testing::TempDir() + "/text_fonts";
  std::filesystem::create_directories(dir);
  std::vector<uint16_t> ids;
  for (int i = 0; i < 21; ++i) {
    std::string path = dir + "/f" + std::to_string(i) + ".ttf";
    // A link left by an earlier run must go first, since create_symlink throws when the path
    // exists.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(text_testing::kDejaVuSans, path);
    auto* spec =
        static_cast<fontspec*>(font_matcher_add_font_to_textblob(e.ctx, path.c_str(), 0, 0, 400));
    ASSERT_NE(spec, nullptr);
    ids.push_back(spec->font_id);
  }
  // The 21st load found the table full and reset it first.
  EXPECT_TRUE(e.host->Logged("font table is full. Resetting font table."));
  EXPECT_EQ(
      get_font_id(get_font(e.ctx, e.fonts(), ids[20], 24, kDefaultStyleLow, kDefaultStyleHigh, 0)),
      ids[20]);
  EXPECT_EQ(delete_font_by_font_id(e.fonts(), ids[0]), 2) << "dropped by the reset";
  // Font 0 is no longer in the manager, yet its id must still give a working font, so get_font has
  // to bring it back itself.
  gfxfont* again = get_font(e.ctx, e.fonts(), ids[0], 24, kDefaultStyleLow, kDefaultStyleHigh, 0);
  ASSERT_NE(again, nullptr);
  int h = 0, a = 0, d = 0;
  EXPECT_EQ(get_font_metrics(again, &h, &a, &d), 0);
  EXPECT_GT(a, 10);
  EXPECT_GT(d, 0);
  // Glyph 0 is .notdef, so an index above 0 shows that the font really covers 'A'.
  EXPECT_GT(get_glyph_index(again, 'A'), 0);
}

// Covers three limits: what a family list may contain, how much text a run holds in place, and how
// many families a fallback chain may name.
TEST(FontMatch, FamilyListsAndRuns) {
  // A 64-character name is too long for the iterator, which answers 75. The string is static, so
  // the pointer taken by the case table stays valid.
  static const std::string kLong(64, 'x');
  struct Case {
    const char* list;
    int rc;
    std::vector<std::string> names;
  } cases[] = {
      {"a, b ,c", 61, {"a", "b", "c"}}, {"  ", 61, {}}, {"Dejavu Sans", 22, {}}, {"a,", 22, {"a"}},
      {kLong.c_str(), 75, {}},
  };
  // Code 61 is the normal end of a list, reached at once for a blank one. "a, b ,c" gives three
  // names without their spaces, while a space inside a name or an empty name after a comma gives
  // 22.
  for (const Case& c : cases) {
    fontfamilyiterator it;
    std::vector<std::string> names;
    int rc = fontfamilyiterator_get_first(&it, c.list);
    for (; rc == 0; rc = fontfamilyiterator_get_next(&it)) names.push_back(it.name);
    EXPECT_EQ(rc, c.rc) << c.list;
    // Names are compared only for lists that do not end in 22.
    if (c.rc != 22) {
      EXPECT_EQ(names, c.names) << c.list;
    }
  }
  Engine e;
  textrun run;
  textrun_init(&run);
  // Six characters fit inside the run itself; the seventh, added below, moves the text to the
  // heap.
  ASSERT_EQ(textrun_set(&run, e.ctx, "abcdef", 6, kDefaultStyleLow, kDefaultStyleHigh, 0), 0);
  EXPECT_EQ(run.on_heap, 0);
  textrun_reset(&run, e.ctx);
  ASSERT_EQ(textrun_set(&run, e.ctx, "abcdefg", 7, kDefaultStyleLow, kDefaultStyleHigh, 0), 0);
  EXPECT_EQ(run.on_heap, 1);
  // Matching goes in text order: 'b' is refused while 'a' is the current character, and only the
  // accepted 'a' lowers the count from 7 to 6.
  EXPECT_EQ(textrun_match_current(&run, 'b', 3), 22);
  EXPECT_EQ(textrun_match_current(&run, 'a', 3), 0);
  EXPECT_EQ(textrun_get_unmatched_count(&run), 6);
  textrun_reset(&run, e.ctx);
  // Six families fail even when the first covers the text.
  ASSERT_NE(font_matcher_add_font_to_textblob(e.ctx, text_testing::kDejaVuSans, 0, -128, 0),
            nullptr);
  // Five names are the longest chain that is accepted.
  EXPECT_EQ(
      e.Shape("a", kDefaultStyleLow, "DejaVuSans,DejaVuSans,DejaVuSans,DejaVuSans,DejaVuSans").rc,
      0);
  EXPECT_EQ(e.Shape("a", kDefaultStyleLow,
                    "DejaVuSans,DejaVuSans,DejaVuSans,DejaVuSans,DejaVuSans,DejaVuSans")
                .rc,
            22);
  EXPECT_TRUE(e.host->Logged("too long font fallback chain"));
}

TEST(Shaping, DirectionsAndPaths) {
  Engine e;
  // Latin only: order kept, left to right.
  Engine::Shaped latin = e.Shape("Hello");
  ASSERT_EQ(latin.rc, 0);
  EXPECT_EQ(latin.text(), U"Hello");
  for (const textshape& s : latin.shapes) EXPECT_EQ(s.direction, kTextDirectionLr);

  // "12:30" goes through HarfBuzz (offsets 0); "1230" takes the digit path
  // (offsets are the glyphs' left bearings).
  Engine::Shaped time = e.Shape("12:30");
  Engine::Shaped digits = e.Shape("1230");
  // One shape comes back per character on both paths: five for "12:30", four for "1230".
  ASSERT_EQ(time.shapes.size(), 5u);
  ASSERT_EQ(digits.shapes.size(), 4u);
  for (const textshape& s : time.shapes) EXPECT_EQ(s.x_offset, 0.0f);
  bool bearing = false;
  for (const textshape& s : digits.shapes) {
    EXPECT_EQ(s.direction, kTextDirectionLr);
    // A single digit may have a bearing of zero, so one nonzero offset among the four is enough.
    bearing = bearing || s.x_offset != 0.0f;
  }
  EXPECT_TRUE(bearing);
  // Both paths must choose the same glyph for '1', or digits would change their look next to a
  // colon.
  EXPECT_EQ(digits.shapes[0].glyph_index, time.shapes[0].glyph_index);

  // Arabic then "12": right to left, stored from the right end, the digits
  // in their own order.
  Engine::Shaped arabic = e.Shape("عربي 12");
  ASSERT_EQ(arabic.rc, 0);
  for (const textshape& s : arabic.shapes) EXPECT_EQ(s.direction, kTextDirectionRl);
  std::u32string a = arabic.text();
  // The shape stored first is the rightmost one, which is the first letter of the Arabic word.
  EXPECT_EQ(a.front(), U'ع');
  EXPECT_NE(a.find(U"21"), std::u32string::npos) << "descending keys: '2' is stored before '1'";

  // Hebrew then "(1)": mirrored brackets, right to left.
  Engine::Shaped hebrew = e.Shape("שלום (1)");
  ASSERT_EQ(hebrew.rc, 0);
  for (const textshape& s : hebrew.shapes) EXPECT_EQ(s.direction, kTextDirectionRl);
  // Stored from the right end, "(1)" begins with its opening bracket, which is mirrored to ')';
  // the closing one becomes '(' and gives ")1(".
  EXPECT_EQ(hebrew.text(),
            U"ש"
            U"ל"
            U"ו"
            U"ם"
            U" "
            U")1(");
}

TEST(Shaping, ParagraphsAndRuns) {
  Engine e;
  // A leading line break leaves no shape, while the two breaks between 'a' and 'b' below both
  // stay.
  EXPECT_EQ(e.Shape("\nabc").text(), U"abc");
  EXPECT_EQ(e.Shape("a\n\nb").text(), U"a\n\nb");
  uint32_t codes[] = {'a', 'b', ' ', '1', '2'};
  // The iterator keeps its place in these variables between calls, so they start at zero and must
  // not be changed inside the loop.
  int start = 0, length = 0, position = 0;
  uint32_t script = 0;
  std::vector<int> lengths;
  void* shaper = glueGetShaperContext(e.ctx);
  while (harfbuzz_iterate_text(shaper, codes, 5, &start, &length, &script, &position) == 0)
    lengths.push_back(length);
  // The five codes split into "ab", the space and "12".
  EXPECT_EQ(lengths, (std::vector<int>{2, 1, 2}));
  // Calling again after the end keeps returning 75 instead of starting over.
  EXPECT_EQ(harfbuzz_iterate_text(shaper, codes, 5, &start, &length, &script, &position), 75);
  // Four letters and the terminator. The tag holds one letter per byte, highest first: 0x41 'A',
  // 0x72 'r', 0x61 'a', 0x62 'b'.
  char tag[5];
  script_to_string(tag, 0x41726162u);
  EXPECT_STREQ(tag, "Arab");
  // Ligatures off and tabular figures reach HarfBuzz through the style.
  Engine::Shaped fi = e.Shape("ffi");
  Engine::Shaped no_liga = e.Shape("ffi", uint32_t{kDefaultStyleLow} | kTextStyleNoLigatures);
  EXPECT_EQ(no_liga.shapes.size(), 3u);
  // Only an upper bound, because the font decides whether "ffi" has a ligature.
  EXPECT_LE(fi.shapes.size(), 3u);
}

TEST(Shaping, GrownTextDoesNotFitItsItem) {
  Engine e;
  Engine::Shaped small = e.Shape("ab");
  shapedtext* record = nullptr;
  ASSERT_EQ(shapedtext_add_shapes(e.ctx, &record, small.shapes.data(), 2), 0);
  ASSERT_EQ(shapedtext_add_to_textblob(e.blob(), record, 7, 0, 0), 0);
  // Appending to the same record doubles it to four shapes, more than the item stored under key 7
  // was made for.
  ASSERT_EQ(shapedtext_add_shapes(e.ctx, &record, small.shapes.data(), 2), 0);
  EXPECT_EQ(shapedtext_add_to_textblob(e.blob(), record, 7, 0, 0), 95);
  EXPECT_TRUE(e.host->Logged("Item needs to be replaced. Not supported yet"));
  // The failed add leaves the record with the caller, who still has to delete it.
  shapedtext_delete(e.ctx, record);
  EXPECT_EQ(shapedtext_remove_from_textblob(e.blob(), 7, 0), 0);
  EXPECT_EQ(shapedtext_get_from_textblob(e.blob(), 7, 0), nullptr);
}

TEST(Shaping, GlyphsAreCollectedPerFontFile) {
  Engine e;
  ASSERT_EQ(e.Shape("Hi").rc, 0);
  void* collector = glueGetGlyphCollect(e.ctx);
  // Must come before glyph_collect_next_path, which continues from the position set here.
  glyph_collect_init_file_iteration(collector);
  const char* path = glyph_collect_next_path(collector);
  ASSERT_NE(path, nullptr);
  EXPECT_NE(std::string(path).find("DejaVuSans"), std::string::npos) << path;
  int count = 0;
  uint32_t* glyphs = glyph_collect_get_glyphs(collector, e.ctx, path, &count, 1);
  EXPECT_EQ(count, 3) << "H, i and .notdef";
  // The glyph array belongs to the caller and is released through the same context.
  glueFreeMemory(e.ctx, glyphs);
  EXPECT_TRUE(glyph_collect_is_changed(collector, path));
}

TEST(Shaping, TwoEnginesShapeAtOnce) {
  // The second engine waits for HarfBuzz instead of failing to draw. The
  // engines are made (and their fonts loaded) on this thread: the font
  // managers share one FreeType library.
  Engine first(false), second(false);
  // Shaping once on this thread makes each engine load its fonts before the threads start.
  ASSERT_EQ(first.Shape("Hello عربي 12:30").rc, 0);
  ASSERT_EQ(second.Shape("Hello عربي 12:30").rc, 0);
  // Both threads add to this counter, so it has to be atomic.
  std::atomic<int> failures{0};
  auto work = [&failures](Engine* e) {
    for (int i = 0; i < 30; ++i) {
      if (e->Shape("Hello عربي 12:30").rc != 0) ++failures;
    }
    if (glueGetDrawError(e->ctx) != 0) ++failures;
  };
  std::thread a(work, &first), b(work, &second);
  // Joining before the count is read also keeps both engines alive until their threads are done.
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
