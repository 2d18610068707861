// The BS sound direction estimator: set-up, scoring, sector search and the
// per-bin direction step.
#include "bs_doa.h"

#include <stddef.h>
#include <string.h>

#include "mm_doa.h"
#include "vx_compat.h"

namespace {

// Three row tables of 61 references plus the single background reference make 184, the number that
// the static_assert in bs_doa_init checks against bs_doa_work_t.
constexpr int32_t kRefs = 3 * BS_DOA_MAX_DIRS + 1;
constexpr int32_t kHalfTurnQ23 = 46604;  // one degree with 2^23 for a half turn
constexpr int32_t kSteerBase = 24457;    // 2^23 / 343

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
// The mask trick needs a non-negative v: 13 gives 16, and 16 stays 16.
int32_t Round8(int32_t v) { return (v + 7) & ~7; }
int32_t Round16(int32_t v) { return (v + 15) & ~15; }
int32_t Sat32(int64_t v) { return vxf_sat32(v); }
int16_t Sat16(int64_t v) { return vxf_sat16(v); }
int32_t Add(int32_t a, int32_t b) { return Sat32((int64_t)a + b); }
int32_t Sub(int32_t a, int32_t b) { return Sat32((int64_t)a - b); }
// x 2^s, saturated (an arithmetic right shift for s < 0).
int32_t Shift64(int64_t x, int32_t s) {
  if (s >= 0) {
    // The cap keeps 2^s inside int64. The two limit tests come before the multiplication, so the
    // product cannot overflow. It is a multiplication because x may be negative.
    if (s > 62) s = 62;
    if (x > (INT64_MAX >> s)) return INT32_MAX;
    if (x < (INT64_MIN >> s)) return INT32_MIN;
    return Sat32(x * ((int64_t)1 << s));
  }
  return Sat32(vxf_asr64(x, Min(-s, 63)));
}
// The upper half of sat(x + 32768).
int16_t Round16To16(int32_t x) { return (int16_t)(Add(x, 32768) >> 16); }
// sat((f x v) >> 15), 64-bit product.
int32_t MulQ15(int32_t f, int32_t v) { return Sat32(((int64_t)f * v) >> 15); }
// sat((f x v) shifted by s - 16).
int32_t Scaled(int32_t f, int32_t v, int32_t s) { return Shift64((int64_t)f * v, s - 16); }
// Records are read byte by byte, low byte first, so neither the record's alignment nor the host's
// byte order matters.
int16_t Rd16(const uint8_t* p, int32_t at) { return (int16_t)(p[at] | (p[at + 1] << 8)); }
int32_t Rd32(const uint8_t* p, int32_t at) {
  return (int32_t)((uint32_t)p[at] | ((uint32_t)p[at + 1] << 8) | ((uint32_t)p[at + 2] << 16) |
                   ((uint32_t)p[at + 3] << 24));
}

// Arrays such as dir_phase, dir_angle and the row references hold 61 entries, so every layout and
// loop count goes through this bound.
int32_t Dirs(const bs_doa_tuning_t* t) { return Clamp(t->n, 0, BS_DOA_MAX_DIRS); }
int32_t HiBin(const bs_doa_tuning_t* t) { return Clamp(Max(t->hi_a, t->hi_b), 0, BS_DOA_MAX_BINS); }
int32_t ListLen(const bs_doa_tuning_t* t, int32_t i) { return Max(0, t->list_len[i]); }
// Byte stride of the 16-bit table rows; the kernel rows are twice as wide.
int32_t TableStride(const bs_doa_tuning_t* t) { return (2 * HiBin(t) + 3) & ~3; }

// Byte offsets, not pointers: score and lists count from the start of the state area, the last
// four from the start of the table area.
struct Layout {
  int32_t state_bytes, work_bytes;
  int32_t score;
  int32_t lists[2];
  int32_t weight, phase, kernel, background;
};

Layout Plan(const bs_doa_tuning_t* t) {
  Layout l{};
  const int32_t n = Dirs(t), s = TableStride(t);
  l.score = Round8((int32_t)sizeof(bs_doa_state_t));
  int32_t at = l.score + Round8(4 * n);
  for (int32_t i = 0; i < 2; ++i) {
    l.lists[i] = at;
    at += Round8(2 * ListLen(t, i));
  }
  l.state_bytes = at;
  l.background = (int32_t)sizeof(bs_doa_work_t);
  // The background takes n x n words straight after the references. Rounding the sum up to 8
  // starts the 32-bit kernel rows on a multiple of 8.
  at = Round8((int32_t)sizeof(bs_doa_work_t) + 4 * n * n);
  l.weight = at;
  l.phase = at + n * s;
  l.kernel = at + 2 * n * s;
  const int32_t L = HiBin(t);
  // Each candidate uses s + s + 2s bytes. With L = 129, s is 260, so 1040 bytes are used and 528 +
  // 520 = 1048 reserved. A change to the stride or to the row widths has to keep this sum large
  // enough.
  l.work_bytes = at + n * (Round16(4 * L) + Round8(4 * HiBin(t)));
  return l;
}

// Folds v into [-h, h] by whole turns.
int16_t Fold(int32_t v, int32_t h, int32_t turn) {
  // A turn of 0 arises when the exponent is above 11, and the division below would then fail.
  // Otherwise the rounded-up quotient removes just enough turns: with h = 1024 and turn = 2048,
  // 1500 becomes -548 and 5000 becomes 904.
  if (turn <= 0) return (int16_t)v;
  if (v > h) v -= ((v - h + turn - 1) / turn) * turn;
  if (v < -h) v += ((-h - v + turn - 1) / turn) * turn;
  return Sat16(v);
}
// 2^15 does not fit a signed 16-bit value, so shifts from 15 up give 32767.
int32_t Pow2Sat16(int32_t s) { return s < 0 ? 0 : (s >= 15 ? 32767 : 1 << s); }

// Taking m x 2^(e - 31) as the quotient, as BuildMap does, the result is that quotient in units of
// 2^-30, rounded: -1/65536 gives -16384.
int16_t Weight(int32_t m, int16_t e) { return (int16_t)(Add(Shift64(m, e + 15), 32768) >> 16); }

// Reads n, step and n_pairs from the state, so bs_doa_init must have copied them before this runs.
void SetupSearch(const bs_doa_tuning_t* t, bs_doa_state_t* st) {
  const int32_t n = st->n, g = st->step;
  if (st->n_pairs == 1) {
    // The smoothed indices start from the middles of three equal 60-degree parts, so a sector that
    // has not yet had a valid peak still reports a sensible direction.
    const int32_t angles[3] = {30, 90, 150};
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t q = Add(1, vx_div_q32(angles[k], g, 31));
      // The outer Max also covers n = 0, where n - 1 would be -1.
      st->smooth_idx[k] = (int16_t)Max(0, Min(q, n - 1));
      st->smooth_q16[k] = (int32_t)st->smooth_idx[k] << 16;
    }
  }
  st->idle_level = t->idle_start;
  st->enabled = 0;
  // The last sector with flag 1 becomes primary and the last one without it secondary. Flags {1,
  // 0, 1, 0} give primary 2 and secondary 3. The two tests after the loop then prefer sector 1 as
  // primary, and sector 0 as secondary when more than two are enabled.
  for (int32_t k = 0; k < 4; ++k) {
    st->enable[k] = t->enable[k];
    if (st->enable[k] == 1) {
      ++st->enabled;
      st->primary = (int16_t)k;
    } else {
      st->secondary = (int16_t)k;
    }
  }
  if (st->enable[1] == 1) st->primary = 1;
  if (st->enabled > 2) st->secondary = 0;
  for (int32_t i = 0; i < 2; ++i) {
    // Votes start at the margin rather than at 0. TrackCommon adds the same margin to its
    // thresholds, so there it cancels out, but the count_min test in ChoosePrimary sees it.
    for (int32_t k = 0; k < 3; ++k) st->votes[i][k] = t->margin;
    st->fill[i] = 0;
  }
  st->second_choice = 0;
  st->switched = st->switched_level = 0;
  st->energy_ratio = 1;
  // The value indexes arrays of two configurations.
  st->active_config = (int16_t)Clamp(t->start_config, 0, 1);
}

}  // namespace

