// Single-channel noise suppression and level control on caller memory.
#include "vpb_nr_chain.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "vpb_blocks.h"
#include "vpb_noise.h"
#include "vpb_suppress.h"
#include "vx_fixed.h"

namespace {

constexpr int32_t kN = 256;  // analysis transform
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
constexpr int32_t kAmpFrac = 12;  // amplitude gain fraction bits

int32_t MeanSquareQ31(const int16_t* x, int32_t n) {
  int64_t acc = 0;
  for (int32_t i = 0; i < n; ++i) acc += (int32_t)x[i] * x[i];
  return vxf_sat32((acc << 1) / n);
}

constexpr size_t Round8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

}  // namespace

struct vpb_nr_chain_s {
  vpb_nr_tuning_t tune;
  vpb_band_layout_t layout;
  vpb_band_cfg_t gain_cfg;
  vpb_band_stats_state_t* gain_state;
  vpb_band_floor_state_t* floor_state;
  vx_blk_state_t level;
  vpb_vad_cfg_t vad_cfg;
  vpb_vad_state_t vad;
  int16_t floor_params[3];
  int16_t ceiling[3];
  int16_t comfort[6];
  int32_t frames;
  int32_t level_frames;
  int16_t hist[kN];
  int16_t gains[kBins];
  int32_t ola[kN];
  int32_t spec[2 * kBins];
  int32_t packed[kBins];
  int32_t pow[kBins];
  int32_t sa[VPB_ANALYSIS_SCRATCH_WORDS];
  int32_t ss[VPB_SYNTHESIS_SCRATCH_WORDS];
};

