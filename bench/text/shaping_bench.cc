// Shaping 200 mixed-script characters (Latin, Arabic, Hebrew, digits)
// through the text engine, against hb_shape alone on the same text with
// HarfBuzz's own font functions. "ratio_to_hb_shape" is the engine's time
// over HarfBuzz's, measured in the same run.
#include <android/log_capture.h>
#include <benchmark/benchmark.h>
#include <hb-ot.h>
#include <hb.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "gl/gfx.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "text/font_matcher.h"
#include "text/glyph_collect.h"
#include "text/shapedtext.h"
#include "text/text.h"
#include "vek_bench/drives.h"

// Compares the text engine with bare HarfBuzz on identical code points. Engine runs MixedText
// through the font matcher once and keeps the resulting codes and font ids; Reference copies those
// codes, so it can only be built after an Engine. Matching and setup stay outside the timed loops,
// which call the two ShapeOnce methods. The third benchmark runs both in each iteration to get the
// ratio.
VEK_BENCH_DRIVES("200 mixed-script characters shaped through the text engine",
                 "hb_shape alone on the same text with HarfBuzz's own font functions");

namespace {

// Must be readable: for a missing file HarfBuzz hands back an empty blob, not null, and the
// reference would go on to time an empty face.
constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string MixedText() {
  const std::string pieces[] = {"Hello ", "عربي ", "שלום ", "12:30 ", "world ", "مرحبا ", "(1) "};
  std::string text;
  int count = 0;
  for (int i = 0; count < 200; ++i) {
    const std::string& p = pieces[i % 7];
    text += p;
    count = 0;
    // Counts code points by skipping UTF-8 continuation bytes, which have the form 10xxxxxx. One
    // round of the seven pieces is 38 code points, so the loop stops at 5 * 38 + 6 + 5 = 201.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  }
  // Trim to exactly 200 code points.
  std::string out;
  count = 0;
  for (size_t i = 0; i < text.size() && count <= 200; ++i) {
    // Breaks at the first byte of code point 201, so the 200th keeps all its bytes and no
    // character is cut in half.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++count > 200) break;
    out += text[i];
  }
  return out;
}

struct Engine {
  gluecontext* ctx;
  std::vector<uint32_t> codes;
  std::vector<uint16_t> ids;
  Engine() : ctx(glueCreate(nullptr)) {
    glueSetDefaultGraphicsEngine(ctx, 2);
    glueSetGraphicsEngine(ctx, 2);
    glueSetFontManager(ctx, glueCreateFonts(ctx, nullptr, nullptr));
    glueSetShaperContext(ctx, create_text_shaper(ctx));
    glueSetTextBlob(ctx, textblob_create(ctx, 0));
    glueSetGlyphCollect(ctx, glyph_collect_new());
    std::string text = MixedText();
    font_matcher_match_string(
        ctx, nullptr, kDefaultStyleLow, kDefaultStyleHigh, text.c_str(),
        static_cast<int>(text.size()),
        [](gluecontext*, textrun* run, void* user) {
          auto* e = static_cast<Engine*>(user);
          // Copies the run so that later shaping does not rely on the matcher's arrays. assign
          // replaces the contents, so what remains is the run of the last call.
          e->codes.assign(run->codes, run->codes + run->length);
          e->ids.assign(run->ids, run->ids + run->length);
          return 0;
        },
        this);
  }
  ~Engine() {
    glyph_collect_delete(glueGetGlyphCollect(ctx));
    textblob_delete(ctx, glueGetTextBlob(ctx));
    delete_text_shaper(glueGetShaperContext(ctx));
    gfxDeleteFonts(glueGetFontManager(ctx));
    // The slots are emptied before glueDelete so that the context no longer points at the objects
    // just deleted.
    glueSetGlyphCollect(ctx, nullptr);
    glueSetTextBlob(ctx, nullptr);
    glueSetShaperContext(ctx, nullptr);
    glueSetFontManager(ctx, nullptr);
    glueDelete(ctx);
  }
  void ShapeOnce() {
    // Without a fresh copy, the second call would start from brackets already mirrored by the
    // first. The copying, and the deletion of the record below, count towards the engine's time.
    std::vector<uint32_t> work = codes;  // shaping mirrors in place
    std::vector<uint16_t> fonts = ids;
    textrun run;
    textrun_init(&run);
    run.codes = work.data();
    run.ids = fonts.data();
    run.length = static_cast<int>(work.size());
    shapedtext* record = nullptr;
    shapedtext_create_and_shape_text(ctx, &record, &run, 1, nullptr, 24, kDefaultStyleLow,
                                     kDefaultStyleHigh);
    benchmark::DoNotOptimize(record);
    shapedtext_delete(ctx, record);
  }
};

struct Reference {
  hb_font_t* font;
  hb_buffer_t* buffer;
  std::vector<uint32_t> codes;
  explicit Reference(const std::vector<uint32_t>& text) : codes(text) {
    hb_blob_t* blob = hb_blob_create_from_file(kFont);
    hb_face_t* face = hb_face_create(blob, 0);
    font = hb_font_create(face);
    // Makes one em 24 * 256 = 6144 units, so positions come out in 1/256 of a pixel at size 24.
    hb_font_set_scale(font, 24 * 256, 24 * 256);
    // Drops only this reference; the font holds the face and the face holds the blob.
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    buffer = hb_buffer_create();
  }
  ~Reference() {
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
  }
  void ShapeOnce() {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, codes.data(), static_cast<int>(codes.size()), 0, -1);
    // Needed on each pass because clearing the buffer also resets its script and direction. The
    // guess takes the first character with a script of its own, the H of "Hello", so the whole
    // mixed text is shaped as one left-to-right Latin segment.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
  }
};

void BM_EngineShaping(benchmark::State& state) {
  // Declared before the engine, so it also covers log lines from the engine's setup and teardown.
  vek::android_log::ScopedCapture mute(true);
  Engine engine;
  for (auto _ : state) engine.ShapeOnce();
}
BENCHMARK(BM_EngineShaping)->Unit(benchmark::kMicrosecond);

void BM_HbShape(benchmark::State& state) {
  vek::android_log::ScopedCapture mute(true);
  Engine engine;
  Reference reference(engine.codes);
  for (auto _ : state) reference.ShapeOnce();
}
BENCHMARK(BM_HbShape)->Unit(benchmark::kMicrosecond);

// Both in alternation; the counter is the ratio of their times.
void BM_RatioToHbShape(benchmark::State& state) {
  vek::android_log::ScopedCapture mute(true);
  Engine engine;
  Reference reference(engine.codes);
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    // Taking turns within an iteration lets a change in machine speed affect both sums alike. The
    // benchmark's own reported time covers the two together.
    auto t0 = Clock::now();
    engine.ShapeOnce();
    auto t1 = Clock::now();
    reference.ShapeOnce();
    auto t2 = Clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  state.counters["ratio_to_hb_shape"] =
      theirs.count() > 0 ? static_cast<double>(ours.count()) / static_cast<double>(theirs.count())
                         : 0.0;
  state.counters["characters"] = static_cast<double>(engine.codes.size());
}
BENCHMARK(BM_RatioToHbShape)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