extern "C" {

void bs_doa_read_tuning(const uint8_t* r, bs_doa_tuning_t* t) {
  memset(t, 0, sizeof(*t));
  t->flags = (uint32_t)Rd32(r, 0);
  t->step = Rd16(r, 4);
  t->n = (int16_t)Clamp(Rd16(r, 6), 0, BS_DOA_MAX_DIRS);
  t->lo_a = Rd16(r, 8);
  t->hi_a = Rd16(r, 10);
  t->lo_b = Rd16(r, 12);
  t->hi_b = Rd16(r, 14);
  // The record stores configuration 0's two pairs first, then configuration 1's: i = 3 reads
  // spacing[1][1] from byte 22 and exponent[1][1] from byte 30.
  for (int32_t i = 0; i < 4; ++i) {
    t->spacing[i / 2][i % 2] = Rd16(r, 16 + 2 * i);
    t->exponent[i / 2][i % 2] = Rd16(r, 24 + 2 * i);
  }
  // The lowest bit of i picks the microphone, the next the pair and the top one the configuration:
  // i = 5 fills pairs[1][0][1] from byte 42.
  for (int32_t i = 0; i < 8; ++i) t->pairs[i / 4][(i / 2) % 2][i % 2] = Rd16(r, 32 + 2 * i);
  t->busy_thr = Rd32(r, 48);
  t->kernel_eps = Rd32(r, 56);
  t->bg_alpha = Rd16(r, 60);
  t->idle_start = Rd32(r, 64);
  for (int32_t k = 0; k < 4; ++k) t->bounds[k] = Rd16(r, 68 + 2 * k);
  for (int32_t k = 0; k < 5; ++k) t->taps[k] = Rd16(r, 92 + 2 * k);
  t->map_shift = Rd16(r, 102);
  // Only one pair's kernel rows exist.
  t->n_pairs = (int16_t)Clamp(Rd16(r, 106), 0, 1);
  for (int32_t k = 0; k < 4; ++k) t->enable[k] = Rd16(r, 108 + 2 * k);
  t->count_thr[0] = Rd16(r, 116);
  t->count_thr[1] = Rd16(r, 118);
  t->steer_scale = Rd16(r, 120);
  t->start_config = Rd16(r, 122);
  // A negative length would shrink the layout. Length 0 is allowed and turns that vote list off.
  t->list_len[0] = (int16_t)Max(0, Rd16(r, 124));
  t->list_len[1] = (int16_t)Max(0, Rd16(r, 126));
  t->margin = Rd16(r, 128);
  t->count_min = Rd16(r, 130);
  t->strong_factor = Rd16(r, 134);
  t->strong_shift = Rd16(r, 136);
  t->sector_factor = Rd16(r, 148);
  t->list_gate = Rd32(r, 168);
  t->switch_factor = Rd16(r, 172);
  t->switch_shift = Rd16(r, 174);
  t->gate1 = Rd32(r, 176);
  t->gate2 = Rd32(r, 180);
  t->second_factor = Rd16(r, 184);
  t->second_shift = Rd16(r, 186);
  t->fixed_secondary = Rd16(r, 196);
  t->ratio_on = Rd16(r, 208);
  t->ratio_off = Rd16(r, 210);
  t->idle_thr = Rd16(r, 216);
  t->min_sep = Rd16(r, 234);
}

int32_t bs_doa_init(const bs_doa_tuning_t* t, bs_doa_state_t* st, bs_doa_work_t* wk,
                    bs_doa_sizes_t* sizes) {
  if (t == nullptr || sizes == nullptr) return BS_DOA_TOO_SMALL;
  const Layout l = Plan(t);
  const int32_t areas =
      mm_doa_areas(st, wk, &sizes->state_bytes, &sizes->work_bytes, l.state_bytes, l.work_bytes);
  // A positive result is the size query, which succeeds without any layout. Only 0 goes on to fill
  // the areas.
  if (areas != 0) return areas > 0 ? 0 : BS_DOA_TOO_SMALL;
  static_assert(sizeof(bs_doa_work_t) == kRefs * sizeof(void*), "one reference per row");
  const int32_t n = Dirs(t), L = HiBin(t), s = TableStride(t);
  // The references set below point into the two areas themselves, so an area that is copied or
  // moved elsewhere needs a new bs_doa_init.
  uint8_t* sb = reinterpret_cast<uint8_t*>(st);
  uint8_t* wb = reinterpret_cast<uint8_t*>(wk);
  // 1. Layout.
  st->score = reinterpret_cast<int32_t*>(sb + l.score);
  for (int32_t i = 0; i < 2; ++i) {
    st->list[i] = reinterpret_cast<int16_t*>(sb + l.lists[i]);
    st->list_len[i] = (int16_t)ListLen(t, i);
  }
  for (int32_t c = 0; c < n; ++c) {
    wk->weight[c] = reinterpret_cast<int16_t*>(wb + l.weight + c * s);
    wk->phase[c] = reinterpret_cast<int16_t*>(wb + l.phase + c * s);
    wk->kernel[c] = reinterpret_cast<int32_t*>(wb + l.kernel + 2 * c * s);
  }
  wk->background = reinterpret_cast<int32_t*>(wb + l.background);
  // 2. Background: the built-in map for the 6-degree grid (its first row,
  // the part read here, is zero).
  if (t->step == 6) {
    // A 6-degree grid from 0 to 180 has 31 directions, hence the source row width of 31. The
    // target rows are n wide, so the two indices differ when n is not 31.
    for (int32_t i = 0; i < n && i < 31; ++i) {
      for (int32_t j = 0; j < n && j < 31; ++j) {
        wk->background[i * n + j] = mm_doa_bg_table[0][i * 31 + j];
      }
    }
  }
  // 3. Copies and the grid.
  st->n = (int16_t)n;
  st->step = t->step;
  st->n_pairs = t->n_pairs;
  // Only the first pair's spacing and exponent are copied, which is enough because bs_doa_score
  // handles one pair at most.
  for (int32_t c = 0; c < 2; ++c) {
    st->spacing[c][0] = t->spacing[c][0];
    st->exponent[c][0] = t->exponent[c][0];
  }
  memcpy(st->pairs, t->pairs, sizeof(st->pairs));
  memcpy(st->bounds, t->bounds, sizeof(st->bounds));
  for (int32_t c = 0; c < n; ++c) {
    // The trigonometric angle runs from -90 while the reported one starts at 0. With a 6-degree
    // step, candidate 15 has a = 0 and dir_angle = 90.
    const int16_t a = (int16_t)(c * t->step - 90);
    st->dir_phase[c] = Sat32((int64_t)a * kHalfTurnQ23);
    st->dir_angle[c] = (int16_t)(t->step * c);
  }
  // 4.-6. Steering slopes, expected phases and weights.
  const int32_t e = st->exponent[0][0];
  // Half a turn and a full turn in the units of the phase table: 1024 and 2048 for exponent 0,
  // halved by each further step. The measured phase in bs_doa_score is shifted by its exponent in
  // the same way, so the two scales belong together.
  const int32_t h = Sat16(Pow2Sat16(10 - e)), turn = Sat16(Pow2Sat16(11 - e));
  for (int32_t c = 0; c < n; ++c) {
    // ws is the phase step per bin for this direction, from the sine. wc below is its cosine
    // counterpart, which tells how fast that phase changes with the angle.
    const int32_t ws =
        MulQ15(MulQ15(MulQ15(vx_sin_q31(st->dir_phase[c]), kSteerBase), t->steer_scale),
               st->spacing[0][0]);
    const int32_t wc =
        MulQ15(MulQ15(MulQ15(vx_cos_q31(st->dir_phase[c]), kSteerBase), t->steer_scale),
               st->spacing[0][0]);
    int16_t* T = wk->phase[c];
    for (int32_t k = 0; k < L; ++k) {
      // Entry k belongs to bin k + 1, since bin 0 carries no phase. The shift by 7 and the
      // rounding to the upper half divide by 2^23 together: ws = 2^20 at bin 64 gives 8, stored as
      // -8.
      T[k] = Sat16(-(int32_t)Round16To16(Sat32(((int64_t)(k + 1) * ws) >> 7)));
    }
    if (L > 1) {
      // Scoring reads entry k - 1 for bins below L, so entry L - 2 is the last one it needs. The
      // weights stop there too.
      for (int32_t k = 0; k < L - 1; ++k) T[k] = Fold(T[k], h, turn);
    }
    int16_t* W = wk->weight[c];
    int32_t k = 0;
    // The weight is the reciprocal of the phase's change with angle, which turns a phase error
    // into an angle error. Two quotients are computed per call: L = 5 fills entries 0 to 3 and
    // leaves none over.
    for (; k + 2 < L; k += 2) {
      const int32_t d0 = -Sat32(((int64_t)(k + 1) * wc) >> 7);
      const int32_t d1 = -Sat32(((int64_t)(k + 2) * wc) >> 7);
      int16_t e0 = 0, e1 = 0;
      int32_t m1 = 0;
      const int32_t m0 = vx_div_bfp32x2(1, d0, &e0, 1, d1, &e1, &m1);
      W[k] = Weight(m0, e0);
      W[k + 1] = Weight(m1, e1);
    }
    // An odd number of entries leaves the last one to a single division: for L = 6 the loop fills
    // 0 to 3 and this fills entry 4.
    if (L >= 2 && ((L - 1) & 1) != 0) {
      int16_t e0 = 0;
      const int32_t m0 = vx_div_bfp32(1, -Sat32(((int64_t)(L - 1) * wc) >> 7), &e0);
      W[L - 2] = Weight(m0, e0);
    }
  }
  // 7. Search fields.
  SetupSearch(t, st);
  return 0;
}

void bs_doa_score(const bs_doa_tuning_t* t, bs_doa_state_t* st, bs_doa_work_t* wk,
                  const int32_t* active, const int32_t* const* spectra, int32_t count,
                  int32_t bins) {
  const int32_t n = st->n, hi = HiBin(t), s = TableStride(t);
  int32_t* S = st->score;
  // The sums further down skip candidates 0 and n - 1, so this clearing is what leaves both ends
  // at 0.
  for (int32_t c = 0; c < n; ++c) S[c] = 0;
  const int32_t cfg = Clamp(st->active_config, 0, 1);
  // 2. Kernels of the pair's bins (the tables hold hi bins, the spectra
  // `bins`).
  const int32_t k1 = Min(hi, bins);
  for (int32_t p = 0; p < Min(st->n_pairs, 1) && n > 0 && spectra != nullptr; ++p) {
    const int32_t ia = st->pairs[cfg][p][0], ib = st->pairs[cfg][p][1];
    // A pair naming a microphone beyond the spectra given is not scored
    // (the default tuning's configuration 1 pairs microphones 3 and 0).
    if (ia < 0 || ib < 0 || ia >= count || ib >= count) continue;
    const int32_t* A = spectra[ia];
    const int32_t* Bm = spectra[ib];
    if (A == nullptr || Bm == nullptr) continue;
    // The extra exponent shift brings the measured phase to the scale of the expected phases.
    const int32_t sh = 3 + st->exponent[cfg][p];
    // Starts at bin 1 at the earliest, because the rows are addressed with k - 1.
    for (int32_t k = Max(1, t->lo_b); k < k1; ++k) {
      // Both halves of a bin get the same shift, which keeps the angle while using more of the 16
      // bits: 300 and -200 shifted by 6 become 19200 and -12800. The two microphones may have
      // different shifts, as only the phase of the product is used.
      const int32_t na = vx_headroom16_raw(reinterpret_cast<const int16_t*>(&A[k]), 2);
      const int32_t nb = vx_headroom16_raw(reinterpret_cast<const int16_t*>(&Bm[k]), 2);
      const int16_t are = Sat16((int64_t)vxf_re16(A[k]) << na);
      const int16_t aim = Sat16((int64_t)vxf_im16(A[k]) << na);
      const int16_t bre = Sat16((int64_t)vxf_re16(Bm[k]) << nb);
      const int16_t bim = Sat16((int64_t)vxf_im16(Bm[k]) << nb);
      // a x conj(b), each part doubled, rounded and saturated to 16 bits.
      const int32_t re =
          Sat16(Sat32((2 * ((int64_t)are * bre + (int64_t)aim * bim) + 32768)) >> 16);
      const int32_t im =
          Sat16(Sat32((2 * ((int64_t)aim * bre - (int64_t)are * bim) + 32768)) >> 16);
      const int32_t phi = vx_fast_atan2(re, im);
      const int32_t P = Shift64(Sat32(2 * (int64_t)phi * (kHalfTurnQ23 >> 1)), -sh);
      // Works down one bin's column over all n candidates, starting in row 0 and stepping by the
      // row stride. This relies on bs_doa_init placing the rows evenly, one after another.
      vx_phase_kernel16(wk->kernel[0] + (k - 1), wk->phase[0] + (k - 1), wk->weight[0] + (k - 1),
                        t->kernel_eps, Round16To16(P), n, s);
    }
  }
  // 3. Sums over band A for the inner candidates.
  const int32_t j0 = Max(0, t->lo_a - 1);
  const int32_t m = Min(t->hi_a, hi) - 1 - j0;
  if (n > 2 && m > 0) vx_row_sum_acc(n - 2, S + 1, wk->kernel[1] + j0, m, 2 * s);
  // 4.-5. Background, adapting in idle frames, taken off.
  int32_t* B = wk->background;
  int32_t sum = 0;
  if (n > 2) {
    // Without an activity flag the frame counts as idle, so the background adapts.
    const bool idle = active == nullptr || *active == 0;
    for (int32_t c = 1; c <= n - 2; ++c) {
      // The background moves towards the score by the share that bg_alpha leaves: with alpha 24576
      // (0.75), a score of 100 and a background of 200, it becomes 175. It is updated before the
      // subtraction, so the score is reduced by the new value, here to 0.
      if (idle) B[c] = Add(S[c], Sat32(((int64_t)t->bg_alpha * Sub(B[c], S[c])) >> 15));
      S[c] = Max(0, Sub(S[c], B[c]));
      sum = Add(sum, B[c]);
    }
  }
  // 6. Busy flag.
  st->bg_sum = sum;
  if (t->busy_thr > sum) {
    st->busy_flag = 0;
    st->busy_count = 0;
  } else {
    st->busy_flag = 1;
    // Stops at 32767 instead of wrapping to a negative count.
    if (st->busy_count < 32767) ++st->busy_count;
  }
}

}  // extern "C"

