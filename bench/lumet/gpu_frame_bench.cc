// The GPU canvas's reference scene (firmware/lumet/demo) per frame on the
// host's GPU kit: the whole frame through the canvas (draw calls, the
// recorded list, its rasterisation at submit) against the kit replaying
// the same recorded list alone, in the same run: "ratio_canvas_to_replay"
// is the canvas frame's time over the replay's.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>

#include "lumet/glyph_cache.h"
#include "nemagfx_sim/record.h"
#include "reference_scene.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "the GPU canvas's reference scene per frame through the canvas (draw calls, recorded list, rasterisation at "
    "submit) on the host's GPU kit",
    "the kit replaying the same recorded list alone");

namespace {

constexpr int kSize = lumet::demo::kSceneSize;

struct Setup {
  unsigned char* font = nullptr;
  unsigned long fontSize = 0;
  lumet::SkTypeface typeface;
  alignas(8) uint32_t pixels[kSize * kSize] = {};
  lumet::SkCanvasStateStack storage;
  lumet::SkNemaGraphicsContext* context = nullptr;
  lumet::SkNemaSurface* surface = nullptr;
  Setup() {
    lumet::demo::LoadSceneFont(&font, &fontSize);
    typeface = lumet::SkTypeface::MakeFromTTF(font, fontSize, 0);
    nemagfx_sim::Reset();
    lumet::ConstructGlobalGlyphCache();
    context = new lumet::SkNemaGraphicsContext(0);
    surface = new lumet::SkNemaSurface(context, lumet::SkImageInfo{kSize, kSize, 4, 0}, kSize * 4, &storage, pixels);
  }
  void frame() {
    // The record and the lists kept for the replay are the last frame's.
    nemagfx_sim::ClearCalls();
    lumet::demo::DrawReferenceScene(*surface, typeface);
  }
};

Setup& TheSetup() {
  static Setup* setup = new Setup();
  return *setup;
}

void BM_SceneThroughCanvas(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) s.frame();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SceneThroughCanvas)->Unit(benchmark::kMicrosecond);

void BM_SceneReplayedByTheKit(benchmark::State& state) {
  Setup& s = TheSetup();
  s.frame();
  for (auto _ : state) benchmark::DoNotOptimize(nemagfx_sim::ReplaySubmissions());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SceneReplayedByTheKit)->Unit(benchmark::kMicrosecond);

// Both in alternation; the counter is the ratio of their times (the replay
// is of every list the frame submitted).
void BM_RatioCanvasToReplay(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Setup& s = TheSetup();
  Clock::duration canvas{}, replay{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    s.frame();
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(nemagfx_sim::ReplaySubmissions());
    const auto t2 = Clock::now();
    canvas += t1 - t0;
    replay += t2 - t1;
  }
  state.counters["ratio_canvas_to_replay"] =
      replay.count() > 0 ? static_cast<double>(canvas.count()) / static_cast<double>(replay.count()) : 0;
}
BENCHMARK(BM_RatioCanvasToReplay)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
