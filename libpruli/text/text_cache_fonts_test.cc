// The text engine's fonts in the asset cache of a started engine: a view's
// blob fonts are opened in the cache and checked, a font reset or a
// restart deletes the loaded fonts, and a font file's reset removes its
// glyph-map paths. The family "Sans" is the fonts folder's Sans.ttf
// (DejaVu Sans) in a folder of the test's own.
#include "text/text_cache_fonts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <string>

#include "cache/cache.h"
#include "event/event_context.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "testing/fake_host.h"
#include "text/font_matcher.h"
#include "text/fontspec.h"
#include "text/glyph_collect.h"
#include "text/svgml_text_metrics.h"
#include "text/text_blob.h"
#include "view/view_assets.h"

namespace {

namespace fs = std::filesystem;

class EngineFontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setlocale(LC_ALL, "C.UTF-8");
    dir = fs::temp_directory_path() / ("pruli_text_cache_fonts_" + std::to_string(getpid()));
    fs::create_directories(dir / "Resources" / "fonts");
    fs::remove(dir / "Resources" / "fonts" / "Sans.ttf");
    fs::create_symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                       dir / "Resources" / "fonts" / "Sans.ttf");
    old_cwd = fs::current_path();
    fs::current_path(dir);
    ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(glue_main_init(ctx, 0, nullptr), 0);
    ASSERT_EQ(glueLockMultithreadingMutex(ctx), 0);
    cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
    ASSERT_NE(cache, nullptr);
    std::ofstream("face.svgml", std::ios::binary)
        << "<svg><text id='t' font-family='Sans' font-size='20'>abc</text></svg>";
    view = create_svgml(ctx, "face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(read_svgml(view, 0), 0);
    // Measuring puts the font in the blob and loads it.
    float height = 0, width = 0;
    ASSERT_EQ(calculate_text_metrics_with_font(view, "abc", 3, "Sans", 12, kDefaultStyleLow,
                                               kDefaultStyleHigh, &height, &width, nullptr),
              0);
    textblobiterator it;
    textblob_init_iterator(&it, kTextBlobItemFontSpec);
    spec = static_cast<fontspec*>(
        textblob_get_next_item_data(static_cast<textblob*>(glueGetTextBlob(ctx)), &it));
    ASSERT_NE(spec, nullptr) << "the measured font is in the blob";
    ASSERT_NE(fontspec_get_path(spec), nullptr);
    path = fontspec_get_path(spec);
    ASSERT_TRUE(Loaded()) << "the measured font is loaded";
  }
  void TearDown() override {
    glueUnlockMultithreadingMutex(ctx);
    EXPECT_EQ(glueCloseEvent(ctx, host.monotonic_ms), 0);
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
    fs::current_path(old_cwd);
    fs::remove_all(dir);
  }
  // Whether the font table holds a font with a glyph for 'a'.
  bool Loaded() {
    int glyph = 0;
    return find_open_font_with_unicode(static_cast<gfxfontmanager*>(glueGetFontManager(ctx)), 'a',
                                       &glyph) != nullptr;
  }
  bool Mapped(const char* mapped) {
    uint32_t id = 0;
    return glyph_map_get_glyph_id(glueGetGlyphMap(ctx), mapped, 36, &id) == 0;
  }

  fs::path dir, old_cwd;
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  cachecontext* cache = nullptr;
  svgml* view = nullptr;
  fontspec* spec = nullptr;
  std::string path;
};

TEST_F(EngineFontsTest, AViewsBlobFontsAreOpenedInTheCacheAndChecked) {
  const cache_text_fonts* fonts = get_cache_text_fonts(cache);
  ASSERT_NE(fonts, nullptr) << "start-up installs the text engine's fonts";
  // The table answers with the blob's font: plain or extended, with its
  // watermark; past the last font 2.
  fontspec_set_watermark(spec, 7);
  char out[kFontSpecPathLimit];
  uint16_t watermark = 0;
  ASSERT_EQ(fonts->get_font(fonts->user, 0, 0, out, sizeof(out), &watermark), 0);
  EXPECT_EQ(out, path);
  EXPECT_EQ(watermark, 7);
  ASSERT_EQ(fonts->get_font(fonts->user, 0, 1, out, sizeof(out), &watermark), 0);
  EXPECT_EQ(out, "#0#" + path);
  EXPECT_EQ(fonts->get_font(fonts->user, 1, 0, out, sizeof(out), &watermark), 2);

  // The app processor loads fonts by path: the file is not cached yet.
  EXPECT_EQ(is_any_font_file_missing(view), 1);
  ASSERT_EQ(open_svgml_font_and_image_files(view), 0);
  cachefile* file = find_cache_file(cache, path.c_str());
  ASSERT_NE(file, nullptr) << path;
  EXPECT_EQ(get_cache_format(file), static_cast<uint32_t>(kCacheTypeFont));
  EXPECT_EQ(get_cache_open(file), 0) << "opened and closed again";
  EXPECT_EQ(is_any_font_file_missing(view), 0);
  EXPECT_FALSE(Loaded()) << "opening the assets deletes the engine's fonts first";
}

TEST_F(EngineFontsTest, FontResetsAndRestartsDeleteTheEnginesFonts) {
  ASSERT_EQ(open_svgml_font_and_image_files(view), 0);
  const struct {
    const char* what;
    int (*reset)(gluecontext* ctx, int64_t now, const char* path);
  } cases[] = {
      {"a font file's reset", [](gluecontext* c, int64_t,
                                 const char* p) { return cache_file_reset(c, kCacheFileKeep, p); }},
      {"a restart",
       [](gluecontext* c, int64_t now, const char*) { return signal_event_callback(c, now, 1); }},
  };
  for (const auto& c : cases) {
    float height = 0, width = 0;
    ASSERT_EQ(calculate_text_metrics_with_font(view, "abc", 3, "Sans", 12, kDefaultStyleLow,
                                               kDefaultStyleHigh, &height, &width, nullptr),
              0)
        << c.what;
    ASSERT_TRUE(Loaded()) << c.what;
    EXPECT_EQ(c.reset(ctx, host.monotonic_ms, path.c_str()), 0) << c.what;
    EXPECT_FALSE(Loaded()) << c.what;
  }
}

TEST_F(EngineFontsTest, AFontFilesResetRemovesItsGlyphMapPaths) {
  ASSERT_EQ(open_svgml_font_and_image_files(view), 0);
  ASSERT_NE(glueGetGlyphMap(ctx), nullptr);
  // The subsets of the blob's font (by extended path, and under the file's
  // own path) and of a font the reset does not name.
  const std::string extended = fontspec_get_extended_path(spec);
  const std::string other = "#0#/fonts/Other.ttf";
  const uint32_t old_id = 36, new_id = 3;
  for (const std::string& mapped : {extended, path, other})
    ASSERT_EQ(
        glyph_map_replace_glyphs(ctx, glueGetGlyphMap(ctx), mapped.c_str(), &old_id, &new_id, 1),
        0);
  ASSERT_EQ(cache_file_reset(ctx, kCacheFileKeep, path.c_str()), 0);
  EXPECT_FALSE(Mapped(extended.c_str()));
  EXPECT_FALSE(Mapped(path.c_str()));
  EXPECT_TRUE(Mapped(other.c_str()));
  EXPECT_EQ(find_cache_file(cache, path.c_str()), nullptr) << "loaded again at its next use";
  EXPECT_EQ(is_any_font_file_missing(view), 1);
}

}  // namespace
