// Two-microphone level calibration.
#include "ef_mic_calib.h"

#include <stddef.h>

#include "vx_filter.h"
#include "vx_fixed.h"
#include "vx_fixed_ops.h"

// Each call turns one frame's band power in two slots into a slowly moving Q13 gain for slot 1.
// Levels are floored and smoothed on every frame, while the minima and hold counter move only on
// balanced frames. When a hold period runs out, the ratio of the two minima is smoothed, and its
// square root, clamped and optionally scaled, becomes the gain. All state persists between calls
// inside the noise-suppression state.
static_assert(sizeof(ef_mic_calib_state_t) <= sizeof(((vpb_ns_state_t*)nullptr)->mic_calib),
              "the record fits the calibration region");
static_assert(offsetof(ef_mic_calib_state_t, gain) == 8,
              "the gain where the state's set-up puts it");
static_assert(EF_MIC_CALIB_SCALE < VPB_NS_CFG_FIELDS, "the fields lie in the record");

namespace {

constexpr int16_t kFirstHold = 50;
constexpr int32_t kHoldStep = 50, kHoldMax = 200;
constexpr int32_t kWeightFirst = 16384, kWeightStep = 656, kWeightMax = 22938;
constexpr int32_t kMinWeight = 22938;
constexpr int32_t kEmpty = 0x7FFFFFFF;

// P x 2^(2e - 8), saturated, P first normalised into 32 bits.
int32_t Scale(int64_t p, int32_t e) {
  // The shift n only brings P into 32 bits; the final shift takes it back out, so the result
  // depends on e alone.
  if (p == 0) return 0;
  const int32_t n = vxf_norm64(p) - 33;
  const int32_t p32 =
      n >= 0 ? static_cast<int32_t>(p * (int64_t{1} << n)) : static_cast<int32_t>(p >> (-n));
  return vxf_shl32(p32, 2 * e - 8 - n);
}

}  // namespace

extern "C" ef_mic_calib_state_t* ef_mic_calib_state(vpb_ns_state_t* ns) {
  return reinterpret_cast<ef_mic_calib_state_t*>(ns->mic_calib);
}

extern "C" void ef_mic_level_calibrate(const vpb_ns_cfg_t* cfg, vpb_ns_state_t* ns,
                                       const int32_t* power, const int16_t* exp) {
  ef_mic_calib_state_t* s = ef_mic_calib_state(ns);
  const int16_t* f = cfg->f;
  // Anything but 1 here restarts calibration, so clearing the enclosing state is enough to reset
  // it.
  if (s->ready != 1) {
    s->ready = 1;
    s->hold = kFirstHold;
    s->hold_len = kFirstHold;
    s->ratio_weight = kWeightFirst;
    s->gain = 8192;
    s->ratio = 0x8000000;
    // The low half is signed: high 1 with low -1 gives 65535.
    s->floor =
        vxf_sat32(static_cast<int64_t>(vxf_sat32(int64_t{f[EF_MIC_CALIB_FLOOR_HI]} * 65536)) +
                  f[EF_MIC_CALIB_FLOOR_LO]);
    for (int c = 0; c < 2; ++c) {
      s->level[c] = 0;
      s->min_run[c] = kEmpty;
      s->min_smooth[c] = kEmpty;
    }
  }
  const int32_t first = f[EF_MIC_CALIB_FIRST_BIN], last = f[EF_MIC_CALIB_LAST_BIN];
  int32_t b[2];
  for (int c = 0; c < 2; ++c) {
    int64_t p = 0;
    const int32_t* slot = power + c * EF_MIC_CALIB_SLOT_WORDS;
    for (int32_t i = first; i <= last; ++i) p += slot[i];
    b[c] = Scale(p, exp[c]);
    // Flooring precedes the balance test, so two slots below a positive floor compare equal and
    // count as balanced.
    if (b[c] < s->floor) b[c] = s->floor;
    s->level[c] = vx_smooth32(s->level[c], b[c], 16384);
  }
  // Exactly 4x still passes. The levels above have already absorbed the frame.
  if ((b[1] >> 2) > b[0] || (b[0] >> 2) > b[1]) return;  // unbalanced: no tracking
  // Periods run 50, 100, 150, then 200 balanced frames; the weight reaches its cap on the tenth
  // step.
  if (s->hold == 0) {
    int32_t len = s->hold_len + kHoldStep;
    s->hold_len = static_cast<uint16_t>(len > kHoldMax - 1 ? kHoldMax : len);
    int32_t w = s->ratio_weight + kWeightStep;
    s->ratio_weight = static_cast<int16_t>(w > kWeightMax - 1 ? kWeightMax : w);
  }
  s->hold = vx_nz_or_minus1(s->hold, s->hold_len);
  for (int c = 0; c < 2; ++c) {
    vx_min_track3(&s->level[c], &s->min_run[c], &s->min_smooth[c], kMinWeight, s->hold);
  }
  if (s->hold != 0) return;
  const int32_t r = vx_div_q32(s->min_smooth[0], s->min_smooth[1], 4);
  s->ratio = vx_smooth32(s->ratio, r, s->ratio_weight);
  const int32_t root = vx_sqrt_q32(s->ratio, 4, 2);
  // Rounds Q29 to Q13, so a ratio of 1.0 gives 8192.
  int32_t g = vxf_sat32(static_cast<int64_t>(root) + 32768) >> 16;
  if (g < 4096) g = 4096;
  if (g > 16384) g = 16384;
  const int32_t w = f[EF_MIC_CALIB_SCALE];
  // Scaling follows the clamp, so the gain can leave 0.5 to 2: 16384 scaled by 16384 saturates at
  // 32767. Zero means no scaling.
  if (w != 0)
    g = vxf_sat32(4 * static_cast<int64_t>(vxf_sat32(2 * static_cast<int64_t>(g) * w))) >> 16;
  s->gain = static_cast<int16_t>(g);
}
