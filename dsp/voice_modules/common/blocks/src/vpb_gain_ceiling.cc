// Spectral gain ceiling: a start-up dependent fixed cap, a smoothed cap that
// follows a target, and the ratio gain min(1, value / reference).
#include <stdint.h>

#include "vpb_suppress.h"
#include "vx_fixed.h"

namespace {

// Limits spectral gains from above, with one range of bins up to the middle of the spectrum and a
// second for the rest that is touched only when bands exceeds 1. The fixed cap keeps no state,
// while the smoothed one lives in the caller's ceiling word, which must be set to full scale
// before the first update. The ratio gain stands apart and works in place.
struct BinCounts {
  int32_t lower, all;
};

BinCounts Counts(int32_t fft_len) {
  switch (fft_len) {
    case 64:
      return {33, 65};
    case 128:
      return {65, 129};
    case 512:
      return {257, 513};
    default:
      return {129, 257};
  }
}

void Cap(int16_t* g, int32_t from, int32_t to, int16_t c) {
  for (int32_t k = from; k < to; ++k) {
    if (g[k] > c) g[k] = c;
  }
}

}  // namespace

extern "C" {

void vpb_gain_ceiling_init(int32_t unused, int16_t* ceiling) {
  (void)unused;
  *ceiling = 32767;
}

void vpb_gain_ceiling_apply(const int16_t* params, int16_t* gains, int32_t lower, int32_t upper,
                            int32_t enable, int32_t frame_count, int32_t bands, int32_t fft_len) {
  if (enable == 0) return;
  const BinCounts c = Counts(fft_len);
  // During start-up the lower and upper switches are ignored; they count once frame_count reaches
  // params[2].
  if (frame_count < params[2]) {
    Cap(gains, 0, c.lower, params[1]);
    if (bands > 1) Cap(gains, c.lower, c.all, params[1]);
    return;
  }
  if (lower != 0) Cap(gains, 0, c.lower, params[0]);
  if (upper != 0 && bands > 1) Cap(gains, c.lower, c.all, params[0]);
}

int16_t vpb_gain_ceiling_update(uint16_t target, int16_t* ceiling, int16_t* gains, int32_t flag1,
                                int32_t flag2, int32_t bands, int32_t fft_len) {
  const int16_t t = (flag1 != 0 && flag2 != 0) ? (int16_t)target : (int16_t)32767;
  *ceiling = vx_mix16_q15(*ceiling, t, 16384);
  const BinCounts c = Counts(fft_len);
  Cap(gains, 0, c.lower, *ceiling);
  if (bands > 1) Cap(gains, c.lower, c.all, *ceiling);
  return *ceiling;
}

void vpb_gain_ratio_clip(int16_t* values, const int16_t* refs, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    // The strict test sends equal values, and so 0 over 0, to full scale instead of into the
    // division.
    if (refs[i] > values[i]) {
      values[i] = vxf_round16(vx_div_q32(values[i], refs[i], 0));
    } else {
      values[i] = 32767;
    }
  }
}

}  // extern "C"
