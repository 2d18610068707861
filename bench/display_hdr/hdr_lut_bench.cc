// One ToneMapping_3DLuts call per path (static, histogram, HLG) through the
// library object, as the colour adapter makes it. Counters:
// "frame_share" is the call's time over a 16.7 ms frame on one core, and
// "ratio_to_pq_round_trip" its time over a std::pow PQ decode and encode of
// the 4913 grid points (three channels), measured in alternation in the same
// run.
#include <android/log_capture.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "hdr/hdr_algorithm.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "one ToneMapping_3DLuts call per path (static, histogram, HLG) through the library object, as "
    "the colour adapter makes it",
    "a 16.7 ms frame on one core, and a std::pow PQ decode and encode of the grid points");

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameSeconds = 1.0 / 60.0;

enum Path { kStatic = 0, kHistogram = 1, kHlg = 2 };

template <typename T>
HdrPropertyPayload Descriptor(uint32_t type, T* record) {
  return {uint32_t(sizeof(T)), type, reinterpret_cast<uintptr_t>(record)};
}

// The reference: every grid value decoded from PQ and encoded back, by the
// standard's formulas in double precision.
double PqRoundTrip(std::vector<double>& samples) {
  constexpr double m1 = 0.1593017578125, m2 = 78.84375;
  constexpr double c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
  double sum = 0.0;
  for (double& v : samples) {
    double p = std::pow(v, 1.0 / m2);
    double linear = std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
    double y = std::pow(linear, m1);
    v = std::pow((c1 + c2 * y) / (1.0 + c3 * y), m2);
    sum += v;
  }
  return sum;
}

struct Setup {
  HdrLibInterface* lib = GetHdrLibInterface();
  std::unique_ptr<TmLutsInput> input = std::make_unique<TmLutsInput>();
  std::unique_ptr<Tm3DLutsOutput> output = std::make_unique<Tm3DLutsOutput>();
  std::unique_ptr<DerivedBuffered> derived = std::make_unique<DerivedBuffered>();
  std::vector<uint32_t> bins = std::vector<uint32_t>(kHistogramBins, 0);

  explicit Setup(Path path) {
    lib->Init();
    *input = {};
    *derived = {};
    input->meta.transfer = path == kHlg ? 18 : 16;
    input->meta.colorPrimaries = 9;  // BT.2020
    input->meta.range = 1;
    input->blend_gamut = HDR_COLOR_SPACE_DCI_P3;
    input->blend_gamma = 2;  // gamma 2.2
    input->lut_bit_depth = 10;
    input->sdr_brightness_ratio = 1.0f;
    if (path == kHistogram) {
      // A frame from black to about 1000 nits, analysed as the adapter does.
      for (int code = 64; code < 760; ++code) bins[size_t(code)] = uint32_t(1 + code % 7);
      HdrHistogram hist{bins.data(), kHistogramBins, 1080, 2400};
      TmMetaDataInput analysis{};
      analysis.buffered = derived.get();
      analysis.meta = &input->meta;
      analysis.histogram = &hist;
      auto in = Descriptor(HdrProperty_AnalyzeMetadata, &analysis);
      auto out = Descriptor(HdrProperty_ProcessedMetadata, &derived->pending);
      lib->Call(HdrCall_CheckMetadata, in, out);
      input->derived = derived.get();
    }
  }
  ~Setup() { lib->Release(); }
  int Run() {
    auto in = Descriptor(HdrProperty_TmLutsInput, input.get());
    auto out = Descriptor(HdrProperty_TmLutsOutput, output.get());
    return lib->Call(HdrCall_Tm3DLuts, in, out);
  }
};

void BM_ToneMapping3DLuts(benchmark::State& state) {
  vek::android_log::ScopedCapture quiet(true);
  Setup setup(static_cast<Path>(state.range(0)));
  std::vector<double> grid(size_t(kLut3DEntries) * 3);
  Clock::duration lut{}, reference{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    int rc = setup.Run();
    auto t1 = Clock::now();
    for (size_t i = 0; i < grid.size(); ++i) grid[i] = double(i % 4096) / 4095.0;
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(PqRoundTrip(grid));
    auto t3 = Clock::now();
    lut += t1 - t0;
    reference += t3 - t2;
    if (rc != 0 || setup.output->valid != 1) {
      state.SkipWithError("the 3D LUT call failed");
      break;
    }
    quiet.Clear();
  }
  const double calls = double(state.iterations());
  const double lut_s = std::chrono::duration<double>(lut).count() / calls;
  const double ref_s = std::chrono::duration<double>(reference).count() / calls;
  state.counters["lut_us"] = lut_s * 1e6;
  state.counters["pq_round_trip_us"] = ref_s * 1e6;
  state.counters["frame_share"] = lut_s / kFrameSeconds;
  state.counters["ratio_to_pq_round_trip"] = ref_s > 0 ? lut_s / ref_s : 0.0;
  state.counters["custom_grid"] = setup.output->custom_grid;
}
BENCHMARK(BM_ToneMapping3DLuts)
    ->ArgName("path")
    ->Arg(kStatic)
    ->Arg(kHistogram)
    ->Arg(kHlg)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
