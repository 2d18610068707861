// Markup parser throughput on a large generated watch face (the benchmark
// document, 4,401 elements) and on generated watch faces of about 150, 500
// and 2,000 elements of each face family, reported with expat parsing the
// same bytes in the same run: "ratio_to_expat" is the parser's time over
// expat's. The ratio should not grow with the size of the face.
//
// After the timed runs the benchmark counts instructions, which repeat from
// run to run where times do not: for each document it runs itself twice
// under callgrind (valgrind --tool=callgrind, when valgrind is on the PATH;
// --instructions=0 leaves this out), once parsing the markup with the
// parser and once with expat, and prints the ratio of the two counts.
#include <android/log_capture.h>
#include <benchmark/benchmark.h>
#include <expat.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_parser.h"
#include "svgml_bench_documents.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "the markup parser on generated watch faces of every family and on the benchmark document, as a view reads its "
    "file",
    "expat parsing the same bytes (time, and instructions under callgrind)");

namespace {

using svgml_bench::FaceFamily;
constexpr FaceFamily kFamilies[] = {FaceFamily::kTurnedTicks, FaceFamily::kPlacedTicks, FaceFamily::kMixed,
                                    FaceFamily::kComplications};
constexpr int kSizes[] = {150, 500, 2000};

// The markup of a benchmark argument: 0 the benchmark document, else a
// generated face of the family of about that many elements.
const std::string& MarkupOf(int elements, int family = 0) {
  static std::string faces[std::size(kFamilies)][std::size(kSizes)];
  if (elements == 0) return svgml_bench::BenchmarkDocument();
  std::string& face = faces[family][elements <= 150 ? 0 : elements <= 500 ? 1 : 2];
  if (face.empty()) face = svgml_bench::Face(elements, kFamilies[family]);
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

const std::string& MarkupOf(const benchmark::State& state) {
  return MarkupOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

// Arguments: elements (0: the benchmark document) and the face family.
void Documents(benchmark::internal::Benchmark* b) {
  b->ArgNames({"elements", "family"})->Args({0, 0});
  for (size_t family = 0; family < std::size(kFamilies); ++family) {
    for (int size : kSizes) b->Args({size, static_cast<int64_t>(family)});
  }
  b->Unit(benchmark::kMillisecond);
}

void BM_SvgmlParser(benchmark::State& state) {
  vek::android_log::ScopedCapture mute(true);
  Engine engine;
  const std::string& markup = MarkupOf(state);
  for (auto _ : state) {
    if (!ParseOnce(engine, markup)) state.SkipWithError("markup did not parse");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * markup.size()));
}
BENCHMARK(BM_SvgmlParser)->Apply(Documents);

void BM_Expat(benchmark::State& state) {
  const std::string& markup = MarkupOf(state);
  for (auto _ : state) {
    if (!ExpatOnce(markup)) state.SkipWithError("expat failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * markup.size()));
}
BENCHMARK(BM_Expat)->Apply(Documents);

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
  const std::string& markup = MarkupOf(state);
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
BENCHMARK(BM_RatioToExpat)->Apply(Documents);

// The parses whose instructions are counted (functions of their own, for
// callgrind's --toggle-collect).
[[gnu::noinline]] bool MeasuredParse(Engine& engine, const std::string& markup) { return ParseOnce(engine, markup); }
[[gnu::noinline]] bool MeasuredExpat(const std::string& markup) { return ExpatOnce(markup); }

// The child's side: one parse of the document, after one that warms the
// engine's tables as a running engine has them. "ours:E:F" or "expat:E:F".
int CountChild(const char* what) {
  char reader[8] = {};
  int elements = 0, family = 0;
  if (std::sscanf(what, "%7[a-z]:%d:%d", reader, &elements, &family) != 3 || family < 0 ||
      family >= static_cast<int>(std::size(kFamilies))) {
    return 2;
  }
  const std::string& markup = MarkupOf(elements, family);
  if (std::strcmp(reader, "expat") == 0) return ExpatOnce(markup) && MeasuredExpat(markup) ? 0 : 1;
  vek::android_log::ScopedCapture mute(true);
  Engine engine;
  return ParseOnce(engine, markup) && MeasuredParse(engine, markup) ? 0 : 1;
}

// Instructions of one measured parse in a child run under callgrind; -1
// when it could not be counted.
long long CountInstructions(const char* self, const char* reader, int elements, int family) {
  const std::string out = "/tmp/svgml_parser_bench." + std::to_string(getpid()) + ".callgrind";
  const char* measured = std::strcmp(reader, "expat") == 0 ? "*MeasuredExpat*" : "*MeasuredParse*";
  const std::string command =
      "valgrind --tool=callgrind --collect-atstart=no '--toggle-collect=" + std::string(measured) +
      "' --callgrind-out-file=" + out + " '" + self + "' --count_child=" + reader + ":" + std::to_string(elements) +
      ":" + std::to_string(family) + " >/dev/null 2>&1";
  long long count = -1;
  if (std::system(command.c_str()) == 0) {
    std::ifstream file(out);
    for (std::string line; std::getline(file, line);) {
      if (line.rfind("summary: ", 0) == 0) count = std::atoll(line.c_str() + 9);
    }
  }
  std::remove(out.c_str());
  return count > 0 ? count : -1;
}

void PrintInstructionRatios(const char* self) {
  if (std::system("command -v valgrind >/dev/null 2>&1") != 0) {
    std::printf("\nInstructions: valgrind is not on the PATH; no counts.\n");
    return;
  }
  std::printf("\nInstructions of one parse (callgrind), the parser against expat on the same bytes:\n");
  auto row = [&](const char* name, int elements, int family) {
    long long ours = CountInstructions(self, "ours", elements, family);
    long long theirs = CountInstructions(self, "expat", elements, family);
    if (ours < 0 || theirs < 0) {
      std::printf("  %-28s %5d elements: not counted\n", name, elements);
      return;
    }
    std::printf("  %-28s %5d elements: parser %11lld, expat %11lld, ratio %.3f\n", name,
                ExpatElements(MarkupOf(elements, family)), ours, theirs,
                static_cast<double>(ours) / static_cast<double>(theirs));
  };
  row("benchmark document", 0, 0);
  for (size_t family = 0; family < std::size(kFamilies); ++family) {
    for (int size : kSizes) row(svgml_bench::FamilyName(kFamilies[family]), size, static_cast<int>(family));
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool instructions = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--count_child=", 14) == 0) return CountChild(argv[i] + 14);
    if (std::strcmp(argv[i], "--instructions=0") == 0) {
      instructions = false;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (instructions) PrintInstructionRatios(argv[0]);
  return 0;
}