namespace {

// 1. The score vector padded at both ends.
void Padded(const bs_doa_state_t* st, int32_t* P) {
  // The end candidates hold no score of their own, so they repeat their neighbours. Callers make
  // sure that n is at least 3.
  const int32_t n = st->n;
  for (int32_t c = 1; c <= n - 2; ++c) P[c] = st->score[c];
  P[0] = P[1];
  P[n - 1] = P[n - 2];
}

void SectorMax(bs_doa_state_t* st, int32_t c, int32_t sector, int32_t v) {
  // The strict comparison against maxima cleared beforehand means that a zero score sets nothing
  // and the lowest candidate wins a tie.
  if (v > st->sector_max[sector]) {
    st->sector_max[sector] = v;
    st->sector_best[sector] = (int16_t)c;
  }
}

// Angle of a candidate taken into [b0, b0 + 360).
int32_t Wrapped(const bs_doa_state_t* st, int32_t a) {
  const int32_t b0 = st->bounds[0];
  while (a < b0) a += 360;
  while (a >= b0 + 360) a -= 360;
  return a;
}
// Wrapping first lets the last sector run through 360 degrees, provided the bounds ascend. With
// bounds 30, 100, 190 and 280, an angle of 10 becomes 370 and falls in sector 3.
int32_t Sector4(const bs_doa_state_t* st, int32_t angle) {
  const int32_t a = Wrapped(st, angle);
  if (a < st->bounds[1]) return 0;
  if (a < st->bounds[2]) return 1;
  if (a < st->bounds[3]) return 2;
  return 3;
}

uint8_t ToByte(int32_t v32, int32_t shift) {
  int32_t v = (int16_t)v32;
  if (shift >= 0) {
    v = Shift64(v, Min(shift, 31));
  } else {
    // r is at least 1 here, so the rounding term is valid. A shift of -3 turns 1000 into (1000 +
    // 4) >> 3 = 125.
    const int32_t r = Min(-shift, 31);
    v = (int32_t)(((int64_t)v + ((int64_t)1 << (r - 1))) >> r);
  }
  return (uint8_t)Clamp(Sat16(v), 0, 255);
}

// 3.-5. The 1-degree map, its smoothing and the byte map.
void BuildMap(const bs_doa_tuning_t* t, bs_doa_state_t* st, const int32_t* P) {
  const int32_t n = st->n, g = st->step;
  int32_t* D = st->map;
  if (n >= 3 && g > 0) {
    // Gives the rise per degree as mantissa and exponent. The callers multiply by the distance j
    // before shifting, so the fraction is kept: from 100 to 160 over 6 degrees, j = 3 gives 130.
    auto slope = [&](int32_t c, int16_t* e) { return vx_div_bfp32(Sub(P[c + 1], P[c]), g, e); };
    // Drops points beyond 180 degrees, which a grid with a large n x g would otherwise write past
    // the map.
    auto put = [&](int32_t i, int32_t v) {
      if (i >= 0 && i < BS_DOA_MAP_POINTS) D[i] = v;
    };
    int16_t e = 0;
    // P[0] is only padding, so the first interval extends the slope between candidates 1 and 2
    // backwards: values 60 and 120 with g = 6 give 0 at point 0 and 30 at point 3.
    int32_t q = slope(1, &e);
    for (int32_t j = 0; j < g; ++j) {
      put(j, Sub(P[1], Shift64((int64_t)(g - j) * q, e - 31)));
    }
    for (int32_t c = 1; c <= n - 3; ++c) {
      q = slope(c, &e);
      for (int32_t j = 0; j < g; ++j) put(c * g + j, Add(P[c], Shift64((int64_t)j * q, e - 31)));
    }
    // The last interval continues the slope before it in the same way, and j runs up to g so that
    // the end point is written as well. With n = 3 the Max picks candidate 1, whose right
    // neighbour is padding, so the line is flat.
    q = slope(Max(1, n - 3), &e);
    for (int32_t j = 0; j <= g; ++j) {
      put((n - 2) * g + j, Add(P[n - 2], Shift64((int64_t)j * q, e - 31)));
    }
  }
  // Smoothing with the ends mirrored.
  int32_t X[BS_DOA_MAP_POINTS + 4];
  // The filter reads from this copy because it writes its results back into D. The offset of 2
  // puts taps[2] on the point being smoothed.
  for (int32_t j = 0; j < BS_DOA_MAP_POINTS; ++j) X[j + 2] = D[j];
  X[0] = D[2];
  X[1] = D[1];
  X[BS_DOA_MAP_POINTS + 2] = D[BS_DOA_MAP_POINTS - 2];
  X[BS_DOA_MAP_POINTS + 3] = D[BS_DOA_MAP_POINTS - 3];
  for (int32_t j = 0; j < BS_DOA_MAP_POINTS; ++j) {
    int32_t sum = 0;
    for (int32_t i = 0; i < 5; ++i) sum = Add(sum, MulQ15(t->taps[i], X[j + i]));
    // The extrapolated ends can be negative, and the cut at 0 removes that.
    D[j] = Max(0, sum);
  }
  for (int32_t j = 0; j < BS_DOA_MAP_POINTS; ++j) {
    st->map_bytes[j] = ToByte(D[j], t->map_shift);
    // Mirrors 0 to 180 degrees onto the rest of the circle, since one microphone pair cannot tell
    // its two sides apart. Point 0 is left out because its mirror, index 360, lies past the array.
    if (j >= 1) st->map_bytes[360 - j] = st->map_bytes[j];
  }
  for (int32_t k = 0; k < 3; ++k) st->sector_bytes[k] = ToByte(st->sector_max[k], t->map_shift);
}

// 6.-13., shared by both variants.
void TrackCommon(const bs_doa_tuning_t* t, bs_doa_state_t* st, bool active,
                 const bs_doa_levels_t* lv, int32_t echo) {
  const int32_t* M = st->sector_max;
  // 6. Overall maximum.
  if (M[0] > 0) {
    st->overall_max = M[0];
    st->overall_sector = 0;
  } else {
    // overall_sector is left alone here, so without any positive maximum it keeps the sector of an
    // earlier frame.
    st->overall_max = 0;
  }
  if (M[1] > st->overall_max) {
    st->overall_max = M[1];
    st->overall_sector = 1;
  }
  if (M[2] > st->overall_max) {
    st->overall_max = M[2];
    st->overall_sector = 2;
  }
  const int32_t Mx = st->overall_max;
  // 7. Idle level.
  if (echo == 0 && !active && t->idle_thr > Mx) {
    // Only quiet frames without echo or activity get here, so a talker's peak does not raise the
    // idle level that later peaks are measured against.
    st->idle_level = Add(Mx, MulQ15(t->bg_alpha, Sub(st->idle_level, Mx)));
  }
  const int32_t L = st->idle_level;
  // 8. Strong flag.
  st->strong = Scaled(t->strong_factor, L, t->strong_shift) > Mx ? 0 : 1;
  // 9. Smoothed sector indices.
  const int32_t gate = MulQ15(t->sector_factor, Mx);
  // A sector follows its new peak only in an active, strong frame and when it is large enough
  // beside the overall maximum. Otherwise sector_best is replaced by the smoothed index, so the
  // direction holds still.
  for (int32_t k = 0; k < 3; ++k) {
    if (active && st->strong == 1 && M[k] > gate) {
      st->updated[k] = 1;
      const int32_t b = (int32_t)((uint32_t)st->sector_best[k] << 16);
      // With alpha 0.75, a smoothed index of 10 and a peak at 14 give 11. sector_best keeps the
      // raw 14 for this frame; the smoothed value serves later frames that have no valid peak.
      st->smooth_q16[k] = Add(b, MulQ15(t->bg_alpha, Sub(st->smooth_q16[k], b)));
      st->smooth_idx[k] = (int16_t)(Add(st->smooth_q16[k], 32768) >> 16);
    } else {
      st->sector_best[k] = st->smooth_idx[k];
      st->updated[k] = 0;
    }
  }
  // 10. Energy-ratio flag.
  if ((t->flags & BS_DOA_F_ENERGY_RATIO) != 0 && lv != nullptr) {
    // Two thresholds give hysteresis when ratio_on is the larger. With 0.5 and 0.25 and energy1 =
    // 1000, the flag rises above 500, falls below 250 and keeps its value between them.
    if (lv->energy2 > MulQ15(t->ratio_on, lv->energy1)) st->energy_ratio = 1;
    if (MulQ15(t->ratio_off, lv->energy1) > lv->energy2) st->energy_ratio = 0;
  }
  // 11. Second sector choice.
  {
    // Without a positive maximum, second_choice keeps its earlier value.
    int32_t best = 0;
    for (int32_t k = 0; k < 3; ++k) {
      if (M[k] > best) {
        best = M[k];
        st->second_choice = (int16_t)k;
      }
    }
  }
  // 12. Votes.
  const int32_t lv1 = lv != nullptr ? lv->level1 : 0;
  if (active && st->strong == 1 && echo == 0 && lv1 >= t->list_gate) {
    const int16_t v = st->second_choice;
    for (int32_t i = 0; i < 2; ++i) {
      const int32_t len = st->list_len[i];
      if (len <= 0) continue;
      int16_t* list = st->list[i];
      // Each list is a sliding window of the last len choices, and votes[i][k] equals the margin
      // plus the number of times k is in it. List and votes must change together: adding 1 to the
      // full list {0, 1, 1, 2} gives {1, 1, 2, 1}, one vote less for 0 and one more for 1.
      if (st->fill[i] < len) {
        list[st->fill[i]++] = v;
      } else {
        const int32_t old = list[0];
        if (old >= 0 && old < 3) --st->votes[i][old];
        memmove(list, list + 1, sizeof(int16_t) * (size_t)(len - 1));
        list[len - 1] = v;
      }
      ++st->votes[i][v];
    }
  }
  // 13. Vote tests.
  for (int32_t i = 0; i < 2; ++i) {
    const int32_t thr = (int32_t)t->count_thr[i] + t->margin;
    st->passes[i] = 0;
    // Counts how many sectors pass; ChoosePrimary acts only when it is exactly one.
    for (int32_t k = 0; k < 3; ++k) st->passes[i] += st->votes[i][k] > thr ? 1 : 0;
  }
  st->best_votes = st->votes[0][0];
  st->best_sector = 0;
  for (int32_t k = 1; k < 3; ++k) {
    // Only the first list decides the best sector, and the lower sector wins a tie.
    if (st->votes[0][k] > st->best_votes) {
      st->best_votes = st->votes[0][k];
      st->best_sector = (int16_t)k;
    }
  }
}

// 14. and 15.: the best sector among those whose enable flag is (or is
// not) 1; later sectors win ties.
int16_t Choose(const bs_doa_state_t* st, bool enabled) {
  const int32_t* M = st->sector_max;
  // A flag other than 0 or 1 matches neither search.
  auto ok = [&](int32_t k) { return enabled ? st->enable[k] == 1 : st->enable[k] == 0; };
  int32_t v = ok(0) && M[0] >= 0 ? M[0] : 0;
  int16_t choice = 0;
  bool one = false;
  if (ok(1) && M[1] >= v) {
    choice = 1;
    v = M[1];
    one = true;
  }
  // If sector 2 is the largest but has the wrong flag, the choice falls back to sector 1 when that
  // one qualified, else to 0. Sector 0 is therefore also the answer when none qualifies.
  if (M[2] >= v) choice = ok(2) ? 2 : (one ? 1 : 0);
  return choice;
}

// Keeps a stored sector number inside the four-entry arrays it indexes.
int32_t Sector(int32_t k) { return Clamp(k, 0, 3); }

// 14. and the first items of 16.
void ChoosePrimary(const bs_doa_tuning_t* t, bs_doa_state_t* st, const bs_doa_levels_t* lv,
                   int32_t echo, bool four) {
  // A disabled primary is replaced even during echo. All later changes need echo to be 0.
  if (st->enable[Sector(st->primary)] != 1) st->primary = Choose(st, true);
  if (echo != 0) return;
  const int32_t* M = st->sector_max;
  const int32_t Mx = st->overall_max, L = st->idle_level;
  const bool holds = lv != nullptr && (lv->hold1 != 0 || lv->hold2 != 0);
  const int32_t lv1 = lv != nullptr ? lv->level1 : 0, lv2 = lv != nullptr ? lv->level2 : 0;
  const bool loud =
      Scaled(t->switch_factor, L, t->switch_shift) <= Mx && lv1 >= t->gate1 && lv2 >= t->gate2;
  for (int32_t k = 0; k < 3; ++k) {
    // The primary may change during the loop, so each later sector has to beat the newest one.
    // With four sectors the current primary also passes, which lets it set switched_level without
    // a change.
    const bool beats = M[k] > M[Sector(st->primary)] || (four && k == st->primary);
    if (!holds && beats && st->enable[k] == 1 && st->updated[k] == 1 && loud) {
      st->primary = (int16_t)k;
      if (four) st->switched_level = 1;
    }
  }
  st->switched = 0;
  // Runs after the loudness test and so overrides it: a clear majority in the vote list decides
  // even when no sector was loud enough.
  if (st->passes[0] == 1 && st->best_votes > t->count_min &&
      st->enable[Sector(st->best_sector)] == 1) {
    st->primary = st->best_sector;
    st->switched = 1;
  }
}

}  // namespace

