// Harmonic-peak marking (the local maxima of the low spectrum, thinned of
// close similar pairs, marked with the normalised pitch level) and tonal
// bin marking (voiced bins whose ratio reaches a threshold curve).
#include <string.h>

#include "mm_pitch.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

namespace {

// A signed 7-bit shift amount.
int32_t Shift7(int32_t s) { return (int32_t)(int8_t)(uint8_t)((s & 0x7F) << 1) >> 1; }

int32_t Shifted(int32_t v, int32_t s) { return vxf_shl32(v, s); }

}  // namespace

extern "C" void mm_harmonic_mark(const mm_pitch_params_t* params, mm_pitch_t* rec0,
                                 mm_pitch_t* rec1, const int16_t* x) {
  if (rec1->peaks == nullptr || rec1->marks == nullptr) return;
  const int32_t n = rec0->bins == 257 ? 95 : 47;
  // 1. Local maxima.
  int16_t m = 0;
  for (int32_t k = 1; k < n; ++k) {
    const bool peak = x[k - 1] <= x[k] && x[k + 1] <= x[k];
    rec1->peaks[k] = peak ? x[k] : 0;
    if (peak && x[k] > m) m = x[k];
  }
  // 2. Keep threshold.
  const int16_t thr = vxf_sat16(vxf_shl32(m, params->peak_shift));
  for (int32_t k = 1; k < n; ++k) {
    rec1->peaks_kept[k] = rec1->peaks[k] != 0 && x[k] > thr ? x[k] : 0;
  }
  // 3. Thinning of close similar pairs.
  int32_t d = 0;
  int16_t count = 0;
  for (int32_t k = 1; k < n; ++k) {
    rec1->peaks_final[k] = rec1->peaks_kept[k];
    if (rec1->peaks_kept[k] != 0) {
      if (d <= params->pair_distance) {
        const int32_t j = k - d > 0 ? k - d : 0;
        const int16_t p = rec1->peaks_kept[j], c = rec1->peaks_kept[k];
        if (c < p) {
          if (c > vxf_shl32(p, -params->pair_shift)) {
            ++count;
            rec1->peaks_final[k] = 0;
          }
        } else if (p > vxf_shl32(c, -params->pair_shift)) {
          ++count;
          rec1->peaks_final[j] = 0;
        }
      }
      d = 0;
    }
    ++d;
  }
  rec1->peak_count = count;
  // 4. Too many pairs for more than the hangover: drop the marks.
  if (count >= params->pair_count_max) {
    if (rec0->harmonic_hang <= 0) {
      for (int32_t k = 1; k < n; ++k) rec1->peaks_final[k] = 0;
    } else {
      rec0->harmonic_hang = (int16_t)(rec0->harmonic_hang - 1);
    }
  } else {
    rec0->harmonic_hang = 3;
  }
  // 5. Marks around the surviving peaks.
  int32_t bins = rec0->bins;
  if (bins > rec1->bins) bins = rec1->bins;
  memset(rec1->marks, 0, sizeof(int32_t) * (size_t)bins);
  for (int32_t k = 1; k < n; ++k) {
    if (rec1->peaks_final[k] == 0) continue;
    rec1->marks[k - 1] = rec1->marks[k] = rec1->marks[k + 1] = rec1->position;
  }
}

extern "C" void mm_tonal_mark(const mm_tonal_params_t* params, mm_pitch_t* rec1,
                              const void* /*unused*/, int32_t shift, const int16_t* x,
                              int32_t fft_size) {
  if (rec1->tonal_marks == nullptr || rec1->snr_bins == nullptr || rec1->marks == nullptr) return;
  const bool wide = (int16_t)fft_size == 512;
  const int32_t s = Shift7(shift);
  const int32_t h = wide ? 1 : 2;  // limits are halved in the 256-point geometry
  // 1. High-band weighted sum.
  int32_t hb = 0;
  for (int32_t k = 192 / h; k <= (wide ? 256 : 128); ++k) {
    hb = vxf_sat32((int64_t)hb + Shifted(vxf_sat32((int64_t)x[k] * k), s));
  }
  // 2. Threshold curve.
  const int32_t* c = hb < params->hb_split ? params->curve_a : params->curve_b;
  const bool first = c == params->curve_a;
  int32_t t[128];
  const int32_t len = 128 / h;
  for (int32_t i = 0; i < len; ++i) {
    const int32_t full = i * h;  // the bin in the 512-point numbering
    int32_t part;
    if (full < 32) {
      part = 0;
    } else if (first ? full < 34 : full < 64) {
      part = 1;
    } else if (full < 96) {
      part = 2;
    } else {
      part = 3;
    }
    if (part == 0 || part == 2 || i == 0) {
      t[i] = c[part];
    } else {
      t[i] = vxf_sat32((int64_t)t[i - 1] + c[part]);
    }
  }
  // 3. Low-band level scaling.
  int32_t lb = 0;
  for (int32_t k = 0; k < len; ++k) lb = vxf_sat32((int64_t)lb + Shifted(x[k], s));
  const int32_t unit = wide ? 25000 : 12500;
  int32_t down = 0;
  if (lb < 2 * unit) {
    down = 3;
  } else if (lb < 3 * unit) {
    down = 2;
  } else if (lb < 4 * unit) {
    down = 1;
  }
  for (int32_t i = 0; i < len; ++i) t[i] >>= down;
  // 4, 5. Marks.
  const int32_t hi = wide ? 95 : 47;
  memset(rec1->tonal_marks, 0, sizeof(int16_t) * (size_t)(hi + 1));
  bool flag[96] = {};
  rec1->tonal_on = rec1->voiced;
  int32_t flagged = 0;
  if (rec1->voiced == 1) {
    for (int32_t k = 12 / h; k <= hi; ++k) {
      if (t[k] <= rec1->snr_bins[k] && rec1->marks[k] > params->mark_min) {
        rec1->tonal_marks[k] = 1;
        flag[k] = true;
        ++flagged;
      }
    }
  }
  // 6, 7. Share of the low band the flagged bins carry.
  if (flagged == 0) {
    rec1->tonal_ratio = 0;
    rec1->tonal_valid = 0;
    return;
  }
  int32_t sum = 0, part = 0;
  for (int32_t k = 12 / h; k <= 63 / h; ++k) {
    sum = vxf_sat32((int64_t)sum + x[k]);
    if (flag[k]) part = vxf_sat32((int64_t)part + x[k]);
  }
  int16_t e = 0;
  const int32_t m = vx_div_bfp32(part, sum, &e);
  const int32_t r = vxf_shl32(m, e);
  if (rec1->tonal_ratio == 0) {
    rec1->tonal_ratio = r >= params->ratio_start ? r : 0;
  } else {
    rec1->tonal_ratio = r;
  }
  rec1->tonal_valid = 1;
}