extern "C" {

void vpb_nr_default_level(vx_blk_cfg_t* c) {
  if (c == nullptr) return;
  std::memset(c, 0, sizeof(*c));
  c->flags = VX_BLK_ENABLE | VX_BLK_STEP_LIMIT | VX_BLK_SLOW_RELEASE;
  c->target = 328;  // 0.01 (-20 dB) in Q15
  c->peak_w = 1638;
  c->valley_w = 1638;
  c->ratio_thr = 26214;
  c->rise_w = 3277;  // +10 % a frame at most
  c->fall_w = 3277;  // -10 %
  c->release_w = 31130;
}

void vpb_nr_default_tuning(vpb_nr_tuning_t* t) {
  if (t == nullptr) return;
  std::memset(t, 0, sizeof(*t));
  t->bands = 24;
  t->corner_hz = 700;
  t->min_gain = 4915;
  t->oversubtract_exp = 2;
  t->comfort_level = 8000;
  t->comfort_shift = 0;
  t->comfort = 1;
  t->level_control = 0;
  vpb_nr_default_level(&t->level);
}

int32_t vpb_nr_chain_init(const vpb_nr_tuning_t* t, void* mem, int32_t size) {
  if (t == nullptr || mem == nullptr || size < 0 || (reinterpret_cast<uintptr_t>(mem) & 7u) != 0) {
    return -1;
  }
  const size_t head = Round8(sizeof(vpb_nr_chain_t));
  if ((size_t)size < head) return (int32_t)head;
  auto* c = static_cast<vpb_nr_chain_t*>(mem);
  std::memset(c, 0, sizeof(*c));
  c->tune = *t;
  int16_t lc[2] = {t->bands, t->corner_hz};
  if (vpb_band_layout_init(lc, &c->layout, kRate, kBandT) != 0) return -2;
  int16_t* p = c->gain_cfg.f;
  p[0] = 16384, p[1] = 3277, p[2] = 16384;
  for (int32_t i = 0; i < c->layout.n_bands; ++i) p[3 + i] = t->min_gain;
  p[6152] = 3000, p[6153] = 6000, p[6154] = 22938, p[6155] = 22938;
  p[6156] = t->oversubtract_exp;
  p[6158] = 4096;
  c->floor_params[0] = 6000;  // a
  c->floor_params[1] = 150;   // window 1.5 s
  c->floor_params[2] = 5;     // sub-windows
  c->ceiling[0] = 32767;      // hold gains low while the floor starts
  c->ceiling[1] = 3277;
  c->ceiling[2] = 10;
  c->comfort[3] = t->comfort_level;
  c->comfort[4] = t->comfort_shift;
  c->comfort[5] = 32767;
  const int32_t gain_bytes = vpb_band_stats_init(&c->gain_cfg, nullptr, &c->layout);
  const int32_t floor_bytes = vpb_band_floor_init(c->floor_params, nullptr, &c->layout);
  if (gain_bytes <= 0 || floor_bytes <= 0) return -2;
  // The activity detector's defaults, with the frame 4.8 dB over its floor
  // for speech: babble pauses 3 dB over the floor would lift the gain.
  c->vad_cfg = vpb_vad_defaults();
  c->vad_cfg.ratio_thr = 768;  // 3.0 in Q8
  const int32_t vad_bytes =
      t->level_gate != 0 ? vpb_minstat_init(&c->vad_cfg.tracker_cfg, nullptr) : 0;
  if (vad_bytes < 0) return -2;
  const size_t need =
      head + Round8((size_t)gain_bytes) + Round8((size_t)floor_bytes) + Round8((size_t)vad_bytes);
  if ((size_t)size < need) return (int32_t)need;
  uint8_t* base = static_cast<uint8_t*>(mem);
  c->gain_state = reinterpret_cast<vpb_band_stats_state_t*>(base + head);
  c->floor_state =
      reinterpret_cast<vpb_band_floor_state_t*>(base + head + Round8((size_t)gain_bytes));
  void* vad_mem = base + head + Round8((size_t)gain_bytes) + Round8((size_t)floor_bytes);
  std::memset(c->gain_state, 0, (size_t)gain_bytes);
  std::memset(c->floor_state, 0, (size_t)floor_bytes);
  if (vpb_band_stats_init(&c->gain_cfg, c->gain_state, &c->layout) != 0 ||
      vpb_band_floor_init(c->floor_params, c->floor_state, &c->layout) != 0) {
    return -2;
  }
  c->gain_state->e_pow_a = kNoiseExp;
  c->gain_state->e_pow_b = kNoiseExp;
  for (int32_t k = 0; k < kBins; ++k) c->gains[k] = 32767;
  vx_blk_init(&c->tune.level, &c->level);
  if (t->level_gate != 0) vpb_vad_init(&c->vad_cfg, &c->vad, vad_mem);
  return 0;
}

void vpb_nr_chain_frame(vpb_nr_chain_t* c, const int16_t* in, int16_t* out) {
  if (c == nullptr || in == nullptr || out == nullptr) return;
  const int32_t f = VPB_NR_CHAIN_FRAME;
  // Energy of the input on the 20 ms scale of the energy activity detector
  // (sum of squares over 320 samples, 8 bits down).
  int64_t in_acc = 0;
  for (int32_t i = 0; i < f; ++i) in_acc += (int32_t)in[i] * in[i];
  const int32_t in_energy = vxf_sat32(in_acc >> 7);
  int16_t e = 0;
  vpb_frame_analysis(c->hist, in, f, c->spec, &e, kN, 1, c->sa);
  // Bin powers: squares of the 16-bit mantissas, halved to fit; the power
  // exponent follows the spectrum's so that every frame lands on one scale.
  int32_t peak = 0;
  for (int32_t k = 0; k < 2 * kBins; ++k) peak = std::max(peak, vxf_abs32(c->spec[k]));
  const int32_t sh = std::max<int32_t>(0, vxf_bitlen32((uint32_t)peak) - 15);
  for (int32_t k = 0; k < kBins; ++k) {
    const int64_t re = c->spec[2 * k] >> sh, im = c->spec[2 * k + 1] >> sh;
    c->pow[k] = vxf_sat32((re * re + im * im) >> 1);
  }
  const int32_t e_pow = 2 * (e + sh) + kPowBias;
  vpb_band_floor_update(c->floor_params, c->floor_state, &c->layout, c->pow, e_pow, 0, 0, kBandT);
  vpb_band_stats_state_t* gs = c->gain_state;
  for (int32_t k = 0; k < kBins; ++k) {
    const int32_t a = c->floor_state->bin_amp[k];
    gs->pow_a[k] = gs->pow_b[k] = a * a;
  }
  vpb_band_stats_process(&c->gain_cfg, gs, &c->layout, c->gains, c->pow, e_pow + 6, 1, 0, 0,
                         kBandT);
  vpb_gain_ceiling_apply(c->ceiling, c->gains, 1, 1, 1, c->frames, 1, kBandT);
  for (int32_t k = 0; k < kBins; ++k) {
    const int32_t re = (int32_t)(((int64_t)c->spec[2 * k] * c->gains[k] + 16384) >> 15);
    const int32_t im = (int32_t)(((int64_t)c->spec[2 * k + 1] * c->gains[k] + 16384) >> 15);
    c->packed[k] = vx_pack_q15x2(re, im);
  }
  if (c->tune.comfort != 0) {
    vpb_comfort_noise_add(c->comfort, c->floor_state, c->packed, e, c->gains, 1, 0, 0, kBins,
                          kBandT);
  }
  vpb_frame_synthesis(c->ola, c->packed, e, out, f, kN, 1, c->ss);
  if (c->frames < 32767) ++c->frames;
  if (c->tune.level_control == 0) return;
  // The gain control on the 10 ms frame: the energy gain (e8 fraction bits)
  // as an amplitude gain.
  bool update = true;
  if (c->tune.level_gate != 0) {
    vpb_vad_update(&c->vad_cfg, &c->vad, in_energy, 1);
    // The gain is held while speech is off, and until the detector's floor
    // tracker has seen its whole window (its floor is unsettled before).
    const int32_t window = (int32_t)c->vad_cfg.tracker_cfg.n_sub * c->vad_cfg.tracker_cfg.sub_len;
    update = c->vad.active != 0 && c->frames > window;
  }
  if (update) {
    if (c->level_frames < 0x7FFFFFFF) ++c->level_frames;
    vx_blk_process(&c->tune.level, &c->level, MeanSquareQ31(out, f), 31, c->level_frames);
  }
  if (c->level_frames == 0) return;  // unity until the first update
  // Energy gain Q(e8) to amplitude gain Q(kAmpFrac); the root takes integer bits.
  const int32_t g = vx_sqrt_q32(c->level.gain, 31 - c->level.e8, 31 - kAmpFrac);
  for (int32_t i = 0; i < f; ++i) {
    out[i] = vxf_sat16(((int64_t)out[i] * g + (1 << (kAmpFrac - 1))) >> kAmpFrac);
  }
}

}  // extern "C"
