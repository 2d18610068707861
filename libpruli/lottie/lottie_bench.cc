// The cost of Lottie animations: reading a document into its binary form,
// and drawing a frame of it (the renderer alone over a canvas that only
// walks the paths, and through the wrapped canvas onto a 400x400 raster of
// the Skia stand-in).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "include/core/SkCanvas.h"
#include "include/core/SkSurface.h"
#include "lottie/canvas_renderer.h"
#include "lottie/lottie_parser.h"

namespace {

// Opens the corpus document afresh on each call. A file that can't be opened gives an empty string
// rather than an error, and ParseAnimation then returns no animation to measure.
std::string Document() {
  std::ifstream in(std::string(LOTTIE_CORPUS) + "/shapes.json");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Overrides the drawing calls with empty bodies, so a frame's time is that of the renderer's own
// work. drawPath still steps through the verbs, as a path that is never iterated would leave that
// cost out.
class WalkingCanvas final : public lumet::SkCanvas {
 public:
  WalkingCanvas() : SkCanvas(lumet::SkImageInfo{400, 400, 4, 0}) {}
  void drawRect(const lumet::SkRect&, const lumet::SkPaint&) override {}
  void drawPath(const lumet::SkPath& path, const lumet::SkPaint&) override {
    lumet::SkPath::Iter it(path);
    lumet::SkPoint p[4];
    while (it.next(p) != lumet::kDone) benchmark::DoNotOptimize(p[0]);
  }
  void drawArcImpl(const lumet::SkRect&, float, float, bool, const lumet::SkPaint&) override {}
  void drawBitmap(const lumet::SkBitmap&, float, float, const lumet::SkPaint&) override {}
  void drawBitmapRect(const lumet::SkBitmap&, const lumet::SkIRect&, const lumet::SkRect&,
                      const lumet::SkPaint&, const lumet::SkSamplingOptions&) override {}
  void drawBitmapRectWithTint(const lumet::SkBitmap&, const lumet::SkIRect&, const lumet::SkRect&,
                              const lumet::SkPaint&, lumet::RGBA_8888,
                              const lumet::SkSamplingOptions&) override {}
  void drawLine(float, float, float, float, const lumet::SkPaint&) override {}
  void drawCircle(float, float, float, const lumet::SkPaint&) override {}
  void drawSimpleText(const void*, size_t, lumet::SkTextEncoding, float, float,
                      const lumet::SkFont&, const lumet::SkPaint&) override {}
  void drawTextBlob(const lumet::SkTextBlob&, float, float, const lumet::SkPaint&) override {}
};

// The text is read once, ahead of the loop, so file access is not timed. Freeing the animation at
// the end of an iteration is timed along with the parse.
void BM_Parse(benchmark::State& state) {
  std::string text = Document();
  for (auto _ : state) {
    size_t size = 0;
    auto animation = lottie::ParseAnimation(text.data(), text.size(), &size);
    benchmark::DoNotOptimize(animation.get());
  }
}
BENCHMARK(BM_Parse);

// One body serves both benchmarks. The surface and both canvases are built either way, outside the
// timed loop, and kRaster just picks which one receives the drawing.
template <bool kRaster>
void BM_Frame(benchmark::State& state) {
  std::string text = Document();
  size_t size = 0;
  auto animation = lottie::ParseAnimation(text.data(), text.size(), &size);
  sk_sp<SkSurface> surface = SkSurfaces::Raster(
      ::SkImageInfo::Make(400, 400, kRGBA_8888_SkColorType, kPremul_SkAlphaType));
  lumet::SkWrappedCanvas raster(surface->getCanvas());
  WalkingCanvas walking;
  lumet::SkCanvas* canvas = kRaster ? static_cast<lumet::SkCanvas*>(&raster) : &walking;
  float t = 0;
  for (auto _ : state) {
    // The renderer is built anew for each frame, so the cost of its construction and destruction
    // is part of the result.
    lottie::CanvasRenderer renderer(animation.get(), size, canvas, 400, 400);
    renderer.set_time(t);
    benchmark::DoNotOptimize(renderer.Paint());
    // Steps through frames 0 to 59 and starts over: 58 goes to 59, then 59 goes back to 0.
    t = t >= 59 ? 0 : t + 1;
  }
}
BENCHMARK(BM_Frame<false>)->Name("BM_FrameRenderer");
BENCHMARK(BM_Frame<true>)->Name("BM_FrameRaster");

}  // namespace

BENCHMARK_MAIN();
