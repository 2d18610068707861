// Glyph runs: one positioned text blob of 64 glyphs drawn through the Skia
// stand-in, against cairo showing the same glyphs of the same face at the
// same positions on a surface of the same size. Prints the ratio.
#include <benchmark/benchmark.h>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include "vek_bench/time_reporter.h"
#include FT_FREETYPE_H

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "include/core/SkCanvas.h"
#include "include/core/SkFont.h"
#include "include/core/SkFontMgr.h"
#include "include/core/SkSurface.h"
#include "include/core/SkTextBlob.h"
#include "include/ports/SkFontMgr_empty.h"
#include "vek_bench/drives.h"

// Times the same 64 glyphs drawn by Skia and by cairo and prints one time relative to the other.
// MakeRun fixes ids and positions for both benchmarks, and fonts and surfaces are set up ahead of
// the timed loops. RunTimed hands main the times by benchmark name.
VEK_BENCH_DRIVES("one positioned 64-glyph text blob drawn through the Skia stand-in",
                 "cairo showing the same glyphs of the same face at the same positions");

namespace {

constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kSize = 400;
constexpr int kGlyphs = 64;
constexpr float kTextSize = 24;

struct Run {
  std::vector<SkGlyphID> glyphs;
  std::vector<SkPoint> positions;
};

Run MakeRun(const SkFont& font) {
  Run run;
  const char text[] = "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJK";
  for (int i = 0; i < kGlyphs; ++i) {
    // The text has 66 characters and sizeof also counts the terminating NUL, hence the minus one.
    // At 64 glyphs the index never wraps; the modulo matters only once kGlyphs exceeds 66.
    run.glyphs.push_back(font.unicharToGlyph(text[i % (sizeof text - 1)]));
    // Rows of 16: glyph 17 lands at x = 10 + 1 * 23 = 33, y = 60 + 1 * 80 = 140. The last one sits
    // at (355, 300), inside the surface.
    run.positions.push_back(SkPoint::Make(10.0f + (i % 16) * 23.0f, 60.0f + (i / 16) * 80.0f));
  }
  return run;
}

void BM_GlyphRunSkia(benchmark::State& state) {
  sk_sp<SkTypeface> face = SkFontMgr_New_Custom_Empty()->makeFromFile(kFont);
  if (!face) return state.SkipWithError("no font");
  SkFont font(face, kTextSize);
  Run run = MakeRun(font);
  // On a little-endian host this is the byte layout of cairo's ARGB32, also premultiplied, so both
  // sides blend into the same format.
  sk_sp<SkSurface> surface = SkSurfaces::Raster(
      SkImageInfo::Make(kSize, kSize, kBGRA_8888_SkColorType, kPremul_SkAlphaType));
  SkPaint paint;
  paint.setAntiAlias(true);
  paint.setColor(SK_ColorBLACK);
  for (auto _ : state) {
    SkTextBlobBuilder builder;
    // Building the blob inside the loop makes its allocation and the copying of ids and points
    // part of Skia's time. The buffer points into the builder's storage, so it must be filled
    // before make().
    const auto& buffer = builder.allocRunPos(font, kGlyphs);
    for (int i = 0; i < kGlyphs; ++i) {
      buffer.glyphs[i] = run.glyphs[i];
      buffer.points()[i] = run.positions[i];
    }
    sk_sp<SkTextBlob> blob = builder.make();
    surface->getCanvas()->drawTextBlob(blob, 0, 0, paint);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GlyphRunSkia)->Unit(benchmark::kMicrosecond);

void BM_GlyphRunCairo(benchmark::State& state) {
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFont, 0, &face) != 0) {
    return state.SkipWithError("no font");
  }
  sk_sp<SkTypeface> typeface = SkFontMgr_New_Custom_Empty()->makeFromFile(kFont);
  // Glyph ids looked up through Skia also hold for the FreeType face, because both open the same
  // font file.
  Run run = MakeRun(SkFont(typeface, kTextSize));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
  std::vector<cairo_glyph_t> glyphs(kGlyphs);
  for (int i = 0; i < kGlyphs; ++i)
    glyphs[i] = {run.glyphs[i], run.positions[i].fX, run.positions[i].fY};
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, cairoFace);
    cairo_set_font_size(cr, kTextSize);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_show_glyphs(cr, glyphs.data(), kGlyphs);
    cairo_destroy(cr);
    benchmark::ClobberMemory();
  }
  cairo_font_face_destroy(cairoFace);
  cairo_surface_destroy(surface);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_GlyphRunCairo)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> ns;
  if (!vek::bench::RunTimed(&argc, argv, &ns)) return 1;
  auto skia = ns.find("BM_GlyphRunSkia");
  auto cairo = ns.find("BM_GlyphRunCairo");
  // A benchmark filter can leave an entry out, and then nothing is printed. Times are in
  // nanoseconds: 50000 against 25000 gives 2.00.
  if (skia != ns.end() && cairo != ns.end() && cairo->second > 0) {
    std::printf(
        "\nglyph run of %d glyphs: %.1f us through the engine's Skia, %.1f us with cairo: %.2f x "
        "cairo\n",
        kGlyphs, skia->second / 1e3, cairo->second / 1e3, skia->second / cairo->second);
  }
  return 0;
}
