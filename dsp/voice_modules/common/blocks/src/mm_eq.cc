// Spectral gain equaliser: band or per-bin Q10 gains toward the ratio of a
// reference spectrum, relaxed toward 1.0 at high levels, applied with a cap.
#include "mm_eq.h"

#include <stddef.h>
#include <string.h>

#include "mm_blocks.h"
#include "vx_fixed.h"
#include "vx_fixed_ops.h"

// Each frame picks a mode from the level, either relaxes the stored gains toward 1.0 or moves them
// toward the b/a ratio, then multiplies a by them and renormalises it in place. Per-bin and band
// gains live in separate tables, and a frame reads and updates only the one selected by flag bit
// 0. mm_eq_init has to run first, because gains of 0 would wipe out the spectrum instead of
// passing it. Bin 0 is neither adapted nor changed.
static_assert(sizeof(mm_eq_state_t) == MM_EQ_BYTES, "equaliser record");
static_assert(offsetof(mm_eq_state_t, band_gain) == 8 && offsetof(mm_eq_state_t, bin_gain) == 48,
              "equaliser words 4 and 24");
static_assert(sizeof(mm_eq_tuning_t) == 32 && offsetof(mm_eq_tuning_t, min_power) == 24,
              "equaliser tuning words");

namespace {

constexpr int16_t kEdges[20] = {1,  14,  20,  26,  34,  42,  50,  60,  70,  82,
                                96, 112, 130, 150, 174, 202, 256, 256, 256, 256};

// Moves g by c/16384 of its distance to target: g 1024, target 2048 and c 1638 give 1126. The
// shift rounds down, so with a small positive c an upward move can stall just short of the target,
// while a downward one still takes a step of 1.
int16_t Toward(int16_t g, int32_t target, int16_t c) {
  const int16_t d = vxf_sat16(2 * (int32_t)vxf_sat16(target - g));
  return vxf_sat16(g + (vxf_sat32(2 * (int64_t)d * c) >> 16));
}

// Exponents here count fraction bits, so shifting by 10 - exponent gives a ratio with 1024 as 1.0,
// the scale of the stored gains.
int16_t RatioQ10(int32_t bm, int32_t be, int32_t am, int32_t ae) {
  const vx_bfp_t q = mm_bfp_div(bm, be, am, ae);
  return vxf_sat16(vxf_shl32(q.mantissa, 10 - q.exponent));
}

int32_t BandEnd(int32_t j) {  // one past the band's last bin
  const int32_t end = kEdges[j + 1] - 1;
  return (end < 512 ? end : 512) + 1;
}

}  // namespace

