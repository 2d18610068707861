// Glyphs per second from the embedded renderer's glyph cache against
// FreeType loading and rasterising each glyph, in the same run:
// "ratio_raster_to_cache" is FreeType's time over the cache's.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <vector>

#include "lumet/font.h"
#include "lumet/glyph_cache.h"
#include "vek_bench/drives.h"

// Both paths walk the same eleven glyph IDs at size 32 from one shared setup and add up the widths
// they obtain, a sum that gives the compiler a result it can't drop. Two benchmarks time each path
// alone, one round per iteration, and a third times them back to back for the ratio. Going through
// the setup also ensures that the global glyph cache is constructed before its first lookup.
VEK_BENCH_DRIVES("glyphs from the embedded renderer's glyph cache", "FreeType loading and rasterising each glyph");

namespace {

std::vector<uint8_t> ReadFont() {
  std::vector<uint8_t> bytes;
  FILE* f = fopen("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb");
  if (f == nullptr) return bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

// The digits and the colon of a watch face: what the cache holds at once.
constexpr char kText[] = "0123456789:";

struct Setup {
  // Members initialise in declaration order and each needs the one before: the typeface is made
  // from the bytes, and the font is given the typeface's address. Reordering them would use a
  // member before it is built.
  std::vector<uint8_t> bytes = ReadFont();
  lumet::SkTypeface typeface = lumet::SkTypeface::MakeFromTTF(bytes.data(), bytes.size(), 0);
  lumet::SkFont font{&typeface, 32};
  lumet::SkGlyphID glyphs[sizeof kText - 1];
  lumet::SkPaint paint;
  Setup() {
    paint.flags = 1;
    font.textToGlyphs(kText, sizeof kText - 1, lumet::SkTextEncoding::kUTF8, glyphs, sizeof kText - 1);
    lumet::ConstructGlobalGlyphCache();
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

int64_t FromCache(int rounds) {
  Setup& s = TheSetup();
  int64_t ink = 0;
  for (int r = 0; r < rounds; ++r) {
    for (lumet::SkGlyphID g : s.glyphs) {
      lumet::SkGlyphInfo info;
      if (lumet::GlyphCacheProvider::get().getGlyphInfo(s.font, s.paint, g, false, &info)) ink += info.width;
    }
  }
  return ink;
}

int64_t Rasterised(int rounds) {
  Setup& s = TheSetup();
  // Activation happens once per call, so its cost is spread over 11 glyphs with one round and over
  // 220 with the ratio benchmark's 20 rounds.
  FT_Face face = lumet::FreeTypeState::Instance().activateFont(s.font);
  int64_t ink = 0;
  for (int r = 0; r < rounds; ++r) {
    for (lumet::SkGlyphID g : s.glyphs) {
      // Zero means success in FreeType, and the && keeps a glyph that failed to load from being
      // rendered.
      if (FT_Load_Glyph(face, g, FT_LOAD_DEFAULT) == 0 && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0)
        ink += face->glyph->bitmap.width;
    }
  }
  return ink;
}

void BM_GlyphsFromCache(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(FromCache(1));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sizeof kText - 1));
}
BENCHMARK(BM_GlyphsFromCache);

void BM_GlyphsRasterisedByFreeType(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Rasterised(1));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sizeof kText - 1));
}
BENCHMARK(BM_GlyphsRasterisedByFreeType);

// Both in alternation; the counter is the ratio of their times.
void BM_RatioRasterToCache(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Clock::duration cache{}, raster{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    // Twenty rounds make 220 lookups between two clock reads, which keeps the cost of reading the
    // clock small beside the work.
    benchmark::DoNotOptimize(FromCache(20));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(Rasterised(20));
    auto t2 = Clock::now();
    cache += t1 - t0;
    raster += t2 - t1;
  }
  state.counters["ratio_raster_to_cache"] =
      cache.count() > 0 ? static_cast<double>(raster.count()) / static_cast<double>(cache.count()) : 0;
}
BENCHMARK(BM_RatioRasterToCache)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
