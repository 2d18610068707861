// Cost of the band suppression stages as a share of real time on one core:
// band gains, gain ceiling and comfort noise on 257 bins (T = 256 at 16 kHz,
// 24 bands) per 20 ms frame, with the band noise floor that feeds them.
// The counter "real_time_share" is processing time over audio time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vek_bench/drives.h"
#include "vpb_nr_chain.h"
#include "vpb_suppress.h"
#include "vx_fixed.h"

VEK_BENCH_DRIVES(
    "the band suppression stages (band gains, gain ceiling, comfort noise, band noise floor) "
    "called directly, as the frame calls them",
    "real time");

namespace {

void BM_BandGainsFloorCeilingComfort257(benchmark::State& state) {
  constexpr int32_t kT = 256, kBins = 257;
  static vpb_band_layout_t lay;
  int16_t lc[2] = {24, 700};
  vpb_band_layout_init(lc, &lay, 2, kT);
  static vpb_band_cfg_t cfg;
  std::memset(&cfg, 0, sizeof cfg);
  cfg.f[0] = 16384, cfg.f[1] = 3277, cfg.f[2] = 16384;
  for (int i = 0; i < 24; ++i) cfg.f[3 + i] = 4915;
  cfg.f[6152] = 3000, cfg.f[6153] = 6000, cfg.f[6154] = 22938, cfg.f[6155] = 22938;
  cfg.f[6156] = 2, cfg.f[6158] = 4096;
  std::vector<uint64_t> gmem((vpb_band_stats_init(&cfg, nullptr, &lay) + 7) / 8, 0);
  vpb_band_stats_init(&cfg, gmem.data(), &lay);
  auto* gs = reinterpret_cast<vpb_band_stats_state_t*>(gmem.data());
  const int16_t fp[3] = {6000, 150, 5};
  std::vector<uint64_t> fmem((vpb_band_floor_init(fp, nullptr, &lay) + 7) / 8, 0);
  vpb_band_floor_init(fp, fmem.data(), &lay);
  auto* fs = reinterpret_cast<vpb_band_floor_state_t*>(fmem.data());
  const int16_t ceiling[3] = {32767, 3277, 10};
  const int16_t comfort[6] = {0, 0, 0, 8000, 0, 32767};
  std::vector<int32_t> pow(kBins), spec(kBins);
  std::vector<int16_t> gains(kBins);
  uint32_t s = 1;
  int32_t frame = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < kBins; ++k) {
      s = s * 1664525u + 1013904223u;
      pow[k] = (int32_t)(s >> 8);
      spec[k] = (int32_t)s;
      gs->pow_a[k] = gs->pow_b[k] = fs->bin_amp[k] * fs->bin_amp[k];
    }
    vpb_band_floor_update(fp, fs, &lay, pow.data(), 0, 0, 0, kT);
    vpb_band_stats_process(&cfg, gs, &lay, gains.data(), pow.data(), 6, 1, 0, 0, kT);
    vpb_gain_ceiling_apply(ceiling, gains.data(), 1, 1, 1, frame++, 2, kT);
    vpb_comfort_noise_add(comfort, fs, spec.data(), 0, gains.data(), 1, 0, 0, kBins, kT);
    benchmark::DoNotOptimize(spec.data());
  }
  state.counters["real_time_share"] =
      benchmark::Counter((double)state.iterations() * 0.020,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BandGainsFloorCeilingComfort257);

}  // namespace

// The whole single-channel suppression chain: analysis, band floor, band
// gains, ceiling, comfort noise, synthesis and the gated level control on
// 10 ms frames at 16 kHz.
void BM_NrChainFrame(benchmark::State& state) {
  vpb_nr_tuning_t t;
  vpb_nr_default_tuning(&t);
  t.level_control = 1;
  t.level_gate = 1;
  std::vector<uint64_t> mem(1, 0);
  for (int32_t r = 8; r > 0;) {
    mem.assign(((size_t)r + 7) / 8, 0);
    r = vpb_nr_chain_init(&t, mem.data(), (int32_t)(8 * mem.size()));
  }
  auto* c = reinterpret_cast<vpb_nr_chain_t*>(mem.data());
  int16_t in[VPB_NR_CHAIN_FRAME], out[VPB_NR_CHAIN_FRAME];
  uint32_t s = 1;
  for (auto _ : state) {
    for (int16_t& v : in) {
      s = s * 1664525u + 1013904223u;
      v = (int16_t)((int32_t)(s >> 16) / 8 - 2048);
    }
    vpb_nr_chain_frame(c, in, out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["real_time_share"] =
      benchmark::Counter((double)state.iterations() * 0.010,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NrChainFrame);

BENCHMARK_MAIN();
