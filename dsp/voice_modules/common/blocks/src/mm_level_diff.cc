// Dual-microphone spectral level difference: B corrected by a calibration
// gain learnt in quiet frames, the weight of what A does not explain of B,
// and the residual of A; band sums of A and the residual.
#include <string.h>

#include "mm_blocks.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

// Each frame optionally updates a calibration average from the A/B log ratios, turns it into a
// gain for B, brings both spectra to one exponent and derives the weight and residual per bin.
// Spectra arrive in one array, A first and B from index 513, with their exponents in exps[0] and
// exps[1]. The band sums use the residual and common exponent left in the record, so they must
// follow the process call of the same frame.
static_assert(sizeof(mm_level_diff_t) == MM_LEVEL_DIFF_BYTES, "level-difference record");

namespace {

constexpr int32_t kBOffset = 513;

// Picks three bins out of every seven. With the range starting at 10, bin 9 of the first group is
// cut off and 12 takes its place, giving 10, 11, 12, then 16, 17, 18, up to 121, 122, 123.
bool CalBin(int32_t k) {
  const int32_t r = k % 7;
  return k == 12 || r == 2 || r == 3 || r == 4;
}

int32_t CalFirst(const mm_level_diff_params_t* p) { return p->cal_first < 10 ? 10 : p->cal_first; }
int32_t CalLast(const mm_level_diff_params_t* p) { return p->cal_last > 123 ? 123 : p->cal_last; }

// The saturating add stops values near the maximum from wrapping negative when the rounding half
// is added.
int16_t Hi16Rounded(int32_t x) { return (int16_t)(vxf_sat32((int64_t)x + 32768) >> 16); }

// r(c x v) = (sat32(2 c v) + 32768) >> 16.
int16_t R(int16_t c, int16_t v) { return Hi16Rounded(vxf_sat32(2 * (int64_t)c * v)); }

// x + (sat16(y - x) * alpha * 2) >> 16, saturated: the smoothing of the log ratios.
int16_t SmoothQ15(int16_t y, int16_t x, int16_t alpha) {
  const int16_t d = vxf_sat16((int32_t)y - x);
  return vxf_sat16((int32_t)x + (int32_t)((2 * (int64_t)d * alpha) >> 16));
}

// Computes b * g / 8192 with rounding, so g 8192 returns b unchanged.
int16_t GainOfB(int16_t b, int16_t g) {
  return Hi16Rounded(vxf_sat32(4 * (int64_t)vxf_sat32(2 * (int64_t)b * g)));
}

template <bool kModule>
void Process(const mm_level_diff_params_t* p, mm_level_diff_t* st, const int16_t* spectra,
             const int16_t* exps, int32_t gate) {
  int16_t g = 8192;
  if ((p->flags & 1) != 0) {
    // Calibration runs before the average is read, so an accepted frame already influences its own
    // gain; a rejected one uses the last average.
    mm_level_diff_calibrate(p, st, gate, spectra, exps);
    const int32_t pw = vx_exp_q32(st->log_ratio_avg, 16, 2, 27213);
    const int16_t h = Hi16Rounded(pw);
    g = Hi16Rounded(vxf_sat32(2 * (int64_t)vxf_sat32(2 * (int64_t)h * p->cal_gain)));
  }
  const int16_t ea = exps[0], eb = exps[1];
  // A larger exponent means larger values here, so taking the maximum only ever shifts right and
  // cannot overflow. With ea 3 and eb 5, A moves down by 2 bits and B stays.
  const int32_t e = ea > eb ? ea : eb;
  st->exp_common = (int16_t)e;
  const int32_t bins = st->bins;
  const int32_t shift_a = e - ea, shift_b = e - eb;
  for (int32_t k = 0; k < bins; ++k) {
    const int16_t a = vxf_sat16(vxf_shl32(spectra[k], -shift_a));
    const int16_t b = GainOfB(vxf_sat16(vxf_shl32(spectra[kBOffset + k], -shift_b)), g);
    st->spec_a[k] = a;
    st->spec_b[k] = b;
    int16_t t = vxf_sat16((int32_t)b - R(p->c_leak, a));
    if (t < 0) t = 0;
    // Working on a / 8 lets c_weight act as a factor of up to 8 on t. With a 8000, t 500 and
    // c_weight 8192, u is 1000 - 125 = 875 and the weight 7000. Results at or below 0 become 1, so
    // the weight stays positive.
    const int16_t u = vxf_sat16((int32_t)(a >> 3) - R(p->c_weight, t));
    st->out_weight[k] = u > 0 ? (int16_t)(8 * (int32_t)u > 32767 ? 32767 : 8 * u) : 1;
    const int16_t res = vxf_sat16((int32_t)a - R(p->c_residual, b));
    // The module variant keeps negative residuals and stores the excess of B; the other clips the
    // residual at 0 and leaves excess_b alone.
    if (kModule) {
      st->excess_b[k] = vxf_sat16(vxf_shl32(t, p->excess_shift));
      st->out_residual[k] = res;
    } else {
      st->out_residual[k] = res > 0 ? res : 0;
    }
  }
  st->exp_b_prev = eb;
  st->exp_a_prev = ea;
}

}  // namespace

