// The cost of Lottie animations: reading a document into its binary form,
// and drawing a frame of it (the renderer alone over a canvas that only
// walks the paths, and through the wrapped canvas onto a 400x400 raster of
// the Skia stand-in, RGBA and BGRA), against librlottie drawing the same
// JSON into a 400x400 buffer in the same process. Prints, for each file of
// the corpus, the time per frame of both and their ratio.
//
// librlottie hands the rasterising of a frame to worker threads of its own,
// so on a machine with idle cores its wall time per frame is less than the
// work it does. The whole process is therefore held to the one CPU it starts
// on before anything runs (librlottie's threads, made later, inherit it), so
// that both draw on one core; it prints which. LOTTIE_BENCH_ALL_CORES=1 in
// the environment leaves the process on every core it may use. A transient
// load on that core would land on one side of a ratio only: unless the
// command line says otherwise, each benchmark runs 5 repetitions, randomly
// interleaved with the others', and a ratio takes each side's quickest.
#include <benchmark/benchmark.h>
#include <rlottie.h>
#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "include/core/SkCanvas.h"
#include "include/core/SkSurface.h"
#include "lottie/canvas_renderer.h"
#include "lottie/lottie_parser.h"
#include "lottie/lottie_test_canvas.h"
#include "vek_bench/time_reporter.h"

