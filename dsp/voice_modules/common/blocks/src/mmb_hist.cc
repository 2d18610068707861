// Calibrator gain grids, histogram peak search, grid search and the output
// smoothing step.
#include "mmb_calib.h"

extern "C" {

// Index for index with mmb_narrow_levels, so a bin found in the histogram picks its gain here: bin
// 15 pairs 512 with level 0.
const int16_t mmb_narrow_gains[MMB_NARROW_BINS] = {
    257, 269, 281, 295, 309, 323, 338, 354, 371, 388, 407, 426, 446, 467, 489, 512,
    536, 561, 588, 616, 645, 675, 707, 740, 775, 812, 850, 890, 932, 976, 1022};
const int16_t mmb_narrow_levels[MMB_NARROW_BINS] = {
    -3072, -2867, -2662, -2458, -2253, -2048, -1843, -1638, -1434, -1229, -1024,
    -819,  -614,  -410,  -205,  0,     205,   410,   614,   819,   1024,  1229,
    1434,  1638,  1843,  2048,  2253,  2458,  2662,  2867,  3072};
// The wide grid carries the narrow one's level spacing twice as far each way; its level 0 is bin
// 30.
const int16_t mmb_wide_gains[MMB_WIDE_BINS] = {
    129,  135,  141,  148,  155,  162,  170,  178,  186,  195,  204,  213,  224, 234,  245,  257,
    269,  281,  295,  308,  323,  338,  354,  371,  388,  407,  426,  446,  467, 489,  512,  536,
    561,  588,  616,  645,  675,  707,  740,  775,  811,  850,  890,  932,  976, 1022, 1070, 1120,
    1173, 1228, 1286, 1347, 1410, 1476, 1546, 1619, 1695, 1775, 1859, 1946, 2038};
const int16_t mmb_wide_levels[MMB_WIDE_BINS] = {
    -6144, -5939, -5734, -5530, -5325, -5120, -4915, -4710, -4506, -4301, -4096, -3891, -3686,
    -3482, -3277, -3072, -2867, -2662, -2458, -2253, -2048, -1843, -1638, -1434, -1229, -1024,
    -819,  -614,  -410,  -205,  0,     205,   410,   614,   819,   1024,  1229,  1434,  1638,
    1843,  2048,  2253,  2458,  2662,  2867,  3072,  3277,  3482,  3686,  3891,  4096,  4301,
    4506,  4710,  4915,  5120,  5325,  5530,  5734,  5939,  6144};

}  // extern "C"

namespace {

vx_bfp_t Add(vx_bfp_t a, vx_bfp_t b) {
  return vx_bfp_add(a.mantissa, a.exponent, b.mantissa, b.exponent);
}
vx_bfp_t Mul(vx_bfp_t a, vx_bfp_t b) {
  return vx_bfp_mul(a.mantissa, a.exponent, b.mantissa, b.exponent);
}
bool Gt(vx_bfp_t a, vx_bfp_t b) {
  return vx_bfp_gt(a.mantissa, a.exponent, b.mantissa, b.exponent) != 0;
}

// |a - b (x / 512)^2| for a Q9 grid value x.
vx_bfp_t SquareError(vx_bfp_t a, vx_bfp_t b, int32_t x) {
  // Exponent 9 makes the value x / 512, so x = 1024 stands for 2.0 and scales b by 4.
  const vx_bfp_t g{x, 9};
  const vx_bfp_t e = Add(a, mmb_bfp_neg(Mul(Mul(b, g), g)));
  return vx_bfp_t{vxf_abs32(e.mantissa), e.exponent};
}

// The peak bin of one histogram (narrow or wide) and its count; -1 for none.
int32_t ChosenBin(const int32_t* hist, const int16_t* levels, int32_t n) {
  uint16_t first = 0, second = 0;
  // -2 keeps a rejected search apart from an empty histogram; the callers turn it into return code
  // 1 and leave their outputs untouched.
  if (mmb_hist_two_peaks(hist, levels, n, &first, &second) != 0) return -2;
  if (first == MMB_NO_PEAK) return -1;
  // The two peaks come back in bin order, not by size, so the counts are compared again; a tie
  // goes to the lower bin.
  if (second != MMB_NO_PEAK && hist[second] > hist[first]) return second;
  return first;
}

}  // namespace

extern "C" {

int32_t mmb_hist_two_peaks(const int32_t* hist, const int16_t* levels, int32_t n, uint16_t* first,
                           uint16_t* second) {
  if (hist == nullptr || levels == nullptr || first == nullptr || second == nullptr || n < 2)
    return 2;
  int32_t best = -1, next = -1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = hist[i];
    // Empty bins can't be peaks, otherwise an all-zero histogram would report bin 0.
    if (c <= 0) continue;
    bool peak;
    if (i == 0) {
      peak = c >= hist[1];
    } else if (i == n - 1) {
      peak = c >= hist[n - 2];
    } else {
      // The uneven comparison makes a flat top count once, at its left bin: in 2 5 5 1 only the
      // first 5 passes.
      peak = c >= hist[i + 1] && c > hist[i - 1];
    }
    if (!peak) continue;
    // Strict comparison leaves ties with the earlier bin. The displaced best becomes the
    // runner-up, being at least as high as the old one.
    if (best < 0 || c > hist[best]) {
      next = best;
      best = i;
    } else if (next < 0 || c > hist[next]) {
      next = i;
    }
  }
  *first = MMB_NO_PEAK;
  *second = MMB_NO_PEAK;
  if (best < 0) return 0;
  *first = (uint16_t)best;
  if (next < 0) return 0;
  // A runner-up too close to the best is dropped and the best stands alone. With the tables above,
  // two bins differ by about 410 in level and fail the 511 test, while three differ by about 614
  // and pass.
  const int32_t apart = best > next ? best - next : next - best;
  const int32_t dl = (int32_t)levels[best] - levels[next];
  if (apart > 1 && (dl > 511 || dl < -511)) {
    *first = (uint16_t)(best < next ? best : next);
    *second = (uint16_t)(best < next ? next : best);
  }
  return 0;
}

