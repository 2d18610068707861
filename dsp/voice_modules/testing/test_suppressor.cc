// The test suppressor: the blocks wired in the order a module runs them.
#include "voice/vx_test_suppressor.h"

#include <algorithm>
#include <cstring>

#include "vpb_blocks.h"
#include "vpb_suppress.h"
#include "vx_fixed.h"

namespace vx::kit {

namespace {

constexpr int32_t kN = 256;      // analysis transform
constexpr int32_t kBins = 129;
constexpr int32_t kBandT = 128;  // band blocks' transform size for 129 bins at 16 kHz
constexpr int32_t kRate = 2;     // 16 kHz
// Exponent of the band noise (bin amplitudes squared) as the band-gain block
// reads it. The gain block takes the bin powers 6 steps up (its shift for
// T = 128 is 6 above the floor's), so both see band means on one scale.
constexpr int16_t kNoiseExp = 26;
// Scale of the bin powers: a full-scale bin lands near 2^30 in the floor's
// band means, a -60 dB one well above its resolution.
constexpr int32_t kPowBias = -40;

}  // namespace

struct TestSuppressor::Impl {
  SuppressorTuning tune;
  vpb_frame_cfg_t fc;
  std::vector<int16_t> hist;
  std::vector<int32_t> ola, spec, packed, sa, ss, pow;
  std::vector<int16_t> gains;
  vpb_band_layout_t layout;
  vpb_band_cfg_t gain_cfg;
  std::vector<uint64_t> gain_mem, floor_mem;
  int16_t floor_params[3] = {6000, 150, 5};  // a, window 1.5 s, 5 sub-windows
  int16_t ceiling[3] = {32767, 3277, 10};     // hold gains low while the floor starts
  int16_t comfort[6] = {0, 0, 0, 0, 0, 32767};
  int32_t frames = 0;

  vpb_band_stats_state_t* gain_state() {
    return reinterpret_cast<vpb_band_stats_state_t*>(gain_mem.data());
  }
  vpb_band_floor_state_t* floor_state() {
    return reinterpret_cast<vpb_band_floor_state_t*>(floor_mem.data());
  }
};

TestSuppressor::TestSuppressor(const SuppressorTuning& t) : impl_(new Impl) {
  Impl& m = *impl_;
  m.tune = t;
  m.fc = vpb_frame_cfg(kN);
  m.hist.assign(m.fc.overlap, 0);
  m.ola.assign(m.fc.overlap, 0);
  m.spec.assign(2 * kBins, 0);
  m.packed.assign(kBins, 0);
  m.sa.assign(VPB_ANALYSIS_SCRATCH_WORDS, 0);
  m.ss.assign(VPB_SYNTHESIS_SCRATCH_WORDS, 0);
  m.pow.assign(kBins, 0);
  m.gains.assign(kBins, 32767);
  std::memset(&m.layout, 0, sizeof m.layout);
  int16_t lc[2] = {t.bands, t.corner_hz};
  vpb_band_layout_init(lc, &m.layout, kRate, kBandT);
  std::memset(&m.gain_cfg, 0, sizeof m.gain_cfg);
  int16_t* p = m.gain_cfg.f;
  p[0] = 16384, p[1] = 3277, p[2] = 16384;
  for (int32_t i = 0; i < m.layout.n_bands; ++i) p[3 + i] = t.min_gain;
  p[6152] = 3000, p[6153] = 6000, p[6154] = 22938, p[6155] = 22938;
  p[6156] = t.oversubtract_exp;
  p[6158] = 4096;
  m.gain_mem.assign((vpb_band_stats_init(&m.gain_cfg, nullptr, &m.layout) + 7) / 8, 0);
  vpb_band_stats_init(&m.gain_cfg, m.gain_mem.data(), &m.layout);
  m.gain_state()->e_pow_a = kNoiseExp;
  m.gain_state()->e_pow_b = kNoiseExp;
  m.floor_mem.assign((vpb_band_floor_init(m.floor_params, nullptr, &m.layout) + 7) / 8, 0);
  vpb_band_floor_init(m.floor_params, m.floor_mem.data(), &m.layout);
  m.comfort[3] = t.comfort_level;
  m.comfort[4] = t.comfort_shift;
}

TestSuppressor::~TestSuppressor() { delete impl_; }

std::vector<int16_t> TestSuppressor::Process(const std::vector<int16_t>& in) {
  Impl& m = *impl_;
  std::vector<int16_t> out(in.size(), 0);
  const int32_t f = m.fc.fresh;
  for (size_t at = 0; at + f <= in.size(); at += f) {
    int16_t e = 0;
    vpb_frame_analysis(m.hist.data(), in.data() + at, f, m.spec.data(), &e, kN, 1, m.sa.data());
    // Bin powers: squares of the 16-bit mantissas, halved to fit; the power
    // exponent follows the spectrum's so that every frame lands on one scale.
    int32_t peak = 0;
    for (int32_t k = 0; k < 2 * kBins; ++k) peak = std::max(peak, vxf_abs32(m.spec[k]));
    const int32_t sh = std::max(0, vxf_bitlen32((uint32_t)peak) - 15);
    for (int32_t k = 0; k < kBins; ++k) {
      const int64_t re = m.spec[2 * k] >> sh, im = m.spec[2 * k + 1] >> sh;
      m.pow[k] = vxf_sat32((re * re + im * im) >> 1);
    }
    const int32_t e_pow = 2 * (e + sh) + kPowBias;
    vpb_band_floor_update(m.floor_params, m.floor_state(), &m.layout, m.pow.data(), e_pow, 0, 0,
                          kBandT);
    vpb_band_stats_state_t* gs = m.gain_state();
    for (int32_t k = 0; k < kBins; ++k) {
      const int32_t a = m.floor_state()->bin_amp[k];
      gs->pow_a[k] = gs->pow_b[k] = a * a;
    }
    vpb_band_stats_process(&m.gain_cfg, gs, &m.layout, m.gains.data(), m.pow.data(),
                           e_pow + 6, 1, 0, 0, kBandT);
    vpb_gain_ceiling_apply(m.ceiling, m.gains.data(), 1, 1, 1, m.frames, 1, kBandT);
    for (int32_t k = 0; k < kBins; ++k) {
      const int32_t re = (int32_t)(((int64_t)m.spec[2 * k] * m.gains[k] + 16384) >> 15);
      const int32_t im = (int32_t)(((int64_t)m.spec[2 * k + 1] * m.gains[k] + 16384) >> 15);
      m.packed[k] = vx_pack_q15x2(re, im);
    }
    if (m.tune.comfort) {
      vpb_comfort_noise_add(m.comfort, m.floor_state(), m.packed.data(), e, m.gains.data(), 1, 0,
                            0, kBins, kBandT);
    }
    vpb_frame_synthesis(m.ola.data(), m.packed.data(), e, out.data() + at, f, kN, 1, m.ss.data());
    if (m.frames < 32767) ++m.frames;
  }
  return out;
}

}  // namespace vx::kit
