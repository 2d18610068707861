// Twenty-band envelope post-filter of the tonal stage: the output's band
// envelope, normalised by a long-term level, is matched against 256 stored
// envelopes; the three nearest, blended, give a target towards which the bins
// from the start bin are raised when the match is close.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "efnn_envelope_tables.h"
#include "efnn_kit_ops.h"
#include "efnn_tonal.h"
#include "vx_fixed.h"

// Each call turns the spectrum into magnitude and phase, sums weighted magnitudes into overlapping
// bands and scales them by a running mean kept in the state. The nearest stored rows then give a
// target per band, and interpolating between band centres gives a gain per bin. Three tests on the
// logarithms of those gains decide whether magnitudes change at all. The history must be updated
// before the bands are scaled, and the bands scaled before the search.
static_assert(sizeof(efnn_envelope_state_t) == EFNN_WORK_BLOCK_BYTES, "envelope state");
// Everything ahead of hist_delta belongs to the part that is cleared, so nothing there can serve
// as a value from the previous call.
static_assert(offsetof(efnn_envelope_state_t, hist_delta) == EFNN_WORK_CLEARED_BYTES,
              "persistent part of the envelope state");
static_assert(sizeof(efnn_envelope_cfg_t) == 28, "envelope settings");

using namespace efnn_ops;

namespace {

// Bin numbers counted from 1, as are the centres; the code subtracts one. Bands overlap: the first
// covers bins 1 to 14 and the second 8 to 21, counted from 0.
const int16_t kStarts[EFNN_ENV_BANDS] = {2,  9,  16, 23,  30,  37,  44,  52,  59,  66,
                                         74, 82, 92, 103, 116, 130, 145, 163, 183, 205};
const int16_t kWidths[EFNN_ENV_BANDS] = {14, 14, 14, 14, 14, 15, 15, 14, 15, 16,
                                         18, 21, 24, 27, 29, 33, 38, 42, 47, 52};
const int16_t kCentres[EFNN_ENV_BANDS] = {7,  14, 21,  29,  36,  43,  50,  57,  64,  72,
                                          81, 91, 102, 114, 128, 144, 162, 181, 203, 228};
// Entry i is (i + 1) / 17 in Q15, so the ramp starts at 1/17 and ends at 16/17, with full effect
// on the bin after it.
const int16_t kRamp[16] = {1928,  3855,  5783,  7710,  9638,  11565, 13493, 15420,
                           17348, 19275, 21203, 23130, 25058, 26985, 28913, 30840};

// The first band's centre, 7, counted from 0. The interpolation therefore finds its first slope on
// its first pass.
constexpr int32_t kFirstBin = 6;
constexpr int32_t kRows = 256;

// 4932 is log10(2) in Q14, which turns a base-2 logarithm into base 10.
int32_t Log10(int32_t x) { return vx_log_q32(x, 16, 16, 4932); }

// Leading-bit shift of x, at most 15.
int32_t Norm(int32_t x) {
  const int32_t s = Lead(x) - 1;
  return s > 15 ? 15 : s;
}

// x * y / 2^15 with both factors normalised, saturated.
int32_t MulNorm(int32_t x, int32_t y) {
  // Each shifted factor stays within 32 bits, so the product fits in 64; the final shift takes
  // both normalisations out again.
  const int32_t sx = Norm(x), sy = Norm(y);
  const int64_t p = ((int64_t)x << sx) * ((int64_t)y << sy);
  return Sat(p >> (15 + sx + sy));
}

// (l normalised)^2 shifted back: l^2 / 2^15.
int32_t SquareQ15(int32_t l) {
  const int32_t m = Norm(l);
  const int64_t v = (int64_t)l << m;
  return Sat((v * v) >> (2 * m + 15));
}

struct Temp {
  int32_t* mag;
  int16_t* phase;
};

// The layout must agree with efnn_envelope_temp_bytes: n magnitudes, rounded up to 8 bytes, then n
// phases.
Temp Carve(void* temp, int32_t n) {
  uint8_t* at = static_cast<uint8_t*>(temp);
  Temp t;
  t.mag = reinterpret_cast<int32_t*>(at);
  at += efnn_size8(n * 4);
  t.phase = reinterpret_cast<int16_t*>(at);
  return t;
}

void History(efnn_envelope_state_t* st) {
  // While the history fills, the mean covers only the entries present; once full, the oldest level
  // leaves the sum as the new one enters.
  if (st->hist_count <= EFNN_ENV_HISTORY - 1) {
    ++st->hist_count;
    st->hist[st->hist_count - 1] = st->level;
    st->hist_sum = Sat((int64_t)st->hist_sum + st->level);
  } else {
    const int32_t left = st->hist[0];
    memmove(st->hist, st->hist + 1, (EFNN_ENV_HISTORY - 1) * sizeof(int32_t));
    st->hist[EFNN_ENV_HISTORY - 1] = st->level;
    st->hist_sum = Sat((int64_t)Sat((int64_t)st->hist_sum - left) + st->level);
  }
  // Both sides carry the factor 2^15, so this is a plain division: a sum of 300 over 3 entries
  // gives 100.
  st->hist_mean = efnn_div_q15(st->hist_sum, (int32_t)st->hist_count << 15);
}

// The three rows nearest in the first eight bands, blended by the inverse of
// their log distance, give the target of every band.
void Target(efnn_envelope_state_t* st, int16_t high_factor) {
  int32_t dist[kRows];
  int16_t idx[kRows];
  for (int32_t r = 0; r < kRows; ++r) {
    int32_t d = 0;
    for (int32_t b = 0; b < 8; ++b) {
      // Stored values are multiplied by 16 to bring them to the scale of the normalised bands.
      const int64_t e = Sat((int64_t)st->band_n[b] - 16 * (int32_t)efnn_env_codebook[r][b]);
      int64_t sq = (e * e) >> 15;
      if (sq > INT32_MAX) sq = INT32_MAX;
      d = Sat((int64_t)d + sq);
    }
    dist[r] = d;
    idx[r] = (int16_t)r;
  }
  // Only the first three places need to be in order, as only they are read below.
  efnn_sort_asc_partial(idx, kRows, 3, dist, kRows);
  int32_t s[3];
  for (int32_t j = 0; j < 3; ++j) {
    int32_t sum = 0;
    for (int32_t b = 0; b < 8; ++b) {
      const int32_t l =
          Log10(efnn_div_q15(st->band_n[b], 16 * (int32_t)efnn_env_codebook[idx[j]][b]));
      // Squaring the log of the ratio treats a band twice too high and one twice too low about
      // alike, unlike the linear distance used for the search.
      sum = Sat((int64_t)sum + SquareQ15(l));
    }
    s[j] = efnn_recip_q(sum, 0);
  }
  int16_t w[3];
  efnn_norm_weights(w, s, 3);
  for (int32_t b = 0; b < EFNN_ENV_BANDS; ++b) {
    int32_t t = 0;
    for (int32_t j = 0; j < 3; ++j) {
      t = Sat((int64_t)t + Mul(16 * (int32_t)efnn_env_codebook[idx[j]][b], w[j]));
    }
    // The factor is in Q11, and the 16 makes up for the Q15 product: 2048 leaves the band as it
    // is, 3072 gives 1.5 times. The first eight bands are not scaled.
    if (b >= 8) t = Sat(16 * (int64_t)Mul(t, high_factor));
    st->target[b] = t;
  }
}

}  // namespace

