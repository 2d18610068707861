// Markup parser throughput on a large generated watch face (the benchmark
// document, 4,401 elements) and on generated watch faces of about 150, 500
// and 2,000 elements, reported with expat parsing the same bytes in the same
// run: "ratio_to_expat" is the parser's time over expat's. The ratio should
// not grow with the size of the face.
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
#include "svgml_bench_documents.h"

namespace {

// The markup of a benchmark argument: 0 the benchmark document, else a
// generated face of about that many elements.
const std::string& MarkupOf(int elements) {
  static std::string faces[4];
  if (elements == 0) return svgml_bench::BenchmarkDocument();
  std::string& face = faces[elements <= 150 ? 0 : elements <= 500 ? 1 : 2];
  if (face.empty()) face = svgml_bench::Face(elements);
  return face;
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

bool ParseOnce(Engine& engine, const std::string& markup) {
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

bool ExpatOnce(const std::string& markup) {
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
    if (!ParseOnce(engine, MarkupOf(static_cast<int>(state.range(0))))) state.SkipWithError("markup did not parse");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MarkupOf(static_cast<int>(state.range(0))).size()));
}
BENCHMARK(BM_SvgmlParser)->Arg(0)->Arg(150)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_Expat(benchmark::State& state) {
  for (auto _ : state) {
    if (!ExpatOnce(MarkupOf(static_cast<int>(state.range(0))))) state.SkipWithError("expat failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MarkupOf(static_cast<int>(state.range(0))).size()));
}
BENCHMARK(BM_Expat)->Arg(0)->Arg(150)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

// Counts the elements expat reads, for the report.
int ExpatElements(const std::string& markup) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  int elements = 0;
  XML_SetUserData(parser, &elements);
  XML_SetElementHandler(parser, StartElement, EndElement);
  XML_Parse(parser, markup.data(), static_cast<int>(markup.size()), 1);
  XML_ParserFree(parser);
  return elements;
}

// Both parsers in alternation; the counter is the ratio of their times.
// Argument 0 is the benchmark document, others a generated face of about
// that many elements.
void BM_RatioToExpat(benchmark::State& state) {
  vek::android_log::ScopedCapture mute(true);
  Engine engine;
  const std::string& markup = MarkupOf(static_cast<int>(state.range(0)));
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    ParseOnce(engine, markup);
    auto t1 = Clock::now();
    ExpatOnce(markup);
    auto t2 = Clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  state.counters["ratio_to_expat"] =
      theirs.count() > 0 ? static_cast<double>(ours.count()) / static_cast<double>(theirs.count()) : 0.0;
  state.counters["bytes"] = static_cast<double>(markup.size());
  state.counters["elements"] = static_cast<double>(ExpatElements(markup));
}
BENCHMARK(BM_RatioToExpat)->Arg(0)->Arg(150)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
