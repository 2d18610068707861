// Recording one entry of the vibrator service's history: an event emitted
// through the tracing facility into the recorder layer and its records (the
// system log left out), from one and from four threads at once. The
// reference, in the same run, is what one entry must at least cost: two
// text copies and one lock. Prints the time per entry of each and their
// ratio, for each thread count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "vek_bench/drives.h"
#include "vibrator_logger/vibrator_logger.h"

VEK_BENCH_DRIVES(
    "one entry of the vibrator service's history recorded through the tracing facility into the "
    "recorder layer, from one and four threads",
    "two text copies and one lock");

namespace {

constexpr int kEntries = 1000;
// Nanoseconds per entry: [recorder, reference][1 thread, 4 threads].
double g_ns[2][2] = {};

const std::string kName = "Vibrator operation failed: Vibrator on failed";
const std::string kFields = "timeout_ms=100, callback=None";

template <int kWhich, typename Op>
void Measure(benchmark::State& state, Op op) {
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kEntries; ++i) op();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntries);
  if (state.thread_index() == 0 && state.iterations() > 0) {
    g_ns[kWhich][state.threads() == 1 ? 0 : 1] =
        seconds * 1e9 / (static_cast<double>(state.iterations()) * kEntries);
  }
}

void BM_RecordEntry(benchmark::State& state) {
  Measure<0>(state, [] {
    vibhal::tracing::Emit(vibhal::tracing::Level::kDebug, "bench", kName,
                          {{"timeout_ms", "100"}, {"callback", "None"}});
  });
}
BENCHMARK(BM_RecordEntry)->Threads(1)->Threads(4)->UseRealTime();

std::mutex g_lock;
std::string g_name, g_fields;

void BM_TwoCopiesAndALock(benchmark::State& state) {
  Measure<1>(state, [] {
    std::string name = kName;
    std::string fields = kFields;
    std::lock_guard<std::mutex> hold(g_lock);
    g_name.swap(name);
    g_fields.swap(fields);
    benchmark::DoNotOptimize(g_name.data());
  });
}
BENCHMARK(BM_TwoCopiesAndALock)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  auto records = std::make_shared<vibrator_logger::Records>();
  vibhal::tracing::SetLayers({std::make_shared<vibrator_logger::RecorderLayer>(records)});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int t = 0; t < 2; ++t) {
    if (g_ns[0][t] > 0 && g_ns[1][t] > 0) {
      std::printf(
          "%d thread(s): recording %.1f ns per entry, two copies and a lock %.1f ns, ratio %.1f\n",
          t == 0 ? 1 : 4, g_ns[0][t], g_ns[1][t], g_ns[0][t] / g_ns[1][t]);
    }
  }
  return 0;
}