int32_t mmb_hist31_peak_update(const mmb_hist_prm_t* prm, const mmb_hist_view_t* h, int32_t p) {
  if (prm == nullptr || h == nullptr || p < 0) return 1;
  const int32_t* hist = h->narrow + p * MMB_NARROW_BINS;
  const int32_t bin = ChosenBin(hist, mmb_narrow_levels, MMB_NARROW_BINS);
  if (bin == -2) return 1;
  // Too few counts clear the peak and its valid flag but leave g31 at its earlier value, so
  // readers need to check pk31 or valid first.
  if (bin < 0 || hist[bin] < h->thr[p]) {
    h->pk31[p] = MMB_NO_PEAK;
    h->valid[p] = 0;
    return 0;
  }
  h->g31[p] = (uint16_t)mmb_narrow_gains[bin];
  h->pk31[p] = (uint16_t)bin;
  // A peak can reach thr and still be marked not valid, as valid_count is a separate bar.
  h->valid[p] = hist[bin] >= prm->valid_count ? 1 : 0;
  return 0;
}

int32_t mmb_hist61_peak_update(const mmb_hist_view_t* h, int32_t p) {
  if (h == nullptr || p < 0) return 1;
  const int32_t* hist = h->wide + p * MMB_WIDE_BINS;
  const int32_t bin = ChosenBin(hist, mmb_wide_levels, MMB_WIDE_BINS);
  if (bin == -2) return 1;
  // Here -1 marks no peak, and g61 likewise keeps its earlier value.
  if (bin < 0 || hist[bin] < h->thr[p]) {
    h->pk61[p] = -1;
    return 0;
  }
  h->g61[p] = mmb_wide_gains[bin];
  h->pk61[p] = (int16_t)bin;
  return 0;
}

int32_t mmb_grid_solve_square(vx_bfp_t a, vx_bfp_t b, int32_t n, const int16_t* grid,
                              int16_t* out) {
  if (grid == nullptr || out == nullptr || n < 2) return 2;
  if (a.mantissa < 0 || b.mantissa < 0) return 1;
  // The search starts from a point one step below the grid, for the narrow gains 2 * 257 - 269 =
  // 245. If no grid entry beats it, index stays -1: the optimum lies off the low end.
  vx_bfp_t best = SquareError(a, b, vxf_sat16(2 * (int32_t)grid[0] - grid[1]));
  int32_t index = -1;
  vx_bfp_t prev{0, 0};
  for (int32_t i = 0; i < n; ++i) {
    const vx_bfp_t e = SquareError(a, b, grid[i]);
    if (Gt(best, e)) {
      best = e;
      index = i;
    }
    // On an ascending grid the error falls to one minimum and then rises, so the first rise ends
    // the search. With a = b = 1 on the narrow gains it reaches 0 at index 15 and stops at 16.
    if (i >= 1 && Gt(e, prev)) break;
    prev = e;
  }
  // The same test at the top: if a point one step beyond the last entry fits better, the result is
  // -1 too. The return code is still 0, so callers must check *out.
  if (index == n - 1 &&
      Gt(best, SquareError(a, b, vxf_sat16(2 * (int32_t)grid[n - 1] - grid[n - 2]))))
    index = -1;
  *out = (int16_t)index;
  return 0;
}

int32_t mmb_smooth_clamp_q13(int16_t current, int16_t target, int16_t factor, int16_t limit1,
                             int16_t limit2, int16_t* out) {
  if (out == nullptr) return 2;
  const int32_t c = vxf_abs16(current), t = vxf_abs16(target);
  const vx_bfp_t tv{t, 9};
  // target is Q9 and current Q13; factor is the share of current that is kept. From 8192 towards
  // 1022 with factor 16384, the result is halfway between 8192 and 16352, which is 12272.
  const vx_bfp_t v = Add(tv, Mul(vx_bfp_t{factor, 15}, Add(vx_bfp_t{c, 13}, mmb_bfp_neg(tv))));
  int32_t r = vxf_lo16(vxf_shl32(v.mantissa, 13 - (int32_t)vxf_lo16(v.exponent)));
  const int32_t goal = 16 * t;
  // A step too small to change the Q13 value would stall short of the goal, so it is forced to one
  // unit.
  if (r == c && goal != c) r = c > goal ? c - 1 : c + 1;
  const int32_t l1 = vxf_abs16(limit1), l2 = vxf_abs16(limit2);
  // The limits may come in either order and sign. Clamping comes last, so they also bound the
  // forced step.
  const int32_t lo = l1 < l2 ? l1 : l2, hi = l1 < l2 ? l2 : l1;
  if (r < lo) r = lo;
  if (r > hi) r = hi;
  *out = (int16_t)r;
  return 0;
}

}  // extern "C"
