// The cost of Lottie animations: reading a document into its binary form,
// and drawing a frame of it (the renderer alone over a canvas that only
// walks the paths, and through the wrapped canvas onto a 400x400 raster of
// the Skia stand-in, RGBA and BGRA), against librlottie drawing the same
// JSON into a 400x400 buffer in the same process. Both sides draw the same
// frame numbers, each file's frames in turn from 0, wrapping at its frame
// count. Before anything is timed, every frame timed is drawn on both sides:
// the run fails if a side drew no pixel in one (a ratio to nothing drawn
// means nothing), and the share of pixels on which the two pictures differ
// by more than 8 levels is kept. Prints, for each file of the corpus, the
// time per frame of both, their ratio and that share, with a line where the
// pictures differ by a choice of ours.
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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "include/core/SkCanvas.h"
#include "include/core/SkSurface.h"
#include "lottie/canvas_renderer.h"
#include "lottie/lottie_parser.h"
#include "lottie/lottie_test_canvas.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"

VEK_BENCH_DRIVES(
    "Lottie frames as the Lottie widget draws them (a renderer over the view's canvas onto the "
    "Skia stand-in's raster, RGBA and BGRA), the renderer alone over a canvas that walks the "
    "paths, and the JSON read",
    "librlottie's renderSync on the same JSON and frame numbers, on the same core");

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

// The frames a file is timed on, the same numbers on both sides: 0 to its
// frame count less one, then 0 again, as the player wraps at the end frame.
// librlottie counts its frames from the in point, which is 0 in every file
// of the corpus (CheckPictures refuses a file where it is not).
size_t FrameCount(const uint8_t* animation) {
  const lottie::Header header = lottie::Header::Read(animation);
  return header.out_point > 0 ? static_cast<size_t>(header.out_point) : 1;
}
size_t NextFrame(size_t frame, size_t count) { return frame + 1 < count ? frame + 1 : 0; }

struct Ours {
  std::unique_ptr<uint8_t[]> animation;
  size_t size = 0;
};
Ours Load(const char* file) {
  const std::string text = Document(file);
  Ours ours;
  ours.animation = lottie::ParseAnimation(text.data(), text.size(), &ours.size);
  return ours;
}

// Draws frame `frame` of `ours` as the Lottie widget draws it: a renderer
// made for the draw, over the canvas the view hands it.
int DrawOurs(const Ours& ours, lumet::SkCanvas* canvas, size_t frame) {
  lottie::CanvasRenderer renderer(ours.animation.get(), ours.size, canvas, kSize, kSize);
  renderer.set_time(static_cast<float>(frame));
  return renderer.Paint();
}

// Argument: the file. Its frames in turn (NextFrame), each onto a cleared
// surface.
enum Target { kWalk, kRgba, kBgra };
template <Target kTarget>
void BM_Frame(benchmark::State& state) {
  const Ours ours = Load(kFiles[state.range(0)]);
  if (!ours.animation) {
    state.SkipWithError("the document did not parse");
    return;
  }
  sk_sp<SkSurface> surface = SkSurfaces::Raster(::SkImageInfo::Make(
      kSize, kSize, kTarget == kBgra ? kBGRA_8888_SkColorType : kRGBA_8888_SkColorType,
      kPremul_SkAlphaType));
  lumet::SkWrappedCanvas raster(surface->getCanvas());
  WalkingCanvas walking;
  lumet::SkCanvas* canvas = kTarget != kWalk ? static_cast<lumet::SkCanvas*>(&raster) : &walking;
  const size_t count = FrameCount(ours.animation.get());
  size_t frame = 0;
  for (auto _ : state) {
    if (kTarget != kWalk) surface->getCanvas()->clear(SK_ColorTRANSPARENT);
    benchmark::DoNotOptimize(DrawOurs(ours, canvas, frame));
    frame = NextFrame(frame, count);
  }
  state.SetLabel(kFiles[state.range(0)]);
}
BENCHMARK(BM_Frame<kWalk>)->Name("BM_FrameRenderer")->DenseRange(0, std::size(kFiles) - 1);
BENCHMARK(BM_Frame<kRgba>)->Name("BM_FrameRasterRgba")->DenseRange(0, std::size(kFiles) - 1);
BENCHMARK(BM_Frame<kBgra>)->Name("BM_FrameRasterBgra")->DenseRange(0, std::size(kFiles) - 1);