extern "C" {

efnn_envelope_cfg_t efnn_envelope_settings(const efnn_tonal_cfg_t* cfg) {
  // The settings lie at byte 272 with gaps after the two 16-bit values, so each field is copied
  // from its own offset.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(cfg) + 272;
  efnn_envelope_cfg_t s;
  memcpy(&s.start, p + 0, 2);
  memcpy(&s.ceiling, p + 4, 4);
  memcpy(&s.floor, p + 8, 4);
  memcpy(&s.high_factor, p + 12, 2);
  memcpy(&s.dev_limit, p + 16, 4);
  memcpy(&s.mean_floor, p + 20, 4);
  memcpy(&s.change_limit, p + 24, 4);
  return s;
}

int32_t efnn_envelope_temp_bytes(int32_t n) { return efnn_size8(n * 4) + efnn_size8(n * 2); }

void efnn_envelope_post(efnn_envelope_state_t* st, const int32_t* in, int32_t* out, int32_t n,
                        void* temp, efnn_envelope_cfg_t settings, int32_t* prev_mean_high) {
  if (n <= 0) return;
  // The whole spectrum is copied before n is capped, so bins past the last gain pass through
  // unchanged.
  memmove(out, in, (size_t)n * 2 * sizeof(int32_t));
  if (n > kFirstBin + EFNN_ENV_GAIN_BINS) n = kFirstBin + EFNN_ENV_GAIN_BINS;
  const Temp t = Carve(temp, n);
  efnn_to_polar_q15(out, t.mag, t.phase, n);

  // 2-5: band energies, level, history and the normalised bands.
  const int16_t* weights = efnn_env_band_weights;
  for (int32_t b = 0; b < EFNN_ENV_BANDS; ++b) {
    uint32_t e = 0;
    const int32_t first = kStarts[b] - 1;
    for (int32_t i = 0; i < kWidths[b] && first + i < n; ++i) {
      e += (uint32_t)Mul(t.mag[first + i], weights[i]);
    }
    // Advances by the full width even when the band was cut short by n, which keeps later bands on
    // their own weights.
    weights += kWidths[b];
    // Bands 1 and 2 are divisors in the level below, so an empty band counts as 1.
    st->band_e[b] = e == 0 ? 1 : (int32_t)e;
  }
  // Half the sum of two reciprocals, since dividing by 65536 in Q15 halves. The level falls as the
  // bands grow, which is why multiplying by its mean normalises them.
  st->level = efnn_div_q15(
      Sat((int64_t)efnn_div_q15(42256, st->band_e[1]) + efnn_div_q15(42848, st->band_e[2])), 65536);
  History(st);
  for (int32_t b = 0; b < EFNN_ENV_BANDS; ++b)
    st->band_n[b] = MulNorm(st->band_e[b], st->hist_mean);

  // 6-8: the target envelope.
  Target(st, settings.high_factor);

  // 9: measured and target curves per bin, and their ratio.
  int32_t band = 0;
  int32_t m = st->band_n[0], tv = st->target[0], dm = 0, dt = 0;
  int32_t sum_low = 0, sum_high = 0;
  for (int32_t k = kFirstBin; k < n; ++k) {
    // At each centre the curves restart from the exact band values, so slope rounding can't build
    // up over bands. From centre 7 to 14 the step is a seventh of the difference; past the last
    // centre both curves stay flat.
    if (band < EFNN_ENV_BANDS - 1 && k == kCentres[band] - 1) {
      m = st->band_n[band];
      tv = st->target[band];
      const int32_t span = (int32_t)kCentres[band + 1] - kCentres[band];
      dm = efnn_div_q15(Sat((int64_t)st->band_n[band + 1] - st->band_n[band]), span << 15);
      dt = efnn_div_q15(Sat((int64_t)st->target[band + 1] - st->target[band]), span << 15);
      ++band;
    } else if (k >= kCentres[EFNN_ENV_BANDS - 1] - 1) {
      m = st->band_n[EFNN_ENV_BANDS - 1];
      tv = st->target[EFNN_ENV_BANDS - 1];
    } else {
      m = Sat((int64_t)m + dm);
      tv = Sat((int64_t)tv + dt);
    }
    const int32_t gain = efnn_div_q15(tv, m);
    st->gain[k - kFirstBin] = gain;
    const int32_t g = Log10(gain);
    // Bins 6 to 56 are the 51 that the divisor of dev_low counts. Their logs add by magnitude, so
    // deviations can't cancel, while the high bins keep their sign to show whether the target lies
    // above or below.
    if (k <= 56) {
      sum_low = Sat((int64_t)sum_low + AbsSat(g));
    } else {
      sum_high = Sat((int64_t)sum_high + g);
    }
  }

  // 10: the match of the low band, the high band's mean and its change.
  st->dev_low = efnn_div_q15(sum_low, 51 * 32768);
  st->mean_high = efnn_div_q15(sum_high, (n - 57) * 32768);
  if (prev_mean_high != nullptr) {
    st->hist_delta = Sat((int64_t)st->mean_high - *prev_mean_high);
    *prev_mean_high = st->mean_high;
  } else {
    st->hist_delta = st->mean_high;  // the previous value lies in the cleared part
  }

  // 11: raise the bins from the start bin, over a 16-bin ramp.
  const int32_t s = settings.start < kFirstBin ? kFirstBin : settings.start;
  // All three tests must pass; otherwise the magnitudes go back to complex bins unchanged.
  if (st->dev_low < settings.dev_limit && st->mean_high > settings.mean_floor &&
      st->hist_delta < settings.change_limit) {
    for (int32_t k = s; k < n; ++k) {
      int32_t g = st->gain[k - kFirstBin];
      g = g < settings.floor ? settings.floor : (g > settings.ceiling ? settings.ceiling : g);
      // Dropping four bits lets a gain of up to nearly 16 fit the 16-bit factor: 3.0 is 98304,
      // becomes 6144, and the product times 16 is three times the magnitude. A floor below one
      // lets a bin be lowered too.
      const int32_t raised = Sat(16 * (int64_t)Mul(t.mag[k], Sat16(g >> 4)));
      if (k < s + 16) {
        t.mag[k] = Sat((int64_t)t.mag[k] + Mul(Sat((int64_t)raised - t.mag[k]), kRamp[k - s]));
      } else {
        t.mag[k] = raised;
      }
    }
  }

  // 12: back to complex bins.
  efnn_from_polar(t.mag, t.phase, out, n);
}

}  // extern "C"