namespace {

constexpr int kSize = 400;

// The animations of the corpus.
const char* const kFiles[] = {"shapes.json",  "paths.json",         "gradients_repeater.json",
                              "precomp.json", "stroked_morph.json", "turning_square.json",
                              "dot_ring.json"};

std::string Document(const char* name) {
  std::ifstream in(std::string(LOTTIE_CORPUS) + "/" + name);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class WalkingCanvas final : public lottie::testing::QuietCanvas {
 public:
  void drawRect(const lumet::SkRect&, const lumet::SkPaint&) override {}
  void drawPath(const lumet::SkPath& path, const lumet::SkPaint&) override {
    lumet::SkPath::Iter it(path);
    lumet::SkPoint p[4];
    while (it.next(p) != lumet::kDone) benchmark::DoNotOptimize(p[0]);
  }
  void drawArcImpl(const lumet::SkRect&, float, float, bool, const lumet::SkPaint&) override {}
};

void BM_Parse(benchmark::State& state) {
  std::string text = Document("shapes.json");
  for (auto _ : state) {
    size_t size = 0;
    auto animation = lottie::ParseAnimation(text.data(), text.size(), &size);
    benchmark::DoNotOptimize(animation.get());
  }
}
BENCHMARK(BM_Parse);

// Argument: the file. Frames 0 to 59 in turn, each onto a cleared surface.
enum Target { kWalk, kRgba, kBgra };
template <Target kTarget>
void BM_Frame(benchmark::State& state) {
  std::string text = Document(kFiles[state.range(0)]);
  size_t size = 0;
  auto animation = lottie::ParseAnimation(text.data(), text.size(), &size);
  if (!animation) {
    state.SkipWithError("the document did not parse");
    return;
  }
  sk_sp<SkSurface> surface = SkSurfaces::Raster(::SkImageInfo::Make(
      kSize, kSize, kTarget == kBgra ? kBGRA_8888_SkColorType : kRGBA_8888_SkColorType,
      kPremul_SkAlphaType));
  lumet::SkWrappedCanvas raster(surface->getCanvas());
  WalkingCanvas walking;
  lumet::SkCanvas* canvas = kTarget != kWalk ? static_cast<lumet::SkCanvas*>(&raster) : &walking;
  float t = 0;
  for (auto _ : state) {
    if (kTarget != kWalk) surface->getCanvas()->clear(SK_ColorTRANSPARENT);
    lottie::CanvasRenderer renderer(animation.get(), size, canvas, kSize, kSize);
    renderer.set_time(t);
    benchmark::DoNotOptimize(renderer.Paint());
    t = t >= 59 ? 0 : t + 1;
  }
  state.SetLabel(kFiles[state.range(0)]);
}
BENCHMARK(BM_Frame<kWalk>)->Name("BM_FrameRenderer")->DenseRange(0, std::size(kFiles) - 1);
BENCHMARK(BM_Frame<kRgba>)->Name("BM_FrameRasterRgba")->DenseRange(0, std::size(kFiles) - 1);
BENCHMARK(BM_Frame<kBgra>)->Name("BM_FrameRasterBgra")->DenseRange(0, std::size(kFiles) - 1);

// Whether librlottie drew any pixel of a file's frames: a ratio to nothing
// drawn means nothing.
bool rlottie_drew[std::size(kFiles)] = {};

// librlottie on the same JSON and frames, into premultiplied ARGB words.
void BM_FrameRlottie(benchmark::State& state) {
  std::string text = Document(kFiles[state.range(0)]);
  auto animation = rlottie::Animation::loadFromData(text, kFiles[state.range(0)], "", false);
  if (!animation) {
    state.SkipWithError("librlottie did not load the document");
    return;
  }
  std::vector<uint32_t> pixels(static_cast<size_t>(kSize) * kSize);
  const size_t frames = animation->totalFrame() > 0 ? animation->totalFrame() : 1;
  size_t frame = 0;
  for (auto _ : state) {
    animation->renderSync(frame % frames, rlottie::Surface(pixels.data(), kSize, kSize, kSize * 4));
    benchmark::DoNotOptimize(pixels.data());
    frame = frame >= 59 ? 0 : frame + 1;
  }
  for (size_t f = 0; f < 60 && !rlottie_drew[state.range(0)]; ++f) {
    animation->renderSync(f % frames, rlottie::Surface(pixels.data(), kSize, kSize, kSize * 4));
    for (uint32_t p : pixels) rlottie_drew[state.range(0)] |= p != 0;
  }
  state.SetLabel(kFiles[state.range(0)]);
}
BENCHMARK(BM_FrameRlottie)->DenseRange(0, std::size(kFiles) - 1);

// Holds the process to the CPU it runs on; prints what it did and returns
// whether it did.
bool HoldToOneCore() {
  const char* all = std::getenv("LOTTIE_BENCH_ALL_CORES");
  if (all != nullptr && std::strcmp(all, "") != 0 && std::strcmp(all, "0") != 0) {
    std::printf("LOTTIE_BENCH_ALL_CORES is set: both run on every core the process may use\n");
    return false;
  }
  const int cpu = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  if (cpu >= 0) CPU_SET(cpu, &one);
  if (cpu < 0 || sched_setaffinity(0, sizeof one, &one) != 0) {
    std::printf("could not hold the process to one CPU (%s): librlottie may use more cores\n",
                std::strerror(errno));
    return false;
  }
  std::printf("held to CPU %d: both run on one core (LOTTIE_BENCH_ALL_CORES=1 to leave it off)\n",
              cpu);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool oneCore = HoldToOneCore();
  std::fflush(stdout);
  // Defaults first: a flag the command line gives later wins.
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=5";
  char interleaved[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, {repetitions, interleaved});
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  std::map<std::string, double> ns;
  if (!vek::bench::RunTimed(&count, args.data(), &ns)) return 1;
  auto at = [&](const char* name, size_t file) {
    auto found = ns.find(std::string(name) + "/" + std::to_string(file));
    return found != ns.end() ? found->second : -1.0;
  };
  std::printf(
      "\n%dx%d frames against librlottie on the same JSON, %s, the quickest repetition of each "
      "(ratio: ours / librlottie):\n",
      kSize, kSize, oneCore ? "both on one core" : "librlottie on every core");
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    double reference = at("BM_FrameRlottie", i), rgba = at("BM_FrameRasterRgba", i),
           bgra = at("BM_FrameRasterBgra", i);
    if (rgba < 0 || bgra < 0) continue;
    if (reference <= 0) {
      std::printf("  %-24s librlottie does not read it; RGBA %8.1f us, BGRA %8.1f us\n", kFiles[i],
                  rgba / 1e3, bgra / 1e3);
      continue;
    }
    if (!rlottie_drew[i]) {
      std::printf(
          "  %-24s librlottie draws nothing of it (%.1f us); RGBA %8.1f us, BGRA %8.1f us\n",
          kFiles[i], reference / 1e3, rgba / 1e3, bgra / 1e3);
      continue;
    }
    std::printf("  %-24s librlottie %8.1f us, RGBA %8.1f us (%.2fx), BGRA %8.1f us (%.2fx)\n",
                kFiles[i], reference / 1e3, rgba / 1e3, rgba / reference, bgra / 1e3,
                bgra / reference);
  }
  return 0;
}
