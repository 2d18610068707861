// A compiled 5,000-element view loaded from memory (copied into blocks, and
// in place) against parsing its markup, in the same run:
// "ratio_parse_to_load" is the parse's time over the load's and should stay
// at 10 or more.
#include <android/log_capture.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "svgml/svgml_compiled.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_parser.h"
#include "vek_bench/drives.h"

// Builds one large markup text, then times turning it into a view by parsing and by loading the
// compiled bytes that a successful parse can write out. ParseOnce and LoadOnce each create and
// delete a view of their own, so view creation and deletion count in both times. The text and the
// compiled bytes are function-level statics shared by the benchmarks, while each benchmark run
// makes its own Engine. Compiled has to be called before the timed loop, since its first call does
// a whole parse.
VEK_BENCH_DRIVES("a compiled 5,000-element view loaded from memory, copied into blocks and in place",
                 "parsing the same view's markup");

namespace {

constexpr int kElements = 5000;

// A face of kElements elements: rings of ticks and numerals, and hands.
const std::string& Markup() {
  static const std::string markup = [] {
    std::string text = "<svg id='face' width='100%' height='100%'>\n";
    int made = 1;
    // The count starts at 1 for the root, and four places are kept for the hands group and its
    // three lines. A full ring is 25 elements, so 199 rings bring the count to 4976; the last
    // group and 19 children make 4996, and the hands complete 5000.
    for (int g = 0; made < kElements - 4; g++) {
      text += "  <g id='ring" + std::to_string(g) + "' transform='rotate(" + std::to_string(g % 60 * 6) + ")'>\n";
      made++;
      for (int i = 0; i < 24 && made < kElements - 4; i++, made++) {
        // In a full ring i = 0, 6, 12 and 18 become numerals reading 0, 3, 6 and 9, and the other
        // 20 children are ticks.
        if (i % 6 == 0) {
          text += "    <text id='n" + std::to_string(made) + "' x='50%' y='8%' font-size='18' fill='white'>" +
                  std::to_string(i / 2) + "</text>\n";
        } else {
          text += "    <rect id='t" + std::to_string(made) +
                  "' x='49.5%' y='2%' width='1%' height='4%' fill='#FF8000' rx='1'/>\n";
        }
      }
      text += "  </g>\n";
    }
    text += "  <g id='hands'>\n";
    for (const char* hand : {"hour", "minute", "second"}) {
      text += std::string("    <line id='") + hand + "' x1='50%' y1='50%' x2='50%' y2='20%' stroke='white'/>\n";
    }
    text += "  </g>\n</svg>\n";
    return text;
  }();
  return markup;
}

// Gives the same checksum to each engine, although the cached bytes are written under one engine
// and loaded under others.
int Checksum(gluecontext*, uint32_t* out) {
  *out = 1;
  return 0;
}

// Holds the engine's lock for its whole life, so the helpers below call into the context without
// locking.
struct Engine {
  gluecontext* ctx = glueCreate(nullptr);
  svgml_handle_context* handles = nullptr;
  Engine() {
    glueInitMultithreadingMutex(ctx);
    glueLockMultithreadingMutex(ctx);
    handles = create_handle_context(ctx);
    glueSetHandleContext(ctx, handles);
    glueSetWidgetSetChecksumCallback(ctx, Checksum);
  }
  // Undoes the constructor backwards: the handles go while the lock is held and the context still
  // exists, and the context goes last.
  ~Engine() {
    delete_temporary_handles(ctx);
    delete_handle_context(handles);
    glueUnlockMultithreadingMutex(ctx);
    glueDelete(ctx);
  }
};

svgml* NewView(Engine& engine, uint32_t flags) {
  return create_svgml(engine.ctx, "bench.svgml", 400, 400, flags, nullptr, nullptr, nullptr, nullptr);
}

bool ParseOnce(Engine& engine, std::vector<uint8_t>* compiled = nullptr) {
  svgml* view = NewView(engine, 0);
  if (view == nullptr || create_parser(view) != 0) return false;
  parse_svgml(view, static_cast<int>(Markup().size()), Markup().data());
  parse_svgml_finish(view);
  delete_parser(view);
  // The offsets are compared as well as the error, so a parse that produced no elements counts as
  // a failure.
  bool ok = view->record->last_error == 0 && view->end_offset > view->first_offset;
  if (ok && compiled != nullptr) {
    // The writer appends each piece it is handed, so the vector grows to the whole buffer; 0
    // reports success. This has to happen before the view is deleted.
    ok = write_svgml_buffer_to_pipe(view, compiled, [](gluecontext*, void* out, const void* bytes, int length) {
           auto* v = static_cast<std::vector<uint8_t>*>(out);
           v->insert(v->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
           return 0;
         }) == 0;
  }
  delete_svgml(view);
  return ok;
}

// The bytes must stay unchanged and alive until the view is deleted, because an in-place load
// works on them directly.
bool LoadOnce(Engine& engine, const std::vector<uint8_t>& compiled, uint32_t flags) {
  svgml* view = NewView(engine, flags);
  if (view == nullptr) return false;
  bool ok = read_svgml_buffer_from_mapped_memory(view, compiled.data(), static_cast<uint32_t>(compiled.size())) == 0;
  delete_svgml(view);
  return ok;
}

const std::vector<uint8_t>& Compiled(Engine& engine) {
  static std::vector<uint8_t> compiled;
  // Only an empty cache triggers the parse, so later benchmarks reuse the bytes whatever engine
  // they pass.
  if (compiled.empty()) ParseOnce(engine, &compiled);
  return compiled;
}

void BM_Parse(benchmark::State& state) {
  vek::android_log::ScopedCapture mute(true);
  Engine engine;
  for (auto _ : state) {
    if (!ParseOnce(engine)) state.SkipWithError("markup did not parse");
  }
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

// Argument: the load flags (0 copied into blocks, 4 in place).
void BM_LoadCompiled(benchmark::State& state) {
  vek::android_log::ScopedCapture mute(true);
  Engine engine;
  const auto& compiled = Compiled(engine);
  for (auto _ : state) {
    if (!LoadOnce(engine, compiled, static_cast<uint32_t>(state.range(0)))) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * compiled.size()));
}
BENCHMARK(BM_LoadCompiled)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

// Parse and load in alternation; the counter is the ratio of their times.
void BM_RatioParseToLoad(benchmark::State& state) {
  vek::android_log::ScopedCapture mute(true);
  Engine engine;
  const auto& compiled = Compiled(engine);
  using Clock = std::chrono::steady_clock;
  Clock::duration parse{}, load{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    ParseOnce(engine);
    // One reading ends the parse and starts the load, so no time falls between the two.
    auto t1 = Clock::now();
    LoadOnce(engine, compiled, static_cast<uint32_t>(state.range(0)));
    auto t2 = Clock::now();
    parse += t1 - t0;
    load += t2 - t1;
  }
  // Divides the summed times, not the average of per-iteration ratios: 40 ms of parsing against 2
  // ms of loading gives 20. A load total of zero ticks reports 0 instead of dividing by zero.
  state.counters["ratio_parse_to_load"] =
      load.count() > 0 ? static_cast<double>(parse.count()) / static_cast<double>(load.count()) : 0.0;
  state.counters["bytes"] = static_cast<double>(compiled.size());
}
BENCHMARK(BM_RatioParseToLoad)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