extern "C" {

void bs_doa_track3(const bs_doa_tuning_t* t, bs_doa_state_t* st, const int32_t* active_ref,
                   const bs_doa_levels_t* lv, int32_t echo) {
  const int32_t n = st->n;
  const bool active = active_ref != nullptr && *active_ref != 0;
  int32_t P[BS_DOA_MAX_DIRS] = {0};
  for (int32_t k = 0; k < 4; ++k) {
    st->sector_max[k] = 0;
    st->sector_best[k] = 0;
  }
  if (n >= 3) {
    Padded(st, P);
    // 2. Sector maxima.
    for (int32_t c = 1; c <= n - 2; ++c) {
      const int32_t A = st->dir_angle[c];
      // Sector 1 includes both of its bounds: with 60 and 120, the angles 60 and 120 belong to it
      // and 121 to sector 2. Sector 3 stays at 0 in this variant.
      SectorMax(st, c, A < st->bounds[0] ? 0 : (A <= st->bounds[1] ? 1 : 2), P[c]);
    }
  }
  // The order of these calls matters: TrackCommon needs the sector maxima, and ChoosePrimary needs
  // the idle level, updated flags and votes that TrackCommon has just set.
  BuildMap(t, st, P);
  TrackCommon(t, st, active, lv, echo);
  ChoosePrimary(t, st, lv, echo, false);
  const int32_t* M = st->sector_max;
  // 15. Secondary among the disabled sectors.
  if (st->enabled < 3 && st->enable[Sector(st->secondary)] != 0) st->secondary = Choose(st, false);
  if (echo == 0) {
    // The mask wraps sector 3 round to 0.
    if (st->secondary == st->primary) st->secondary = (int16_t)((st->primary + 1) & 3);
    bool chosen = false;
    const bool loud = Scaled(t->second_factor, st->idle_level, t->second_shift) < st->overall_max;
    const bool primary_held = st->primary >= 0 && st->primary < 3 && st->updated[st->primary] != 0;
    // Each accepted sector raises the bar for the next, so the largest wins and the higher number
    // takes a tie. A primary that followed a peak in this frame blocks the change.
    for (int32_t k = 2; k >= 0; --k) {
      if (M[k] > M[Sector(st->secondary)] && k != st->primary && active && !primary_held && loud) {
        st->secondary = (int16_t)k;
        chosen = true;
      }
    }
    if (!chosen && (t->flags & BS_DOA_F_FORCED_PAIRING) != 0) {
      // Forced pairing applies only if the loop picked nothing, and then overrides the earlier
      // choice of secondary.
      st->secondary = st->primary == 0 ? 2 : 0;
    }
  } else {
    st->secondary = (int16_t)Sector(t->fixed_secondary);
  }
  // 17. Outputs.
  const int32_t pi = Clamp(st->sector_best[Sector(st->primary)], 0, Max(0, n - 1));
  // The inner Max gives index 0 when n is 0, so the angle lookup stays inside its array.
  const int32_t si = Clamp(st->sector_best[Sector(st->secondary)], 0, Max(0, n - 1));
  st->primary_idx = (int16_t)pi;
  st->secondary_idx = (int16_t)si;
  st->primary_angle = st->dir_angle[pi];
  st->secondary_angle = st->dir_angle[si];
}

void bs_doa_track4(const bs_doa_tuning_t* t, bs_doa_state_t* st, const bs_doa_work_t* wk,
                   const int32_t* active_ref, const bs_doa_levels_t* lv, int32_t echo,
                   uint8_t enable) {
  // With enable 0 the state keeps the previous frame's results.
  if (enable == 0) return;
  const int32_t n = st->n;
  const bool active = active_ref != nullptr && *active_ref != 0;
  int32_t P[BS_DOA_MAX_DIRS] = {0};
  for (int32_t k = 0; k < 4; ++k) {
    st->sector_max[k] = 0;
    st->sector_best[k] = 0;
  }
  if (n >= 3) {
    Padded(st, P);
    for (int32_t c = 1; c <= n - 2; ++c) SectorMax(st, c, Sector4(st, st->dir_angle[c]), P[c]);
  }
  BuildMap(t, st, P);
  TrackCommon(t, st, active, lv, echo);
  ChoosePrimary(t, st, lv, echo, true);
  // The secondary direction: the background's peak.
  int32_t p = 0;
  const int32_t* B = wk->background;
  for (int32_t c = 1; c <= n - 2; ++c) {
    if (B[c] > B[p]) p = c;
  }
  // The sector comes from the peak itself, before the separation step below may move p.
  st->secondary = (int16_t)(echo != 0 ? Sector(t->fixed_secondary) : Sector4(st, st->dir_angle[p]));
  const int32_t q = Clamp(st->sector_best[Sector(st->primary)], 0, Max(0, n - 1));
  // At least one candidate apart, and never more than the grid is wide.
  const int32_t sep = Clamp(Add(1, vx_div_q32(t->min_sep, st->step, 31)), 1, Max(1, n - 1));
  // Pushes a peak that is too close to the primary out to the separation distance on its own side,
  // or to the other side if the grid ends there. With sep = 5 and q = 10, p = 8 becomes 5 and p =
  // 13 becomes 15; with q = 3, p = 2 would reach -2 and goes to 8.
  if (q - sep < p && p <= q) {
    p = q - sep;
    if (p < 0) p = Min(n - 1, q + sep);
  } else if (q < p && p < q + sep) {
    p = q + sep;
    if (p >= n) p = Max(0, q - sep);
  }
  p = Clamp(p, 0, Max(0, n - 1));
  st->primary_idx = (int16_t)q;
  st->secondary_idx = (int16_t)p;
  st->primary_angle = st->dir_angle[q];
  st->secondary_angle = st->dir_angle[p];
}

void bs_doa_bin_dirs(const bs_doa_tuning_t* t, const bs_doa_state_t* st, const bs_doa_work_t* wk,
                     bs_doa_bins_t* bins) {
  if (bins == nullptr || bins->index == nullptr || bins->angle == nullptr || st->n <= 0) return;
  const int32_t top = bins->fft_len == 512 ? 255 : 127;
  // Row entry k holds bin k + 1, so the band starts one lower, and the results are stored under
  // the entry number.
  const int32_t first = Max(0, t->lo_b - 1);
  // Kernel rows hold the table's bins only.
  const int32_t last = Min(Min(t->hi_b - 1, top), HiBin(t));
  if (last <= first) return;
  // The reference is the peak of the loudest sector, which need not be the tracked primary.
  const int32_t ref = Clamp(st->sector_best[Sector(st->overall_sector)], 0, st->n - 1);
  vx_bin_argmax(ref, wk->kernel[0] + first, bins->index + first, st->n, last - first,
                2 * TableStride(t));
  for (int32_t k = first; k < last; ++k) {
    // The cast takes the low half of the slot, where the index is kept, and the clamp holds it
    // within the grid.
    bins->angle[k] = st->dir_angle[Clamp((int16_t)bins->index[k], 0, st->n - 1)];
  }
}

}  // extern "C"