// librlottie on the same JSON and frames, into premultiplied ARGB words.
void BM_FrameRlottie(benchmark::State& state) {
  const std::string text = Document(kFiles[state.range(0)]);
  auto animation = rlottie::Animation::loadFromData(text, kFiles[state.range(0)], "", false);
  const Ours ours = Load(kFiles[state.range(0)]);
  if (!animation || !ours.animation) {
    state.SkipWithError("the document did not load");
    return;
  }
  std::vector<uint32_t> pixels(static_cast<size_t>(kSize) * kSize);
  const size_t count = FrameCount(ours.animation.get());
  size_t frame = 0;
  for (auto _ : state) {
    animation->renderSync(frame, rlottie::Surface(pixels.data(), kSize, kSize, kSize * 4));
    benchmark::DoNotOptimize(pixels.data());
    frame = NextFrame(frame, count);
  }
  state.SetLabel(kFiles[state.range(0)]);
}
BENCHMARK(BM_FrameRlottie)->DenseRange(0, std::size(kFiles) - 1);

// Where a file's pictures differ by a choice of ours (what this engine
// draws apart from librlottie, and why), and where librlottie's own
// reading of the file differs (seen in its frames).
const char* Difference(const char* file) {
  struct Known {
    const char* file;
    const char* why;
  };
  static const Known kKnown[] = {
      {"shapes.json",
       "ours strokes without anti-aliasing (a stroke paint's default), librlottie smooths them; "
       "librlottie also leaves the layer unturned at every frame"},
      {"paths.json",
       "ours merges the two still paths into one and trims only its first outline (the square "
       "is not drawn), librlottie trims each path"},
      {"gradients_repeater.json",
       "ours draws nothing of the solid colour layer (solid and null layers draw nothing), "
       "librlottie fills the frame with it; ours places the repeater's copies by its own copy "
       "matrix, without their start and end opacities, and draws the shape once more unmoved"},
      {"dot_ring.json",
       "ours places the repeater's copies by its own copy matrix, without their start and end "
       "opacities, and draws the dot once more unmoved; librlottie leaves the layer unturned"},
      {"turning_square.json", "librlottie leaves the layer unturned at every frame"},
  };
  for (const Known& k : kKnown) {
    if (std::strcmp(k.file, file) == 0) return k.why;
  }
  return nullptr;
}

// What the pictures of a file look like on both sides, over the frames the
// benchmarks time.
struct Pictures {
  size_t frames = 0;
  size_t empty = 0;      // frames that neither side draws a pixel of
  double differing = 0;  // share of pixels differing by more than 8 levels
};
Pictures pictures[std::size(kFiles)];

bool AnyPixel(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return true;
  }
  return false;
}