extern "C" {

int32_t mm_level_diff_init(const mm_level_diff_params_t* p, mm_level_diff_t* st, int32_t mode,
                           int32_t bins) {
  // Tested before p, so the size can be queried without parameters.
  if (st == nullptr) return MM_LEVEL_DIFF_BYTES;
  if (p == nullptr) return -1;
  if (bins > 257) bins = 257;
  if (bins < 0) bins = 0;
  st->bins = (int16_t)bins;
  st->bins_wide = (int16_t)(bins == 257 ? 513 : 257);
  memset(st->out_weight, 0, sizeof(int16_t) * (size_t)bins);
  memset(st->out_residual, 0, sizeof(int16_t) * (size_t)bins);
  memset(st->spec_b, 0, sizeof(int16_t) * (size_t)bins);
  memset(st->log_ratio, 0, sizeof(int16_t) * (size_t)bins);
  memset(st->excess_b, 0, sizeof(int16_t) * (size_t)st->bins_wide);
  st->exp_common = 0;
  st->exp_b_prev = 0;
  st->sum_a = 0;
  st->sum_residual = 0;
  st->log_ratio_avg = 0;
  st->cal_count = 0;
  int32_t count = 0;
  for (int32_t k = CalFirst(p); k <= CalLast(p); ++k) count += CalBin(k) ? 1 : 0;
  // Counted with the same limits and bin choice as the calibration sum, so changing cal_first or
  // cal_last requires a new init. The full range 10 to 123 has 51 bins.
  st->inv_cal_bins = vxf_sat16(vx_div_q32(1, count, 15));
  st->span = (int16_t)(mode == 1 ? st->bins_wide : st->bins);
  return 0;
}

void mm_level_diff_calibrate(const mm_level_diff_params_t* p, mm_level_diff_t* st, int32_t gate,
                             const int16_t* spectra, const int16_t* exps) {
  // Loud frames leave the log ratios, the average and the frame count untouched.
  if (gate >= p->cal_level_max) return;
  const int32_t first = CalFirst(p), last = CalLast(p);
  const int16_t ea = exps[0], eb = exps[1];
  for (int32_t k = first; k <= last; ++k) {
    if (!CalBin(k)) continue;
    int16_t e = 0;
    const int32_t m = vx_div_bfp32(spectra[k], spectra[kBOffset + k], &e);
    const int32_t m16 = vxf_sat32((int64_t)m + 32768) >> 16;
    // The 16 makes up for the half-word dropped in m16, and ea - eb adds the block exponents to
    // the ratio of the mantissas.
    const int16_t x = Hi16Rounded(vx_log_q32(m16, ea + 16 + e - eb, 0, 4932));
    // The old value is the first argument, so alpha is the share of history kept: old 1000, new 0
    // and alpha 24576 give 750. A larger alpha is slower.
    st->log_ratio[k] = SmoothQ15(st->log_ratio[k], x, p->alpha_bin);
  }
  // The count stops at 500, so a cal_fast_frames above that would keep alpha_fast in use for good.
  if (st->cal_count <= 499) st->cal_count = (int16_t)(st->cal_count + 1);
  const int16_t alpha = st->cal_count < p->cal_fast_frames ? p->alpha_fast : p->alpha_slow;
  uint32_t s = 0;
  for (int32_t k = first; k <= last; ++k) {
    if (CalBin(k)) s += (uint32_t)(int32_t)st->log_ratio[k];
  }
  // The reciprocal has 15 fraction bits but 16 are dropped, so this is half the mean: 51 ratios of
  // 1000 give 500.
  const int16_t a = Hi16Rounded(vxf_sat32((int64_t)(int32_t)s * st->inv_cal_bins));
  st->log_ratio_avg = SmoothQ15(st->log_ratio_avg, a, alpha);
}

int32_t mm_level_diff_process(const mm_level_diff_params_t* p, mm_level_diff_t* st,
                              const int16_t* spectra, const int16_t* exps, int32_t gate) {
  if (p == nullptr || st == nullptr || spectra == nullptr || exps == nullptr) return 0;
  Process<false>(p, st, spectra, exps, gate);
  return 0;
}

void mm_level_diff_process_mm(const mm_level_diff_params_t* p, mm_level_diff_t* st,
                              const int16_t* spectra, const int16_t* exps, int32_t gate) {
  if (p == nullptr || st == nullptr || spectra == nullptr || exps == nullptr) return;
  Process<true>(p, st, spectra, exps, gate);
}

void mm_level_diff_band_sums(const mm_level_diff_params_t* p, mm_level_diff_t* st,
                             const int16_t* spectra, const int16_t* exps) {
  if (p == nullptr || st == nullptr || spectra == nullptr || exps == nullptr) return;
  int32_t sa = 0, r = 0;
  const int32_t last = p->band_last < 257 ? p->band_last : 256;
  for (int32_t k = p->band_first < 0 ? 0 : p->band_first; k <= last; ++k) {
    sa = vxf_sat32((int64_t)sa + spectra[k]);
    r = vxf_sat32((int64_t)r + st->out_residual[k]);
  }
  st->sum_a = sa;
  // Undoes the alignment shift so that the residual sum is on the same exponent as sum_a, which is
  // taken from the raw spectrum.
  st->sum_residual = vxf_shl32(r, st->exp_common - exps[0]);
}

}  // extern "C"
