// Frames of a generated watch face (dial, tick groups each turned by a
// transform, numerals as text, hands, a complication; one family with
// paths, gradient rectangles, images and uses of a symbol) drawn as a user of the
// engine meets them: a started engine reads the face's markup file, and each
// frame is the host's display event on the Skia engine over Mesa's software
// GL ES (one thread: LP_NUM_THREADS=0, set here unless the environment sets
// it). "Moving" turns the second hand before each frame, "unchanged" draws
// with nothing changed, each with partial updates (feature 41) on and off,
// for each family of the face generator, at 240, 360 and 480 pixels and
// about 150 and 500 elements. Prints per frame the time, the engine's heap
// allocations and the pixel rows sent to the GPU, and the ratio of the
// partial frame to the whole frame measured in the same run. Beside the
// engine's own allocations, every heap call of the process over some frames
// after the timed ones is counted, apart for those made inside Mesa (its GL,
// EGL and driver libraries and the LLVM it compiles with), those made inside
// the cairo the Skia stand-in paints with (and its pixman, FreeType and
// fontconfig), and those of everything else (the engine and the stand-in).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "egl_context.h"
#include "event/event_context.h"
#include "gl/gfx_engine_skia.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "include/gpu/GrDirectContext.h"
#include "pathroot/pathroot.h"
#include "pruliapi/pruliapi.h"
#include "svgml/svgml.h"
#include "svgml_bench_documents.h"
#include "testing/engine_entry.h"
#include "testing/fake_host.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"
#include "view/view_lifecycle.h"
#include "view/view_state.h"

VEK_BENCH_DRIVES(
    "generated watch faces read from their markup file by a started engine and drawn by the host's display event on "
    "the Skia engine over Mesa's software GL ES, a hand moved or nothing changed, partial drawing on and off",
    "the same face drawn whole (partial drawing off) in the same run");

// ---- heap calls of the process, counted -----------------------------------

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_mesa_calls{0}, g_cairo_calls{0}, g_other_calls{0};
thread_local bool t_in_count = false;

enum class Library { kOther, kMesa, kCairo };

// Which library the shared object holding `address` belongs to; the answers
// for the objects met are kept (a few dozen objects at most).
Library LibraryOf(void* address) {
  struct Known {
    void* base;
    Library library;
  };
  static Known known[64];
  static std::atomic<int> count{0};
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return Library::kOther;
  const int n = count.load();
  for (int i = 0; i < n && i < 64; ++i) {
    if (known[i].base == info.dli_fbase) return known[i].library;
  }
  const char* name = info.dli_fname != nullptr ? info.dli_fname : "";
  Library library = Library::kOther;
  for (const char* part : {"libGL", "libEGL", "libgallium", "_dri.so", "libLLVM", "libglapi", "libgbm", "libdrm",
                           "libvulkan", "libxcb", "libX11", "libwayland"}) {
    if (std::strstr(name, part) != nullptr) library = Library::kMesa;
  }
  for (const char* part : {"libcairo", "libpixman", "libfreetype", "libfontconfig"}) {
    if (std::strstr(name, part) != nullptr) library = Library::kCairo;
  }
  if (n < 64) {
    known[n] = {info.dli_fbase, library};
    count.store(n + 1);
  }
  return library;
}

void CountCall() {
  if (!g_counting.load(std::memory_order_relaxed) || t_in_count) return;
  t_in_count = true;
  void* frames[32];
  const int depth = backtrace(frames, 32);
  // Mesa's calls count as Mesa's wherever they lead; a call from cairo's
  // code is cairo's.
  Library library = Library::kOther;
  for (int i = 1; i < depth && library != Library::kMesa; ++i) {
    Library at = LibraryOf(frames[i]);
    if (at == Library::kMesa || library == Library::kOther) library = at;
  }
  (library == Library::kMesa    ? g_mesa_calls
   : library == Library::kCairo ? g_cairo_calls
                                : g_other_calls)
      .fetch_add(1, std::memory_order_relaxed);
  t_in_count = false;
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
  CountCall();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  CountCall();
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  CountCall();
  return __libc_realloc(block, size);
}
void* memalign(size_t alignment, size_t size) {
  CountCall();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  CountCall();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  CountCall();
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}
}

