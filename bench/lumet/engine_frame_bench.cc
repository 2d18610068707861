// The watch face (libpruli/gl/testing/watch_face.h), its time text included,
// per frame through the Lumet engine on the host's GPU kit, submit and
// rasterisation included:
// - warm: the engine keeps its arc outlines and gradient shaders from the
//   frame before;
// - cold: both caches are emptied before each frame (their pages stay, so
//   nothing is allocated), every arc and gradient is built again.
// "ratio_warm_to_cold" is the warm frame's time over the cold one's,
// measured in alternation in the same run; "ratio_draw_warm_to_cold" the
// same for the engine's drawing alone (render, which records the kit's
// command list), without the host kit's rasterisation at submit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "gl/gfx_engine_lumet.h"
#include "gl/testing/watch_face.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "the watch face per frame through the Lumet engine on the host's GPU kit, submit and rasterisation included, with "
    "its caches warm",
    "the same frames with the arc and gradient caches emptied before each");

namespace {

constexpr int kSize = gfx_testing::kWatchFaceSize;

void* Allocate(int, uint32_t size, void*) { return malloc(size); }
void Release(void* block, void*) { free(block); }

struct Setup {
  alignas(8) uint32_t pixels[kSize * kSize] = {};
  lumet::SkCanvasStateStack storage;
  lumet::SkNemaGraphicsContext context{0};
  lumet::SkNemaSurface surface{&context, lumet::SkImageInfo{kSize, kSize, 4, 0}, kSize * 4, &storage, pixels};
  GfxEngineLumet* engine = nullptr;
  gfxfont* font = nullptr;  // the time text's, from the engine's fonts

  static void* Surface(void* user) { return &static_cast<Setup*>(user)->surface; }
  Setup() {
    GfxClientApi client{Allocate, nullptr, Release, &Surface, nullptr, nullptr, this};
    engine = static_cast<GfxEngineLumet*>(Graphics::Factory::createEngineLumet(client));
    engine->setSize(kSize, kSize);
    gfxfontmanager* fonts = engine->createFonts(client, nullptr, nullptr);
    if (fonts != nullptr) font = fonts->getFont(fonts->loadFont(1, 0, gfx_testing::kWatchFaceFont, 0));
    if (font != nullptr) font->setFontSize(gfx_testing::kWatchFaceTextSize);
    frame();
  }
  void draw() { engine->render(Graphics::SystemSurfaceAsset(), gfx_testing::DrawWatchFace, font); }
  void submit() { context.submit(lumet::SkSubmitType::kSync); }
  void frame() {
    draw();
    submit();
  }
  void cool() {
    // Two cleans: the first resets the counters, the second releases all.
    engine->reset();
    engine->reset();
  }
};

Setup& TheSetup() {
  static Setup* setup = new Setup();
  return *setup;
}

void BM_WatchFaceWarm(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) s.frame();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WatchFaceWarm)->Unit(benchmark::kMicrosecond);

void BM_WatchFaceCold(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    s.cool();
    s.frame();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WatchFaceCold)->Unit(benchmark::kMicrosecond);

// The engine's drawing alone, the submit outside the timing.
void BM_WatchFaceDrawWarm(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    s.draw();
    state.PauseTiming();
    s.submit();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WatchFaceDrawWarm)->Unit(benchmark::kMicrosecond);

void BM_WatchFaceDrawCold(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    s.cool();
    s.draw();
    state.PauseTiming();
    s.submit();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WatchFaceDrawCold)->Unit(benchmark::kMicrosecond);

void BM_RatioWarmToCold(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Setup& s = TheSetup();
  Clock::duration warm{}, cold{}, warmDraw{}, coldDraw{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    s.draw();
    const auto t1 = Clock::now();
    s.submit();
    const auto t2 = Clock::now();
    s.cool();
    const auto t3 = Clock::now();
    s.draw();
    const auto t4 = Clock::now();
    s.submit();
    const auto t5 = Clock::now();
    warm += t2 - t0;
    warmDraw += t1 - t0;
    cold += t5 - t3;
    coldDraw += t4 - t3;
  }
  auto ratio = [](Clock::duration a, Clock::duration b) {
    return b.count() > 0 ? static_cast<double>(a.count()) / static_cast<double>(b.count()) : 0;
  };
  state.counters["ratio_warm_to_cold"] = ratio(warm, cold);
  state.counters["ratio_draw_warm_to_cold"] = ratio(warmDraw, coldDraw);
}
BENCHMARK(BM_RatioWarmToCold)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
