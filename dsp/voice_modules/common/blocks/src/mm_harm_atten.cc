// Harmonic interference attenuation: the periodic energy one periodicity
// tracker sees above another, spread onto six harmonics, turned into a
// smoothed per-bin gain while the talker is silent, applied to the output.
#include "mm_pitch.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

namespace {

int32_t ScaledLevel(int16_t gain, int32_t level) {
  const int64_t v = ((int64_t)gain * level) >> 15;
  return v > VX_MAX32 ? VX_MAX32 : (int32_t)v;
}

int32_t Processed(const mm_pitch_t* t1) {
  const int32_t p = t1->bins;
  return p > MM_NF_BINS ? MM_NF_BINS : p;
}

// alpha x target + (1 - alpha) x previous raw gain.
int32_t SmoothGain(int16_t alpha, int32_t target, int32_t prev) {
  const int64_t a = ((int64_t)alpha * target) >> 15;
  const int32_t rest = 32767 - alpha < 32767 ? 32767 - alpha : 32767;
  return vxf_sat32((a > VX_MAX32 ? VX_MAX32 : a) + (((int64_t)rest * prev) >> 15));
}

void TowardsUnity(const mm_harm_params_a_t* a, mm_noise_floor_t* r, int32_t p) {
  for (int32_t k = 1; k < p; ++k) {
    r->gain_raw[k] = VX_MAX32;
    r->gain_smooth[k] = SmoothGain(a->gain_alpha, VX_MAX32, r->gain_prev[k]);
  }
}

}  // namespace

extern "C" {
const mm_harm_params_a_t mm_harm_settings_a = {16384,      6554,  0x20000000, 3000,      0,
                                               0x60000000, 31130, 0,          0x60000000};
const mm_harm_params_b_t mm_harm_settings_b = {{0x60000000, 0x60000000}};
}  // extern "C"

extern "C" void mm_harm_bands(const mm_harm_params_a_t* a, mm_noise_floor_t* r, mm_pitch_t* t3,
                              const mm_pitch_t* t2) {
  const int32_t floor3 = ScaledLevel(a->floor_gain, t3->peak);
  for (int32_t b = 0; b < MM_PITCH_LAGS; ++b) {
    if (t3->product[b] < floor3) t3->product[b] = 0;
    r->band_diff[b] = vxf_sat32((int64_t)t2->product[b] - t3->product[b]);
    r->harm_thr = ScaledLevel(a->floor_gain, t2->peak);
    if (r->band_diff[b] < r->harm_thr) r->band_diff[b] = 0;
  }
  r->ref_level = t2->peak;
}

extern "C" void mm_harm_gains(const mm_pitch_t* t1, const mm_harm_params_a_t* a,
                              const mm_harm_params_b_t* b, mm_noise_floor_t* r, int32_t sector,
                              int32_t frame_len, int32_t mode) {
  const int32_t p = Processed(t1);
  // 1. Decay threshold.
  const int32_t thr = sector == 1 ? a->decay_thr_sector
                                  : (t1->bins < frame_len ? b->decay_thr[1] : b->decay_thr[0]);
  // 2. Fresh harmonic rows and raw gains.
  for (int32_t k = 0; k < p; ++k) {
    for (auto& h : r->harm) h[k] = 0;
    r->gain_prev[k] = r->gain_raw[k];
    r->gain_raw[k] = 0;
  }
  // 3. Each band onto its first six harmonics.
  static const int8_t kHalfWidth[6] = {0, 1, 2, 3, 3, 3};
  for (int32_t band = 1; band < MM_PITCH_LAGS; ++band) {
    const int32_t v = r->band_diff[band];
    for (int32_t h = 0; h < 6; ++h) {
      const int32_t centre = (h + 1) * band;
      for (int32_t k = centre - kHalfWidth[h]; k <= centre + kHalfWidth[h]; ++k) r->harm[h][k] = v;
    }
  }
  // 4. Bin 0 carries no gain.
  r->gain_smooth[0] = 0;
  // 5. Gate closed: the talker is active or the input is periodic.
  if (r->talker_active == 1 || t1->position > a->per_limit) {
    TowardsUnity(a, r, p);
    r->quiet_frames = 0;
    return;
  }
  // 6. Long quiet: strong gains decay.
  if (r->quiet_frames > a->hold_frames2 && (a->flags & MM_HARM_DECAY) != 0) {
    for (int32_t k = 1; k < p; ++k) {
      if (r->gain_smooth[k] > thr) {
        r->gain_smooth[k] = ScaledLevel(a->decay_gain, r->gain_smooth[k]);
      }
    }
    return;
  }
  // 7. Attenuate the bins whose harmonic sum passes the threshold.
  r->quiet_frames = (int16_t)(r->quiet_frames < 32767 ? r->quiet_frames + 1 : 32767);
  if (mode == 0 && (a->flags & MM_HARM_BYPASS) != 0) {
    TowardsUnity(a, r, p);
    return;
  }
  for (int32_t k = 1; k < p; ++k) {
    int32_t s = 0;
    for (const auto& h : r->harm) s = vxf_sat32((int64_t)s + h[k]);
    r->gain_raw[k] = s > r->harm_thr ? a->atten_gain : VX_MAX32;
    r->gain_smooth[k] = SmoothGain(a->gain_alpha, r->gain_raw[k], r->gain_prev[k]);
  }
}

extern "C" void mm_harm_apply(const int32_t* gains, int32_t* output, int32_t n) {
  if (n > MM_NF_BINS) n = MM_NF_BINS;
  for (int32_t k = 1; k < n; ++k) output[k] = vx_scale_packed(output[k], gains[k], 0);
}