namespace {

namespace fs = std::filesystem;

// Heap calls per frame of the engine and the stand-in, of cairo and of
// Mesa, by benchmark arguments.
struct HeapCalls {
  double outside = -1, cairo = -1, mesa = -1;
};
std::map<std::string, HeapCalls>& HeapCallsByRun() {
  static std::map<std::string, HeapCalls> runs;
  return runs;
}
std::string RunName(int family, int px, int elements, int moving, int partial) {
  char name[160];
  std::snprintf(name, sizeof(name), "BM_FaceFrame/family:%d/px:%d/elements:%d/moving:%d/partial:%d", family, px,
                elements, moving, partial);
  return name;
}
constexpr svgml_bench::FaceFamily kFamilies[] = {svgml_bench::FaceFamily::kTurnedTicks,
                                                 svgml_bench::FaceFamily::kPlacedTicks, svgml_bench::FaceFamily::kMixed,
                                                 svgml_bench::FaceFamily::kComplications};

int NoViewEvents(svgml*, uint32_t, void*, int64_t, int, int32_t, intptr_t, intptr_t) { return 0; }

// A started engine showing the face from its file.
class Face {
 public:
  Face(svgml_bench::FaceFamily family, int size, int elements, bool partial) : egl_(size, size), size_(size) {
    folder_ = fs::temp_directory_path() / ("svgml_face_frame_" + std::to_string(getpid()));
    fs::create_directories(folder_);
    std::ofstream(folder_ / "face.svgml") << svgml_bench::Face(elements, family);
    // The image the complications show.
    fs::copy_file(FACE_ICON, folder_ / svgml_bench::kIconFile, fs::copy_options::overwrite_existing);
    root_ = std::make_unique<vek::pathroot::ScopedRoot>(folder_.string());
    before_ = fs::current_path();
    fs::current_path(folder_);
    if (!egl_.ok()) return;
    ctx_ = glueCreate(&host_);
    if (ctx_ == nullptr || glue_main_init(ctx_, 0, nullptr) != 0) return;
    glueSetValue(ctx_, GLUE_WINDOW_WIDTH, size);
    glueSetValue(ctx_, GLUE_WINDOW_HEIGHT, size);
    glueEnable(ctx_, kGlueFeaturePartialUpdate, partial ? 1 : 0);
    int result = pruli::testing::InEntry(ctx_, host_.monotonic_ms, [&] {
      view_ = construct_svgml(nullptr, ctx_, "face.svgml", size, size, SVGML_LOAD_PERSISTENT, nullptr, NoViewEvents,
                              nullptr, post_event_handler);
      return view_ != nullptr ? read_svgml_view(view_, kReadInitial) : 22;
    });
    if (result != 0) return;
    for (int i = 0; i < 10; ++i) Tick();
    ready_ = glueDisplayEvent(ctx_, host_.monotonic_ms) == 0;
  }
  ~Face() {
    if (ctx_ != nullptr) {
      glueCloseEvent(ctx_, host_.monotonic_ms);
      glueDelete(ctx_);
    }
    fs::current_path(before_);
    fs::remove_all(folder_);
  }
  bool ok() const { return ready_; }

  void Tick() {
    host_.Advance(10);
    glueDispatchTimerEvents(ctx_);
  }
  // Turns the second hand one step, as a face's second tick does.
  int Move(int step) {
    return pruli::testing::InEntry(ctx_, host_.monotonic_ms, [&] {
      uint32_t hand = pruliFindElementByIdPath(view_, 0, "second", nullptr);
      if (hand == 0) return 2;
      static const char* kEnds[] = {"60%", "70%", "60%", "50%", "40%", "30%", "40%", "50%"};
      return pruliSetElementAttributeValue(view_, hand, "x2", kEnds[step % 8]);
    });
  }
  int Frame() { return glueDisplayEvent(ctx_, host_.monotonic_ms); }
  size_t Allocations() const { return host_.alloc_tags.size(); }
  int64_t RowsSent() const {
    auto* engine = static_cast<GfxEngineSkia*>(glueGetGfx(ctx_));
    GrDirectContext* gpu = engine != nullptr ? engine->getGrContext() : nullptr;
    return gpu != nullptr ? gpu->uploadedRowCount() : 0;
  }

