// Cost of the voice framing and sub-band blocks as a share of real time on one
// core: analysis + synthesis of one N = 512 frame (160 new samples, 10 ms at
// 16 kHz) and a 48 kHz split + merge of one 20 ms frame with the residual
// band. The counter "real_time_share" is processing time over audio time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vpb_blocks.h"
#include "vx_fixed.h"

namespace {

std::vector<int16_t> Signal(int32_t n, double rate) {
  std::vector<int16_t> x(n);
  uint32_t s = 1;
  for (int32_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    x[i] = (int16_t)(8000 * std::sin(2 * M_PI * 440 * i / rate) + ((int32_t)s >> 21));
  }
  return x;
}

void RealTimeShare(benchmark::State& state, double frame_seconds) {
  state.counters["real_time_share"] =
      benchmark::Counter((double)state.iterations() * frame_seconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AnalysisSynthesis512(benchmark::State& state) {
  const std::vector<int16_t> x = Signal(160, 16000);
  std::vector<int16_t> hist(160, 0), y(160);
  std::vector<int32_t> ola(160, 0), spec(514), packed(257);
  std::vector<int32_t> sa(VPB_ANALYSIS_SCRATCH_WORDS), ss(VPB_SYNTHESIS_SCRATCH_WORDS);
  for (auto _ : state) {
    int16_t e = 0;
    vpb_frame_analysis(hist.data(), x.data(), 160, spec.data(), &e, 512, 1, sa.data());
    for (int32_t b = 0; b < 257; ++b) packed[b] = vx_pack_q15x2(spec[2 * b], spec[2 * b + 1]);
    vpb_frame_synthesis(ola.data(), packed.data(), e, y.data(), 160, 512, 1, ss.data());
    benchmark::DoNotOptimize(y.data());
  }
  RealTimeShare(state, 0.010);
}
BENCHMARK(BM_AnalysisSynthesis512);

void BM_Split6Merge6(benchmark::State& state) {
  const int32_t n = 160;
  const std::vector<int16_t> x = Signal(6 * n, 48000);
  std::vector<int16_t> frame(6 * n), residual(6 * n);
  std::vector<int16_t> work(VPB_FIR_SPLIT6_WORK(n) + VPB_FIR_MERGE6_WORK(n));
  vpb_fir_split6_state_t split{};
  vpb_fir_merge6_state_t merge{};
  ef_frame_desc_t f{};
  f.block_len = (int16_t)n;
  f.ch[0] = frame.data();
  for (auto _ : state) {
    frame = x;
    vpb_fir_split6(&split, 0, &f, &f, residual.data(), work.data());
    vpb_fir_merge6(&merge, 0, &f, &f, residual.data(), 0, 0, work.data());
    benchmark::DoNotOptimize(frame.data());
  }
  RealTimeShare(state, 0.020);
}
BENCHMARK(BM_Split6Merge6);

}  // namespace

BENCHMARK_MAIN();
