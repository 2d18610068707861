// Two per-call costs of the framework services, each as a ratio to a
// reference measured in the same run:
// - an atom of 43 fields (the largest the firmware logs) serialised into its
//   record and handed to a sender, against a memcpy of the record's bytes;
// - one inference on the board's model 8 (1200 bytes in, 40 out) through a
//   worker (request, input copy, invoke, output copy, completion), against
//   a memcpy of the input and output bytes.

#include <benchmark/benchmark.h>

#include "vek_bench/time_reporter.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tensorflow/lite/micro/micro_mutable_op_resolver.h"
#include "vek/device/palvine/ml_models.h"
#include "vek/mf_services/ml/ml_worker.h"
#include "vek/mf_services/stats/stats_service.h"
#include "vek_bench/drives.h"

// Times two service calls and, for each, a memcpy of as many bytes as the call moves, then prints
// each pair as a ratio. The atom goes to a sender that only adds up sizes, so no transport cost
// enters. The inference is submitted and processed in turn by the benchmark loop, one request per
// pass. A custom reporter collects the times by benchmark name, and main looks the pairs up once
// all runs are over.
VEK_BENCH_DRIVES(
    "a 43-field atom serialised into its record and handed to a sender, and one inference on the "
    "board's model 8 through a worker",
    "a memcpy of the record's bytes, and of the input and output bytes");

namespace {

using vek::mf_services::ml::MlRequest;
using vek::mf_services::ml::MlWorker;
using vek::mf_services::ml::SharedMlRequest;

// Keeps no record, only the sum of their sizes, so flushing has nothing to do.
class CountingSender : public vek::mf_services::ap::BufferedApSenderInterface {
 public:
  void DoEnqueue(std::initializer_list<Record> records) override {
    for (const Record& record : records) bytes += record.size;
  }
  void DoRequestFlush() override {}
  size_t bytes = 0;
};

// Comes to 5 + 43 + 172 = 220 bytes, and has to follow the number of fields logged below.
constexpr size_t kAtomRecordBytes = 5 + 43 + 43 * 4;
uint8_t g_source[2048];
uint8_t g_copy[2048];

void BM_MemcpyAtomRecord(benchmark::State& state) {
  for (auto _ : state) {
    std::memcpy(g_copy, g_source, kAtomRecordBytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyAtomRecord);

void BM_LogAtomOf43Fields(benchmark::State& state) {
  CountingSender sender;
  vek::mf_services::stats::StatsService service(sender, {});
  int i = 0;
  for (auto _ : state) {
    (void)service.logAtom(100241u, i, 2.0f, 3.0f, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16.0f,
                          17.0f, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30.0f, 31.0f, 32,
                          33, 34, 35, 36, 37, 38, 39, 40, 41, 42.0f, 43.0f);
    // Changes the first field on each pass, so successive atoms are not identical.
    ++i;
  }
  benchmark::DoNotOptimize(sender.bytes);
}
BENCHMARK(BM_LogAtomOf43Fields);

constexpr size_t kInputBytes = 1200;
constexpr size_t kOutputBytes = 40;

void BM_MemcpyInferenceBytes(benchmark::State& state) {
  for (auto _ : state) {
    std::memcpy(g_copy, g_source, kInputBytes);
    // Placed behind the input copy, so the two writes do not overlap and end at byte 1240 of 2048.
    std::memcpy(g_copy + kInputBytes, g_source, kOutputBytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyInferenceBytes);

void BM_InferenceThroughAWorker(benchmark::State& state) {
  namespace models = vek::device::palvine::ml_models;
  // Static, so it is built once although the library may call this function several times while it
  // settles on an iteration count.
  static tflite::MicroMutableOpResolver<1> resolver;
  // Slots and arena are sized from the model list and declared before the worker, so they outlive
  // it.
  std::vector<MlWorker::InterpreterSlot> slots(models::HighLatencyModels().size());
  std::vector<uint8_t> arena(models::kHighLatencyArenaBytes);
  MlWorker worker({"MlHighLatency", nullptr, slots, &resolver, arena, models::HighLatencyModels()});
  if (!worker.StartWorker().ok()) {
    state.SkipWithError("the worker did not start");
    return;
  }
  std::array<uint8_t, kOutputBytes> output{};
  int completed = 0;
  for (auto _ : state) {
    // The callback adds 1 for a successful request and 0 for a failed one, and writes to locals
    // that outlive the loop.
    auto request = MlRequest::CreateInference(
        8, kInputBytes, output, [&completed](void*, bool ok) { completed += ok; }, nullptr);
    // The input must be filled before submission, because the next line gives the request away:
    // release passes ownership to the shared handle.
    std::memcpy(request->input().data(), g_source, kInputBytes);
    worker.SubmitRequest(SharedMlRequest(request.release()));
    // Called once per submission, so requests do not accumulate in the queue.
    worker.ProcessOneRequest();
  }
  // Catches failed as well as uncompleted requests: 999 completions in 1000 iterations mark the
  // whole run as an error.
  if (completed != static_cast<int>(state.iterations())) state.SkipWithError("a request failed");
}
BENCHMARK(BM_InferenceThroughAWorker);

// Prints nothing if either benchmark is absent, as when a filter left it out, or if the reference
// time is not positive. With 300 ns measured and 20 ns for the reference it prints 15.00 x.
void PrintRatio(const std::map<std::string, double>& ns, const char* what, const char* measured,
                const char* reference) {
  const auto m = ns.find(measured);
  const auto r = ns.find(reference);
  if (m == ns.end() || r == ns.end() || r->second <= 0) return;
  std::printf("%s: %.1f ns, %.2f x the reference (%.1f ns)\n", what, m->second,
              m->second / r->second, r->second);
}

}  // namespace

int main(int argc, char** argv) {
  // Filled before any benchmark runs, since both the copies and the model input read it. Values
  // wrap at 256: index 37 gives 262 and stores 6.
  for (size_t i = 0; i < sizeof(g_source); ++i) g_source[i] = static_cast<uint8_t>(i * 7 + 3);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\n");
  // The reporter holds its own results, so they can still be read after the library has shut down.
  PrintRatio(reporter.ns(), "Atom of 43 fields serialised and enqueued", "BM_LogAtomOf43Fields",
             "BM_MemcpyAtomRecord");
  PrintRatio(reporter.ns(), "Inference on model 8 through a worker", "BM_InferenceThroughAWorker",
             "BM_MemcpyInferenceBytes");
  return 0;
}