 private:
  skia_testing::EglContext egl_;
  pruli::testing::FakeHost host_;
  fs::path folder_, before_;
  std::unique_ptr<vek::pathroot::ScopedRoot> root_;
  gluecontext* ctx_ = nullptr;
  svgml* view_ = nullptr;
  int size_ = 0;
  bool ready_ = false;
};

// One frame of the timed loop (a function of its own, so that the frames
// alone can be counted: valgrind --tool=callgrind --collect-atstart=no
// --toggle-collect='*MeasuredFrame*').
[[gnu::noinline]] int MeasuredFrame(Face& face) { return face.Frame(); }

// Arguments: the face family (an index of kFamilies), size in pixels,
// elements, moving (1) or unchanged (0), partial updates on (1) or off (0).
void BM_FaceFrame(benchmark::State& state) {
  const int family = static_cast<int>(state.range(0));
  const int size = static_cast<int>(state.range(1)), elements = static_cast<int>(state.range(2));
  const bool moving = state.range(3) != 0, partial = state.range(4) != 0;
  Face face(kFamilies[family], size, elements, partial);
  if (!face.ok()) {
    state.SkipWithError("the engine did not start or draw (no EGL pbuffer context?)");
    return;
  }
  int step = 0;
  // The first frames settle the engine's caches.
  for (int i = 0; i < 3; ++i) {
    if (moving) face.Move(step++);
    face.Frame();
  }
  size_t allocations = face.Allocations();
  int64_t rows = face.RowsSent();
  for (auto _ : state) {
    if ((moving && face.Move(step++) != 0) || MeasuredFrame(face) != 0) {
      state.SkipWithError("frame failed");
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_allocs_per_frame"] = static_cast<double>(face.Allocations() - allocations) / n;
  state.counters["rows_sent_per_frame"] = static_cast<double>(face.RowsSent() - rows) / n;
  // Every heap call of the process over frames after the timed ones (the
  // stack of each is looked at, too slow to time), Mesa's apart.
  constexpr int kCounted = 20;
  const int64_t mesa = g_mesa_calls.load(), cairo = g_cairo_calls.load(), other = g_other_calls.load();
  g_counting.store(true);
  for (int i = 0; i < kCounted; ++i) {
    if ((moving && face.Move(step++) != 0) || face.Frame() != 0) break;
  }
  g_counting.store(false);
  HeapCalls calls{static_cast<double>(g_other_calls.load() - other) / kCounted,
                  static_cast<double>(g_cairo_calls.load() - cairo) / kCounted,
                  static_cast<double>(g_mesa_calls.load() - mesa) / kCounted};
  state.counters["heap_calls_engine_and_stand_in_per_frame"] = calls.outside;
  state.counters["heap_calls_in_cairo_per_frame"] = calls.cairo;
  state.counters["heap_calls_in_mesa_per_frame"] = calls.mesa;
  HeapCallsByRun()[RunName(family, size, elements, moving, partial)] = calls;
  state.counters["partial"] = partial ? 1 : 0;
}
BENCHMARK(BM_FaceFrame)
    ->ArgNames({"family", "px", "elements", "moving", "partial"})
    ->ArgsProduct({{0, 1, 2, 3}, {240, 360, 480}, {150, 500}, {1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("LP_NUM_THREADS", "0", 0);
  {
    // The unwinder loads what it needs at its first call, before any count.
    void* frames[4];
    backtrace(frames, 4);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& ns = reporter.ns();
  auto at = [&](int family, int px, int elements, int moving, int partial) {
    auto found = ns.find(RunName(family, px, elements, moving, partial));
    return found != ns.end() ? found->second / 1e6 : -1.0;
  };
  std::printf("\nFace frames through the engine, one core (ms a frame; partial drawing on against off, same run):\n");
  for (int family = 0; family < static_cast<int>(std::size(kFamilies)); ++family) {
    std::printf(" %s:\n", svgml_bench::FamilyName(kFamilies[family]));
    for (int px : {240, 360, 480}) {
      for (int elements : {150, 500}) {
        for (int moving : {1, 0}) {
          double on = at(family, px, elements, moving, 1), off = at(family, px, elements, moving, 0);
          if (on < 0 || off <= 0) continue;
          std::printf("  %dx%d, %d elements, %s: partial drawing on %.3f ms, off %.3f ms, ratio %.3f\n", px, px,
                      elements, moving ? "hand moved" : "nothing changed", on, off, on / off);
          const HeapCalls calls = HeapCallsByRun()[RunName(family, px, elements, moving, 1)];
          std::printf(
              "    heap calls a frame with partial drawing on: %.1f engine and stand-in, %.1f in cairo, "
              "%.1f in Mesa\n",
              calls.outside, calls.cairo, calls.mesa);
        }
      }
    }
  }
  return 0;
}
