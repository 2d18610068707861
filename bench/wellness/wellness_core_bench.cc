// One simulated second of the wellness library with the pedometer and the
// calorie counter on: four 25-sample batches of a 100 Hz walk and one 1 s
// tick. The reference is the second itself: the printed figure is the
// library's time per simulated second as a share of real time.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"
#include "wellness/algo.h"
#include "wellness/clients.h"
#include "wellness/sampling.h"

// Each iteration feeds a context one simulated second of samples, moves a fake clock on by 1000 ms
// and then ticks. The clock, g_ms, is shared by both benchmarks and is never reset, so the second
// carries on from where the first left it. Context setup stays outside the timed loop, and so
// state builds up across iterations. Since an iteration is one second, main only divides its
// nanoseconds by 1e9.
VEK_BENCH_DRIVES(
    "one simulated second of the wellness library with the pedometer and the calorie counter (four "
    "batches and a tick)",
    "real time");

extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace {

uint64_t g_ms = 1000;
uint64_t Mono() { return g_ms; }
// A fixed offset from Mono, so both clocks advance by the same amount.
uint64_t Real() { return g_ms + 1'700'000'000'000ull; }

void BM_WellnessSecondOf100HzWalk(benchmark::State& state) {
  // Words of 8 bytes give the context 8-byte alignment, and the + 2 more than covers the
  // division's remainder: 100 bytes give 14 words, or 112 bytes.
  std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2);
  static uint8_t stats[ALGO_PERSISTENT_STATS_BYTES];
  auto* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  algo_init_unsafe(ctx);
  algo_set_time_hooks_unsafe(ctx, Mono, Real);
  algo_set_persistent_stats_ptr_unsafe(ctx, stats);
  // Comes after the stats pointer is set, since this call has only the context through which to
  // reach the buffer.
  algo_reset_persistent_stats_unsafe(ctx, 0, 0);
  algo_start_unsafe(ctx);
  algo_enable_processing_unsafe(ctx, ALGO_ID_PEDOMETER, 1);
  algo_enable_processing_unsafe(ctx, ALGO_ID_CALORIES, 1);
  uint32_t n = 0;
  algo_accel_sample_t batch[25];
  for (auto _ : state) {
    for (int b = 0; b < 4; ++b) {
      // n runs on across batches and iterations, so the 2 Hz wave has no jump at their borders.
      for (int i = 0; i < 25; ++i, ++n) {
        double t = n / 100.0;
        // Batch 1, sample 3 is stamped g_ms + 280. The second argument is true only for the last
        // sample of a batch.
        batch[i] = {ALGO_SAMPLE_WORD(g_ms + static_cast<uint64_t>(b * 250 + i * 10), i == 24),
                    static_cast<int16_t>(1200 + 480 * std::sin(M_PI * 2 * t)), -600,
                    static_cast<int16_t>(4096 + 1600 * std::sin(2 * M_PI * 2 * t)), 0};
      }
      algo_process_accel_data_unsafe(ctx, batch, 25, HZ_100);
    }
    // The clock moves only after all four batches, whose stamps reach g_ms + 990, so the tick
    // comes later than every sample of its second.
    g_ms += 1000;
    algo_process_tick_unsafe(ctx, 1000);
  }
  // Reading the result keeps the compiler from treating the work as unused.
  benchmark::DoNotOptimize(algo_get_steps(ctx));
}
BENCHMARK(BM_WellnessSecondOf100HzWalk)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same second with the heart-rate pre-processor on: 25 Hz photocurrent
// read against the optical settings history, 100 Hz accelerometer beside it.
void BM_WellnessSecondWithPhotocurrent(benchmark::State& state) {
  std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2);
  auto* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  algo_init_unsafe(ctx);
  algo_set_time_hooks_unsafe(ctx, Mono, Real);
  algo_start_unsafe(ctx);
  generic_client_register_algorithm(ctx, CLIENT_HR_PREPROCESSOR, 11);
  algo_process_tick_unsafe(ctx, 1000);
  algo_measurement_setting_t setting{};
  // The settings are stamped g_ms and the first photocurrent sample g_ms + 1, so every sample
  // falls after the one settings entry, which is sent once.
  setting.time_ms = g_ms;
  for (int c = 0; c < ALGO_PPG_CHANNELS; ++c) setting.enabled[c] = 1;
  algo_process_optical_settings_unsafe(ctx, &setting);
  algo_accel_sample_t accel[25];
  algo_ppg_sample_t ppg[25];
  for (auto _ : state) {
    for (int i = 0; i < 25; ++i) {
      ppg[i] = {ALGO_SAMPLE_WORD(g_ms + 1 + static_cast<uint64_t>(i) * 40, i == 24),
                {1000 + i, 10, 900, 800, 12},
                0};
    }
    // The whole second of photocurrent, up to g_ms + 961, goes in before the first accelerometer
    // batch of that second.
    algo_process_photocurrent_data_unsafe(ctx, ppg, 25, HZ_25);
    for (int b = 0; b < 4; ++b) {
      for (int i = 0; i < 25; ++i) {
        accel[i] = {ALGO_SAMPLE_WORD(g_ms + static_cast<uint64_t>(b * 250 + i * 10), i == 24), 0, 0,
                    4096, 0};
      }
      algo_process_accel_data_unsafe(ctx, accel, 25, HZ_100);
    }
    g_ms += 1000;
    algo_process_tick_unsafe(ctx, 1000);
  }
  benchmark::DoNotOptimize(algo_get_hr_preprocessor(ctx)->ppg_batches);
}
BENCHMARK(BM_WellnessSecondWithPhotocurrent)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& ns = reporter.ns();
  const auto ours = ns.find("BM_WellnessSecondOf100HzWalk/real_time");
  if (ours != ns.end()) {
    std::printf("wellness library per second of 100 Hz input and tick / one second: %.6f\n",
                ours->second / 1e9);
  }
  const auto ppg = ns.find("BM_WellnessSecondWithPhotocurrent/real_time");
  if (ppg != ns.end()) {
    std::printf("wellness library per second with photocurrent and tick / one second: %.6f\n",
                ppg->second / 1e9);
  }
  return 0;
}
