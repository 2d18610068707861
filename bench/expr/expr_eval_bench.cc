// The expressions of a watch face evaluated from the view's block, against
// compiling each of them from its text before evaluating it, in the same
// run: "evaluations_per_second" counts main-function runs,
// "allocations_per_run" the heap allocations of one run (it must stay 0),
// and "ratio_compile_to_evaluate" is the compiling run's time over the
// block's.
#include <android/log_capture.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/tvx_compiler.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "svgml/svgml_handles.h"
#include "svgml/view_data.h"
#include "trove/trove.h"
#include "tvx/tvx.h"
#include "vek_bench/drives.h"

// Measures what it saves to keep a set of formulas compiled, and checks the heap use of evaluating
// them. The allocation functions are replaced for the whole program but count only while a flag is
// up. Each benchmark builds its own Face, which fills a value store, compiles all formulas into
// one view and keeps their main-function numbers. Evaluation then needs only such a number,
// written into a small element record.
VEK_BENCH_DRIVES("a watch face's expressions evaluated from the view's compiled block",
                 "compiling each from its text before evaluating it");

// Counts heap allocations while a run is measured.
namespace {
// Both atomics are constant-initialised, so allocations made before main can already read them,
// and any thread may allocate while they are in use.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);

// Forwards to glibc's own allocator, which leaves the unreplaced free able to release these
// blocks. Counting itself allocates nothing, so it cannot recurse.
extern "C" void* malloc(size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations++;
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations++;
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations++;
  return __libc_realloc(block, size);
}

namespace {

// A face: battery, steps, heart rate, hands and a date line.
const char* const kFormulas[] = {
    "getDataBinding('battery', 0)",
    "fmt('%d steps', getDataBinding('steps', 0))",
    "getDataBinding('hr', 0) > 100 ? 'high' : `${getDataBinding('hr', 0)} bpm`",
    "getDataBinding('time.hour12.deg', 0)",
    "getDataBinding('time.min.deg', 0)",
    "getDataBinding('time.sec.deg', 0)",
    "toColorValue(getDataBinding('battery', 0) < 20 ? 16711680 : 65280)",
    "round(getDataBinding('distance', 0) / 1000.0 * 10) / 10",
};
constexpr int kCount = sizeof(kFormulas) / sizeof(kFormulas[0]);

int Checksum(gluecontext*, uint32_t* out) {
  *out = 1;
  return 0;
}

// Holds the context's mutex from constructor to destructor, so everything a benchmark does with
// the face happens under that lock.
struct Face {
  gluecontext* ctx = glueCreate(nullptr);
  svgml_handle_context* handles = nullptr;
  trove* store = nullptr;
  svgml* view = nullptr;
  uint16_t mains[kCount] = {};
  // Stands in for an element: Evaluate casts it to svgelement, hence the alignment, and fills in
  // only the main-function number.
  alignas(8) uint8_t record[128] = {};

  Face() {
    glueInitMultithreadingMutex(ctx);
    glueLockMultithreadingMutex(ctx);
    handles = create_handle_context(ctx);
    glueSetHandleContext(ctx, handles);
    glueSetWidgetSetChecksumCallback(ctx, Checksum);
    store = create_trove(ctx);
    glueSetTrove(ctx, store);
    Set("battery", 57);
    Set("steps", 8123);
    Set("hr", 72);
    Set("distance", 6240);
    view = create_svgml(ctx, "bench.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    // All formulas are compiled before the single finish call, so their numbers belong to the same
    // block and stay usable for the face's lifetime.
    for (int i = 0; i < kCount; ++i) mains[i] = Compile(kFormulas[i]);
    tvs_finish_tvx(view, nullptr);
  }
  // The view goes first, while its store is still attached. The store is detached from the context
  // before it is deleted, and the mutex is released just before the context that owns it goes.
  ~Face() {
    delete_svgml(view);
    glueSetTrove(ctx, nullptr);
    delete_trove(store);
    delete_temporary_handles(ctx);
    delete_handle_context(handles);
    glueUnlockMultithreadingMutex(ctx);
    glueDelete(ctx);
  }
  void Set(const char* name, uint32_t value) {
    // Zeroed first, so the bytes beyond the four copied ones are defined. The name is registered
    // before its value is set.
    trove_value_block block{};
    std::memcpy(block.value, &value, 4);
    block.type = kTroveU32;
    int id = 0;
    register_trove_value(store, name, nullptr, &id);
    set_trove_value(store, name, &block, kTroveSetAlways, nullptr);
  }
  uint16_t Compile(const char* formula) {
    uint16_t main = 0, activation = 0;
    tvs_parse_compile_tvx(view, formula, static_cast<int>(std::strlen(formula)), &main, &activation,
                          nullptr, nullptr, nullptr);
    return main;
  }
  // One main-function run; false for an empty or failed result.
  bool Evaluate(uint16_t main) {
    std::memcpy(record + kTvxExpressionMain, &main, 2);
    // The work buffer is on the stack, so it adds nothing to the allocation count.
    char buffer[kTvxPoolSize];
    tvx::EvaluateResult result =
        tvx::Evaluate(view, 0, reinterpret_cast<svgelement*>(record), buffer, sizeof(buffer));
    return result.status == kTvxStatusOk && result.text.size > 0;
  }
};

void BM_EvaluateFace(benchmark::State& state) {
  // Declared before the face, so it is still in place while the face's destructor runs.
  vek::android_log::ScopedCapture mute(true);
  Face face;
  long allocations = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    // The count is reset before the flag goes up and read after it goes down, which keeps the
    // benchmark's own bookkeeping out of it.
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < kCount; ++i) {
      if (!face.Evaluate(face.mains[i])) state.SkipWithError("an expression failed");
    }
    g_counting = false;
    allocations += g_allocations.load();
    runs += kCount;
  }
  state.SetItemsProcessed(runs);
  state.counters["evaluations_per_second"] =
      benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
  // An average over single formulas, not passes: 2 allocations in one pass of 8 formulas give
  // 0.25.
  state.counters["allocations_per_run"] =
      runs > 0 ? static_cast<double>(allocations) / static_cast<double>(runs) : 0;
}
BENCHMARK(BM_EvaluateFace);

// Compiling each formula alone before its run, against the block's runs.
void BM_RatioCompileToEvaluate(benchmark::State& state) {
  vek::android_log::ScopedCapture mute(true);
  Face face;
  using Clock = std::chrono::steady_clock;
  Clock::duration compiled{}, evaluated{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kCount; ++i) {
      face.Compile(kFormulas[i]);
      // Each formula gets a block of its own here, freed through its handle at once so that blocks
      // do not pile up over the iterations. The freeing counts as compile time.
      uint32_t handle = 0;
      tvs_finish_tvx(face.view, &handle);
      free_view_data(face.view, handle);
    }
    auto t1 = Clock::now();
    // Uses the numbers from the face's constructor, not those just compiled, whose blocks are
    // already freed.
    for (int i = 0; i < kCount; ++i) face.Evaluate(face.mains[i]);
    auto t2 = Clock::now();
    compiled += t1 - t0;
    evaluated += t2 - t1;
  }
  // Totals over all iterations are divided, so 80 ms of compiling against 4 ms of evaluating gives
  // 20. A zero divisor reports 0.
  state.counters["ratio_compile_to_evaluate"] =
      evaluated.count() > 0
          ? static_cast<double>(compiled.count()) / static_cast<double>(evaluated.count())
          : 0.0;
}
BENCHMARK(BM_RatioCompileToEvaluate);

}  // namespace

BENCHMARK_MAIN();