extern "C" {

int32_t mm_eq_init(const mm_eq_tuning_t* tuning, mm_eq_state_t* st) {
  if (tuning == NULL) return -1;
  if (st == NULL) return MM_EQ_BYTES;
  memset(st, 0, sizeof(*st));
  st->hold = 1;
  vx_fill16(st->band_gain, 20, 1024);
  vx_fill16(st->bin_gain, 258, 1024);
  return 0;
}

// a and b need 258 entries: per-bin adaptation reads index 257, although gains are applied only up
// to bin 256.
void mm_eq_process(const mm_eq_tuning_t* tuning, mm_eq_state_t* st, int32_t level, const int16_t* b,
                   int32_t exp_b, int16_t* a, int16_t* exp_a, int32_t input_1, int32_t input_2,
                   int32_t input_3, int32_t scale) {
  const bool per_bin = (tuning->flags & 1u) != 0;
  // Mode 0 is above level_upper, mode 1 lies between the limits and mode 2 is at or below
  // level_lower; a level equal to a limit falls into the lower mode.
  const int32_t mode = level > tuning->level_upper ? 0 : level > tuning->level_lower ? 1 : 2;
  st->mode = (int16_t)mode;
  st->hold = 1;
  // Adaptation needs all three conditions in the same frame; relaxing in mode 0 ignores hold.
  if (tuning->threshold_3 > input_3 && tuning->threshold_1 > input_1 &&
      input_2 > tuning->threshold_2) {
    st->hold = 0;
  }
  const int32_t ea = *exp_a;
  if (mode == 0) {
    if (per_bin) {
      for (int32_t k = 1; k <= 257; ++k)
        st->bin_gain[k] = Toward(st->bin_gain[k], 1024, tuning->relax);
    } else {
      for (int32_t j = 0; j < MM_EQ_BANDS; ++j) {
        st->band_gain[j] = Toward(st->band_gain[j], 1024, tuning->relax);
      }
    }
  } else if (st->hold == 0) {
    const int16_t c = mode == 1 ? tuning->adapt_1 : tuning->adapt_2;
    if (per_bin) {
      for (int32_t k = 1; k <= 257; ++k) {
        if (a[k] == 0 || b[k] == 0) continue;
        const int16_t r = RatioQ10(b[k], exp_b, a[k], ea);
        if (r >= tuning->ratio_lo && r <= tuning->ratio_hi) {
          st->bin_gain[k] = Toward(st->bin_gain[k], r, c);
        }
      }
    } else {
      for (int32_t j = 0; j < MM_EQ_BANDS; ++j) {
        const int32_t end = BandEnd(j);
        // The repeated 256 edges make empty bands, which are skipped and keep their initial gain.
        if (kEdges[j] >= end) continue;
        int32_t sa = 0;
        int32_t sb = 0;
        for (int32_t k = kEdges[j]; k < end; ++k) {
          sa += a[k];
          sb += b[k];
        }
        // Both sums are brought to 10 fraction bits first, so min_power means the same whatever
        // the block exponents are.
        if (vxf_shl32(sa, 10 - ea) < tuning->min_power ||
            vxf_shl32(sb, 10 - exp_b) < tuning->min_power) {
          continue;
        }
        const int16_t r = RatioQ10(sb, exp_b, sa, ea);
        // A ratio outside the limits is dropped, not clamped, so an outlier leaves the gain as it
        // was.
        if (r >= tuning->ratio_lo && r <= tuning->ratio_hi) {
          st->band_gain[j] = Toward(st->band_gain[j], r, c);
        }
      }
    }
  }

  int32_t t[514];
  // Band mode fills only bins 1 to 255, so the other products must start at 0.
  memset(t, 0, sizeof(t));
  int32_t top = 0;
  auto weight = [&](int16_t g) -> int32_t {
    if (scale == 0) return g;
    // Computes g * scale / 8192, so scale 4096 turns 1024 into 512. A scale of 0 bypasses the
    // scaling and does not mute.
    return vxf_sat32(4 * (int64_t)vxf_sat32(2 * (int64_t)g * scale)) >> 16;
  };
  if (per_bin) {
    for (int32_t k = 1; k <= 256; ++k) {
      t[k] = (int32_t)((uint32_t)a[k] * (uint32_t)weight(st->bin_gain[k]));
      if (t[k] > top) top = t[k];
    }
  } else {
    for (int32_t j = 0; j < MM_EQ_BANDS; ++j) {
      const int32_t w = weight(st->band_gain[j]);
      for (int32_t k = kEdges[j]; k < BandEnd(j); ++k) {
        t[k] = (int32_t)((uint32_t)a[k] * (uint32_t)w);
        if (t[k] > top) top = t[k];
      }
    }
  }
  const int32_t n = vxf_norm32(top);
  // A product has ea + 10 fraction bits and is then shifted by n - 16, which leaves ea + n - 6.
  // With a 16384, gain 1024 and n 6, the result is 16384 again and the exponent is unchanged.
  const int32_t e_new = ea + n - 6;
  *exp_a = (int16_t)e_new;
  for (int32_t k = 1; k <= 256; ++k) {
    a[k] = vxf_sat16(vxf_shl32(t[k], n - 16));
    // b is shifted to the new exponent of a before the comparison; the old exponent would cap at
    // the wrong level.
    const int16_t cap = vxf_sat16(vxf_shl32(b[k], e_new - exp_b));
    if (a[k] > cap) a[k] = cap;
  }
}

void mm_eq_tuning_snapshot(mm_eq_tuning_t* tuning, int32_t direction, int32_t guard,
                           int16_t* buffer, int32_t count, int32_t* record, int32_t length) {
  if (guard != 0 || count <= 10 || length <= 9) return;
  // The order of this table is the buffer layout for both directions, so reordering it would
  // misread snapshots already taken.
  int16_t* const words[9] = {&tuning->threshold_1, &tuning->threshold_2, &tuning->relax,
                             &tuning->adapt_1,     &tuning->adapt_2,     &tuning->level_upper,
                             &tuning->level_lower, &tuning->ratio_lo,    &tuning->ratio_hi};
  if (direction == 0) {
    record[0] = (int32_t)tuning->flags;
    record[1] = tuning->threshold_3;
    record[2] = tuning->min_power;
    for (int32_t i = 0; i < 9; ++i) buffer[i] = *words[i];
  } else {
    tuning->flags = (uint32_t)record[0];
    tuning->threshold_3 = record[1];
    tuning->min_power = record[2];
    for (int32_t i = 0; i < 9; ++i) *words[i] = buffer[i];
  }
}

}  // extern "C"
