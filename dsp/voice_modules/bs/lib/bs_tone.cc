/*
 * Finds new isolated peaks in the current spectrum while its band level stays low against the
 * reference, and cuts them from the output spectrum. In a frame, a low level ratio lets peaks set
 * marks, marks put a notch into the frame's gains, and those are smoothed into the gains that
 * scale the output. Marks, gains, ratio and last spectrum live in the caller's state, so frames
 * must come in order, with one state per stream.
 */
#include "bs_tone.h"

#include "vx_fixed.h"

namespace {

int32_t Sat32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// x shifted left by s with saturation, right for a negative s.
int32_t ShiftSat(int32_t x, int32_t s) {
  // Shifting an int32_t by 32 or more is undefined in C++, so large right shifts return the sign
  // fill directly.
  if (s <= 0) return s <= -31 ? (x < 0 ? -1 : 0) : x >> -s;
  if (x == 0) return 0;
  if (s >= 31) return x < 0 ? INT32_MIN : INT32_MAX;
  return Sat32(static_cast<int64_t>(x) * (int64_t{1} << s));
}

// The low seven bits of an exponent as a signed value.
int32_t Signed7(int32_t e) { return ((e & 0x7F) ^ 0x40) - 0x40; }

// Falls at once to a lower gain but rises by averaging, so a notch bites in its first frame and
// fades out afterwards.
int32_t Smooth(int32_t old, int32_t now) {
  return old > now ? now : Sat32(static_cast<int64_t>(old >> 1) + (now >> 1));
}

int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

int32_t Q15(int32_t v, int32_t f) { return Sat32((static_cast<int64_t>(v) * f) >> 15); }

}  // namespace

extern "C" void bs_tone_suppress(const bs_tone_tuning_t* t, bs_tone_state_t* st, const int16_t* cur,
                                 const int16_t* ref, const int16_t* cur_exp, int16_t ref_exp,
                                 int32_t* out, int32_t n) {
  if (t == nullptr || st == nullptr || cur == nullptr || ref == nullptr || cur_exp == nullptr ||
      out == nullptr) {
    return;
  }
  n = Min(Max(n, 0), BS_TONE_BINS);
  int32_t g_frame[BS_TONE_BINS];
  for (int32_t k = 0; k < BS_TONE_BINS; ++k) g_frame[k] = k < n ? INT32_MAX : 0;
  // The notch writes bins k - 3 to k + 3; with n = 257 the band ends before 253, so k + 3 is at
  // most 255.
  const int32_t start = Max(Min(t->band_start, n), 3);
  const int32_t end = Min(Min(t->band_end, n), n - 4);
  const bool band = start < end;
  const int32_t ec = *cur_exp;

  // Band levels and their smoothed ratio.
  int32_t c = 0;
  int32_t r = 0;
  for (int32_t k = start; k < end; ++k) {
    c = Sat32(static_cast<int64_t>(c) + ShiftSat(cur[k], Signed7(ec)));
    r = Sat32(static_cast<int64_t>(r) + ShiftSat(ref[k], Signed7(ref_exp)));
  }
  const int32_t ratio = vx_div_q32(c, r, 1);
  st->ratio =
      ratio > st->ratio ? ratio : Sat32(static_cast<int64_t>(st->ratio >> 1) + (ratio >> 1));

  if (st->ratio < t->ratio_threshold && band) {
    const int32_t g = t->notch_gain;
    const int32_t g2 = Sat32(2 * static_cast<int64_t>(g));
    const int32_t g4 = Sat32(4 * static_cast<int64_t>(g));
    for (int32_t k = start; k < end; ++k) {
      if (cur[k] > cur[k - 1] && cur[k] > cur[k + 1]) {
        int32_t m = 0;
        // With k = 60, width 8 and guard 2 the neighbours are bins 52 to 57 and 63 to 67; the
        // guard leaves out the peak's own skirts.
        for (int32_t j = Max(k - t->width, 0); j < Max(k - t->guard, 0); ++j) m = Max(m, cur[j]);
        for (int32_t j = Min(k + 1 + t->guard, n); j < Min(k + t->width, n); ++j) {
          m = Max(m, cur[j]);
        }
        if (Q15(cur[k], t->prominence) <= m) {
          st->marks[k] = 0;
        } else {
          int32_t q = 0;
          // Up to bin n - 1: the previous spectrum holds n bins.
          for (int32_t j = Max(k - t->previous, 0); j <= Min(k + t->previous, n - 1); ++j) {
            q = Max(q, st->previous[j]);
          }
          q = ShiftSat(q, st->previous_exp - ec);
          if (Q15(cur[k], t->novelty) > q) st->marks[k] = t->hold_frames;
        }
      }
      if (st->marks[k] > 0) {
        g_frame[k - 1] = g_frame[k] = g_frame[k + 1] = g;
        g_frame[k - 2] = g_frame[k + 2] = g2;
        g_frame[k - 3] = g_frame[k + 3] = g4;
      }
    }
  }
  if (band) {
    // Counting down after the notch is set lets a mark of 3 cut three frames, the marking one
    // included.
    for (int32_t k = start; k < end; ++k) {
      if (st->marks[k] > 0) --st->marks[k];
    }
    for (int32_t k = start; k < end; ++k) st->gains[k] = Smooth(st->gains[k], g_frame[k]);
  }
  for (int32_t k = 0; k < n; ++k) st->previous[k] = cur[k];
  if (band) {
    st->previous_exp = static_cast<int16_t>(ec);
    for (int32_t k = start; k < end; ++k) out[k] = vx_cscale16_q31(out[k], st->gains[k], 0);
  }
}
