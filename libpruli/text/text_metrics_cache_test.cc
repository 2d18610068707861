// The firmware build's text-metrics cache: what it stores, what it refuses,
// the order it replaces in, and the measuring functions answering from it.
#include "text/text_metrics_cache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "gl/gfx.h"
#include "glue/glue.h"
#include "svgml/svgml.h"
#include "svgml/svgml_test_util.h"
#include "testing/fake_host.h"
#include "text/font_matcher.h"
#include "text/svgml_text_metrics.h"
#include "text/text_pieces_testing.h"

namespace {

namespace fs = std::filesystem;

// Checks the cache at two levels: directly, with specifications built by this helper, and through
// the measuring function of a started engine. The helper leaves everything but text, font name and
// size at fixed values, so two specifications differ only in what a test varies. The direct tests
// own their cache and free it themselves, while the engine test hands its cache to the context.
// Stored values are told from fresh ones by planting a width that no layout would give.
textlayoutspec Spec(const char* text, const char* families, float size) {
  textlayoutspec spec;
  set_text_layout_specification(&spec, text, kSpecUnsetInt, families, size, NAN, NAN,
                                kSpecUnsetShort, kDefaultStyleLow, kDefaultStyleHigh, 0, 87,
                                kSpecUnsetInt, kSpecUnsetInt, kSpecUnsetShort, kSpecUnsetShort, 1,
                                0);
  return spec;
}

// Gives each test an empty cache that is not installed in the context.
class TextMetricsCacheTest : public svgml_testing::ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    cache = create_text_metrics_cache(ctx);
    ASSERT_NE(cache, nullptr);
  }
  void TearDown() override {
    // Clears the context's slot if a test put this cache there, so the context is not left
    // pointing at freed memory.
    if (glueGetTextMetricsCache(ctx) == cache) glueSetTextMetricsCache(ctx, nullptr);
    delete_text_metrics_cache(cache);
    ParserFixture::TearDown();
  }
  text_metrics_cache* cache = nullptr;
  // Height, width and advance differ, so a mixed-up index would show.
  const float metrics[3] = {12, 30, 31};
};

TEST_F(TextMetricsCacheTest, AnEqualSpecificationFindsItsMetricsAndAnotherSizeDoesNot) {
  textlayoutspec spec = Spec("10:42", "Sans", 20);
  EXPECT_EQ(find_cached_metrics(cache, &spec), nullptr);
  ASSERT_EQ(text_metrics_cache_add_entry(cache, &spec, metrics), 0);
  // The entry keeps its own copies of the font name and the text.
  std::string text = "10:42", family = "Sans";
  // Built from other string objects, so the match has to come from comparing characters, not
  // addresses.
  textlayoutspec again = Spec(text.c_str(), family.c_str(), 20);
  const float* found = find_cached_metrics(cache, &again);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found[1], 30);
  // Size 21 is far outside the float tolerance around 20, so it misses and takes a second entry.
  textlayoutspec bigger = Spec("10:42", "Sans", 21);
  EXPECT_EQ(find_cached_metrics(cache, &bigger), nullptr);
  EXPECT_EQ(text_metrics_cache_add_entry(cache, &bigger, metrics), 0);
  EXPECT_EQ(cache->count, 2);
}

TEST_F(TextMetricsCacheTest, LongTextsAreRefusedAndLongFontNamesSkipped) {
  // One character over the limit of 63; the next case uses exactly 63, which with its terminator
  // fills the entry's 64-byte buffer.
  const std::string long_text(64, 'x');
  textlayoutspec spec = Spec(long_text.c_str(), "Sans", 20);
  EXPECT_EQ(text_metrics_cache_add_entry(cache, &spec, metrics), 22);
  const std::string longest(63, 'x');
  spec = Spec(longest.c_str(), "Sans", 20);
  EXPECT_EQ(text_metrics_cache_add_entry(cache, &spec, metrics), 0);
  // Eleven characters, one too many: adding reports success, yet the lookup that follows finds
  // nothing.
  spec = Spec("abc", "Elevenchars", 20);
  EXPECT_EQ(text_metrics_cache_add_entry(cache, &spec, metrics), 0);
  EXPECT_EQ(find_cached_metrics(cache, &spec), nullptr);
  spec = Spec("abc", "", 20);
  EXPECT_EQ(text_metrics_cache_add_entry(cache, &spec, metrics), 22);
  EXPECT_EQ(text_metrics_cache_add_entry(nullptr, &spec, metrics), 22);
  // Only the 63-character text was stored; refused and skipped calls must not use up a slot.
  EXPECT_EQ(cache->count, 1);
}

