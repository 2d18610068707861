// Markup parser throughput on a large generated watch face, reported with
// expat parsing the same bytes in the same run: "ratio_to_expat" is the
// parser's time over expat's.
#include <android/log_capture.h>
#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <string>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_parser.h"

namespace {

const std::string& Markup() {
  static const std::string markup = [] {
    std::string text = "<svg id='face' width='100%' height='100%'>\n";
    for (int g = 0; g < 200; g++) {
      text += "  <g id='group" + std::to_string(g) + "' opacity='0.5'>\n    <!-- ticks of the dial -->\n";
      for (int i = 0; i < 20; i++) {
        text += "    <rect id='r" + std::to_string(g * 20 + i) +
                "' x='12' y=\"34\" width='5' height='20' fill='#FF8000' rx='1'/>\n";
      }
      text += "    <circle cx='50%' cy='50%' r='3' fill='white'/>\n  </g>\n";
    }
    text += "</svg>\n";
    return text;
  }();
  return markup;
}

struct Engine {
  gluecontext* ctx = glueCreate(nullptr);
  svgml_handle_context* handles = nullptr;
  Engine() {
    glueInitMultithreadingMutex(ctx);
    glueLockMultithreadingMutex(ctx);
    handles = create_handle_context(ctx);
    glueSetHandleContext(ctx, handles);
  }
  ~Engine() {
    delete_temporary_handles(ctx);
    delete_handle_context(handles);
    glueUnlockMultithreadingMutex(ctx);
    glueDelete(ctx);
  }
};

bool ParseOnce(Engine& engine) {
  const std::string& markup = Markup();
  svgml* view = create_svgml(engine.ctx, "bench.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  if (view == nullptr || create_parser(view) != 0) return false;
  parse_svgml(view, static_cast<int>(markup.size()), markup.data());
  parse_svgml_finish(view);
  bool ok = view->record->last_error == 0 && view->end_offset > view->first_offset;
  delete_parser(view);
  delete_svgml(view);
  return ok;
}

void StartElement(void* user, const XML_Char*, const XML_Char**) { ++*static_cast<int*>(user); }
void EndElement(void*, const XML_Char*) {}

bool ExpatOnce() {
  const std::string& markup = Markup();
  XML_Parser parser = XML_ParserCreate(nullptr);
  int elements = 0;
  XML_SetUserData(parser, &elements);
  XML_SetElementHandler(parser, StartElement, EndElement);
  bool ok = XML_Parse(parser, markup.data(), static_cast<int>(markup.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok && elements > 0;
}

void BM_SvgmlParser(benchmark::State& state) {
  vek::android_log::ScopedCapture mute(true);
  Engine engine;
  for (auto _ : state) {
    if (!ParseOnce(engine)) state.SkipWithError("markup did not parse");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Markup().size()));
}
BENCHMARK(BM_SvgmlParser)->Unit(benchmark::kMillisecond);

void BM_Expat(benchmark::State& state) {
  for (auto _ : state) {
    if (!ExpatOnce()) state.SkipWithError("expat failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Markup().size()));
}
BENCHMARK(BM_Expat)->Unit(benchmark::kMillisecond);

// Both parsers in alternation; the counter is the ratio of their times.
void BM_RatioToExpat(benchmark::State& state) {
  vek::android_log::ScopedCapture mute(true);
  Engine engine;
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    ParseOnce(engine);
    auto t1 = Clock::now();
    ExpatOnce();
    auto t2 = Clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  state.counters["ratio_to_expat"] =
      theirs.count() > 0 ? static_cast<double>(ours.count()) / static_cast<double>(theirs.count()) : 0.0;
  state.counters["bytes"] = static_cast<double>(Markup().size());
}
BENCHMARK(BM_RatioToExpat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
