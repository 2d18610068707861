// The SpO2 engine on generated seconds of red / infrared / third-wavelength
// PPG and a still accelerometer, fed as raw batches through the
// synchroniser, as a share of real time.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"
#include "wellness/spo2.h"

// Ten minutes of synthetic batches are built once, outside the timing, and replayed through a
// newly initialised engine on every iteration. Main divides the time of one iteration by the 600
// seconds it stands for. Initialisation and both state changes are inside the timed part.
VEK_BENCH_DRIVES(
    "the SpO2 engine on generated PPG and accelerometer seconds fed as raw batches through the "
    "synchroniser",
    "real time");

extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace {

constexpr int kSeconds = 600;

std::vector<spo2_batch_t> Batches() {
  std::vector<spo2_batch_t> out(kSeconds);
  // Amplitude over baseline is 0.024, 0.04 and 0.032 for the three channels, so the first
  // channel's relative swing is 0.6 of the second's.
  const double dc[3] = {130000.0, 150000.0, 140000.0}, amp[3] = {3120.0, 6000.0, 4480.0};
  for (int s = 0; s < kSeconds; ++s) {
    spo2_batch_t& b = out[s];
    std::memset(&b, 0, sizeof b);
    b.accel_count = b.ppg_count = 25;
    for (int i = 0; i < 25; ++i) {
      // 25 samples 40 ms apart fill a second and the next batch follows without a gap: s = 1, i =
      // 2 gives 1001080.
      const uint64_t ms = 1000000 + 1000ull * s + 40ull * i;
      const double t = static_cast<double>(ms) / 1000.0;
      b.ppg[i].time_ms = ms;
      for (int c = 0; c < 3; ++c)
        b.ppg[i].ppg[c] =
            static_cast<uint32_t>(std::lround(dc[c] - amp[c] * std::sin(2 * M_PI * t)));
      // The accelerometer runs 5 ms behind the PPG, so the two streams never share a time stamp
      // and the synchroniser has to match them.
      b.accel[i].time_ms = ms + 5;
      b.accel[i].z = 4096;
    }
  }
  return out;
}

void BM_Spo2Engine(benchmark::State& state) {
  const std::vector<spo2_batch_t> batches = Batches();
  auto ctx = std::make_unique<spo2_context_t>();
  for (auto _ : state) {
    // Needed on each pass: the batches end at 1599960 ms and the replay goes back to 1000000.
    txalg_spo2_init(ctx.get());
    txalg_spo2_process_state_change(ctx.get(), 1);
    for (const spo2_batch_t& b : batches)
      benchmark::DoNotOptimize(txalg_spo2_process_unsynchronized_data(ctx.get(), &b, 0));
    txalg_spo2_process_state_change(ctx.get(), 0);
  }
}
BENCHMARK(BM_Spo2Engine)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto it = reporter.ns().find("BM_Spo2Engine/real_time");
  if (it != reporter.ns().end())
    std::printf("SpO2 engine, one channel, share of real time: %.6f\n",
                it->second / (kSeconds * 1e9));
  return 0;
}