// Texts t0 to t39 fill the 40 slots, then t40 replaces t0 and t41 replaces t1. That leaves next at
// 2, with t2 the oldest survivor.
TEST_F(TextMetricsCacheTest, AFullCacheReplacesItsOldestEntriesFirst) {
  std::string texts[42];
  for (int i = 0; i < 42; ++i) {
    texts[i] = "t" + std::to_string(i);
    textlayoutspec spec = Spec(texts[i].c_str(), "Sans", 20);
    ASSERT_EQ(text_metrics_cache_add_entry(cache, &spec, metrics), 0);
  }
  EXPECT_EQ(cache->count, 40);
  EXPECT_EQ(cache->next, 2);
  EXPECT_STREQ(cache->entries[0].text, "t40");
  EXPECT_STREQ(cache->entries[1].text, "t41");
  textlayoutspec first = Spec("t0", "Sans", 20), third = Spec("t2", "Sans", 20);
  EXPECT_EQ(find_cached_metrics(cache, &first), nullptr);
  EXPECT_NE(find_cached_metrics(cache, &third), nullptr);
}

// A started engine whose family "Sans" is DejaVu Sans in a fonts folder of
// the test's own.
class MeasuringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setlocale(LC_ALL, "C.UTF-8");
    // The process id keeps test processes running at the same time out of each other's folders.
    dir = fs::temp_directory_path() / ("pruli_text_metrics_cache_" + std::to_string(getpid()));
    fs::create_directories(dir / "Resources" / "fonts");
    // Creating a symlink fails if the name exists, so a link left by an earlier run is removed
    // first.
    fs::remove(dir / "Resources" / "fonts" / "Sans.ttf");
    fs::create_symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                       dir / "Resources" / "fonts" / "Sans.ttf");
    old_cwd = fs::current_path();
    // The view file is written and opened by a relative name, so the working directory must change
    // before the engine starts.
    fs::current_path(dir);
    ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(glue_main_init(ctx, 0, nullptr), 0);
    // The lock is held through the whole test and released first thing in TearDown, before the
    // engine is closed.
    ASSERT_EQ(glueLockMultithreadingMutex(ctx), 0);
    std::ofstream("face.svgml", std::ios::binary)
        << "<svg><text id='t' font-family='Sans'>abc</text></svg>";
    view = create_svgml(ctx, "face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(read_svgml(view, 0), 0);
  }
  void TearDown() override {
    glueUnlockMultithreadingMutex(ctx);
    // The engine's exit releases the cache with the other sub-contexts.
    EXPECT_EQ(glueCloseEvent(ctx, host.monotonic_ms), 0);
    EXPECT_EQ(glueDelete(ctx), 0);
    // Checked after the context is deleted, when every allocation made through the host should
    // have been returned; a leaked cache would be counted here.
    EXPECT_EQ(host.Outstanding(), 0u);
    // The old working directory is restored before the folder is removed, since the process would
    // otherwise still be inside it.
    fs::current_path(old_cwd);
    fs::remove_all(dir);
  }
  fs::path dir, old_cwd;
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  svgml* view = nullptr;
};

TEST_F(MeasuringTest, ATextMeasuredTwiceIsLaidOutOnce) {
  // The application processor's build keeps no cache; the firmware build
  // makes one at start.
  ASSERT_EQ(glueGetTextMetricsCache(ctx), nullptr);
  text_metrics_cache* cache = create_text_metrics_cache(ctx);
  // From here the context holds the cache, and the test must not delete it as well.
  ASSERT_EQ(glueSetTextMetricsCache(ctx, cache), 0);
  float height = 0, width = 0, advance = 0;
  ASSERT_EQ(calculate_text_metrics_with_font(view, "abc", 3, "Sans", 12, kDefaultStyleLow,
                                             kDefaultStyleHigh, &height, &width, &advance),
            0);
  // A zero width would let the comparisons below pass without any real measurement.
  ASSERT_GT(width, 0.0f);
  ASSERT_EQ(cache->count, 1);
  // Entries keep height first and width second, whereas the advance comes third.
  EXPECT_EQ(cache->entries[0].metrics[0], height);
  EXPECT_EQ(cache->entries[0].metrics[1], width);
  // The second measurement is the stored one: a changed entry shows it.
  cache->entries[0].metrics[1] = 999;
  float again = 0;
  ASSERT_EQ(calculate_text_metrics_with_font(view, "abc", 3, "Sans", 12, kDefaultStyleLow,
                                             kDefaultStyleHigh, nullptr, &again, nullptr),
            0);
  // Only the altered entry can supply 999, and the unchanged count shows that a hit adds nothing.
  EXPECT_EQ(again, 999);
  EXPECT_EQ(cache->count, 1);
  // Another size is measured anew and stored beside it.
  ASSERT_EQ(calculate_text_metrics_with_font(view, "abc", 3, "Sans", 13, kDefaultStyleLow,
                                             kDefaultStyleHigh, nullptr, &again, nullptr),
            0);
  // A width below 999 shows that size 13 did not pick up the altered entry for size 12.
  EXPECT_LT(again, 999);
  EXPECT_EQ(cache->count, 2);
}

}  // namespace