// Draws every frame the benchmarks time on both sides and checks that a
// side drew pixels in each frame the other drew pixels in, and that a file
// has pixels at all (a frame the animation itself leaves empty, as a trim
// of no length, is empty on both sides and counted); counts the pixels
// (premultiplied, in BGRA order on both sides) whose colour or alpha differ
// by more than 8 levels. False, with a line saying what, when a side drew
// nothing of a frame the other drew, when a file draws nothing, does not
// load, or when the two sides count its frames apart.
bool CheckPictures() {
  bool all = true;
  const size_t n = static_cast<size_t>(kSize) * kSize;
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    const char* file = kFiles[i];
    const Ours ours = Load(file);
    const std::string text = Document(file);
    auto theirs = rlottie::Animation::loadFromData(text, file, "", false);
    if (!ours.animation || !theirs) {
      std::printf("check: %s does not load on %s\n", file, !ours.animation ? "ours" : "librlottie");
      all = false;
      continue;
    }
    const size_t count = FrameCount(ours.animation.get());
    const lottie::Header header = lottie::Header::Read(ours.animation.get());
    if (header.in_point != 0 || theirs->totalFrame() != count) {
      std::printf("check: %s: ours has %zu frames from %d, librlottie %zu\n", file, count,
                  header.in_point, theirs->totalFrame());
      all = false;
      continue;
    }
    sk_sp<SkSurface> surface = SkSurfaces::Raster(
        ::SkImageInfo::Make(kSize, kSize, kBGRA_8888_SkColorType, kPremul_SkAlphaType));
    lumet::SkWrappedCanvas raster(surface->getCanvas());
    std::vector<uint32_t> reference(n);
    size_t differing = 0, empty_both = 0, empty_ours = 0, empty_theirs = 0, first_empty = SIZE_MAX;
    // The frames in the order the benchmarks draw them, one round of them
    // (until they come back to frame 0).
    size_t frame = 0, drawn = 0;
    do {
      ++drawn;
      surface->getCanvas()->clear(SK_ColorTRANSPARENT);
      DrawOurs(ours, &raster, frame);
      theirs->renderSync(frame, rlottie::Surface(reference.data(), kSize, kSize, kSize * 4));
      SkPixmap pixmap;
      if (!surface->peekPixels(&pixmap)) return false;
      const auto* a = static_cast<const uint8_t*>(pixmap.addr());
      const auto* b = reinterpret_cast<const uint8_t*>(reference.data());
      const bool drew_ours = AnyPixel(a, n * 4), drew_theirs = AnyPixel(b, n * 4);
      empty_both += !drew_ours && !drew_theirs;
      empty_ours += !drew_ours && drew_theirs;
      empty_theirs += drew_ours && !drew_theirs;
      if (drew_ours != drew_theirs && first_empty == SIZE_MAX) first_empty = frame;
      for (size_t p = 0; p < n; ++p) {
        const uint8_t* x = a + pixmap.rowBytes() * (p / kSize) + 4 * (p % kSize);
        const uint8_t* y = b + 4 * p;
        bool apart = false;
        for (int c = 0; c < 4; ++c) apart |= std::abs(int{x[c]} - int{y[c]}) > 8;
        differing += apart;
      }
      frame = NextFrame(frame, count);
    } while (frame != 0 && drawn < 100000);
    pictures[i] = {drawn, empty_both,
                   static_cast<double>(differing) / static_cast<double>(n * drawn)};
    if (empty_ours != 0 || empty_theirs != 0) {
      std::printf(
          "check: %s: of the %zu frames timed, ours drew nothing where librlottie drew in %zu, "
          "librlottie nothing where ours drew in %zu (first: frame %zu)\n",
          file, drawn, empty_ours, empty_theirs, first_empty);
      all = false;
    } else if (empty_both == drawn) {
      std::printf("check: %s: neither side drew a pixel of its %zu frames\n", file, drawn);
      all = false;
    }
  }
  return all;
}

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
  if (!CheckPictures()) {
    std::printf("a side drew nothing of a frame it would be timed on: no ratio means anything\n");
    return 1;
  }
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
      "\n%dx%d frames against librlottie on the same JSON and frame numbers, %s, the quickest "
      "repetition of each (ratio: ours / librlottie; apart: the share of pixels of the frames "
      "timed whose colour or alpha differ by more than 8 levels):\n",
      kSize, kSize, oneCore ? "both on one core" : "librlottie on every core");
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    double reference = at("BM_FrameRlottie", i), rgba = at("BM_FrameRasterRgba", i),
           bgra = at("BM_FrameRasterBgra", i);
    if (rgba < 0 || bgra < 0 || reference <= 0) continue;
    std::printf(
        "  %-24s %3zu frames (%zu empty on both), librlottie %7.1f us, RGBA %7.1f us (%.2fx), "
        "BGRA %7.1f us (%.2fx), apart %5.2f %%\n",
        kFiles[i], pictures[i].frames, pictures[i].empty, reference / 1e3, rgba / 1e3,
        rgba / reference, bgra / 1e3, bgra / reference, 100 * pictures[i].differing);
    if (const char* why = Difference(kFiles[i])) {
      std::printf("  %-24s the pictures differ: %s\n", "", why);
    }
  }
  return 0;
}
