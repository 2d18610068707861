// Peak notch of the tonal stage (modes 2 and 3): low-band peaks that stand
// out above a reference made from their neighbours (or from the neighbouring
// harmonics of a strong pitch) are notched down to it with a shaped notch.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "efnn_kit_ops.h"
#include "efnn_tonal.h"

using namespace efnn_ops;

namespace {

// Lowers spectral peaks that rise above a local reference. efnn_tonal_mode23 takes the peak and
// pitch records of the current frame and gets a reference per peak from HarmonicRef when the
// feature bit and a strong pitch allow it, otherwise from NeighbourRef. Peaks above their
// reference become candidates, at most K are kept, and the ratio of reference to amplitude becomes
// the gain that efnn_notch_apply uses. All scratch data lives in one caller-supplied block, laid
// out as Work followed by the notch buffer.
int16_t ReadI16(const efnn_tonal_cfg_t* cfg, int32_t offset) {
  int16_t v = 0;
  memcpy(&v, reinterpret_cast<const uint8_t*>(cfg) + offset, 2);
  return v;
}
int32_t ReadI32(const efnn_tonal_cfg_t* cfg, int32_t offset) {
  int32_t v = 0;
  memcpy(&v, reinterpret_cast<const uint8_t*>(cfg) + offset, 4);
  return v;
}

constexpr int kMax = EFNN_TONAL_MAX_PEAKS;

// ref, value and dev are indexed by peak number, while the list_ arrays are compacted. list_idx,
// cand and kept hold peak numbers that lead back to the record.
struct Work {
  int32_t ref[kMax];
  int16_t list_idx[kMax];
  int16_t list_freq[kMax];
  int32_t list_amp[kMax];
  int16_t weights[kMax];
  int16_t dev[kMax];
  int32_t value[kMax];
  int16_t cand[kMax];
  int32_t cand_amp[kMax];
  int16_t kept[kMax];
  int32_t kept_amp[kMax];
  int32_t temp[kMax];
  int16_t centres[kMax];
  int16_t gains[kMax];
  // then n x i16 for the notch
};

int16_t* NotchTemp(Work* w) {
  return reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(w) + efnn_size8(sizeof(Work)));
}

// Index range [lo, hi] of the ascending freqs within [from, to]; false when
// none lies there.
bool Range(const int16_t* freqs, int32_t n, int32_t from, int32_t to, int16_t* lo, int16_t* hi) {
  if (efnn_lower_bound16(freqs, n, Sat16(from), lo) == 0) return false;
  if (efnn_upper_index16(freqs, n, Sat16(to), hi) == 0) return false;
  // Both searches can succeed with nothing between them: for freqs 100 and 200 and the range 120
  // to 180, lo is 1 and hi is 0.
  return *lo <= *hi;
}

// Twice the decay-weighted sum of each listed peak's neighbours.
void NeighbourRef(const efnn_tonal_cfg_t* cfg, const efnn_peak_record_t* r, int32_t c,
                  const efnn_lut_t* decay, Work* w) {
  const int16_t match_min = ReadI16(cfg, 138), span = ReadI16(cfg, 146), keep = ReadI16(cfg, 148);
  int32_t listed = 0;
  for (int32_t i = 0; i < c; ++i) {
    // A peak left off the list keeps the reference 0 set by the caller, so any positive scaled
    // amplitude makes it a candidate.
    if (r->match[i] > match_min) {
      w->list_idx[listed] = (int16_t)i;
      w->list_freq[listed] = r->freq[i];
      w->list_amp[listed] = r->amp[i];
      ++listed;
    }
  }
  for (int32_t m = 0; m < listed; ++m) {
    const int32_t f = w->list_freq[m];
    const int32_t a = w->list_amp[m];
    if (f <= keep) {
      // With its own amplitude as reference, a low peak does not pass the later test for standing
      // out.
      w->ref[w->list_idx[m]] = a;
      continue;
    }
    if (a <= 0) continue;
    int16_t lo = 0, hi = 0;
    if (!Range(w->list_freq, listed, f - span, f + span, &lo, &hi)) continue;
    for (int32_t j = lo; j <= hi; ++j) {
      w->weights[j - lo] = efnn_lut_lookup(AbsSat16(Sat16((int32_t)w->list_freq[j] - f)), decay);
    }
    const int32_t sum = efnn_dot32x16(w->list_amp + lo, w->weights, hi - lo + 1);
    // The window includes the peak itself, so its amplitude is taken off after the doubling.
    w->ref[w->list_idx[m]] = Sat((int64_t)Sat(2 * (int64_t)sum) - a);
  }
}

// The fall-off-weighted level at the neighbouring harmonic positions.
void HarmonicRef(const efnn_tonal_cfg_t* cfg, const efnn_peak_record_t* r, int32_t c,
                 const efnn_pitch_record_t* p, Work* w) {
  efnn_harm_dev(w->dev, r->freq, p->lag, c);
  for (int32_t i = 0; i < c; ++i) {
    w->value[i] = Mul(r->amp[i], efnn_lut_lookup(w->dev[i], &efnn_lut_falloff));
  }
  const int32_t f0 = p->f0;
  // Half-width of the search around a harmonic position: f0 = 400 with a factor of 16384 gives
  // 200, which is capped at widest and then halved to 100.
  int32_t h = Sat(((int64_t)f0 * ReadI16(cfg, 184) + 16384) >> 15);
  const int16_t widest = ReadI16(cfg, 150);
  if (h > widest) h = widest;
  h >>= 1;
  for (int32_t i = 0; i < c; ++i) {
    const int32_t f = r->freq[i];
    // A peak at f0 has no harmonic below it to compare with, so it is measured against its own
    // weighted level.
    if (AbsSat16(Sat16(f - f0)) <= h) {
      w->ref[i] = w->value[i];
      continue;
    }
    int32_t best = 0;
    bool any = false;
    const int32_t sides[2] = {-f0, f0};
    for (int32_t side : sides) {
      int16_t lo = 0, hi = 0;
      if (!Range(r->freq, c, f + side - h, f + side + h, &lo, &hi)) continue;
      const int32_t v = efnn_max32_idx(w->value + lo, hi - lo + 1, nullptr);
      // any lets the first side set best whatever its value; after that the stronger side wins.
      if (!any || v > best) best = v;
      any = true;
    }
    w->ref[i] = any ? best : 0;
  }
}

}  // namespace

extern "C" {

void efnn_notch_apply(const int16_t* freqs, const int16_t* gains, int32_t m, const int32_t* in,
                      int32_t* out, int32_t n, int32_t width, int16_t* temp) {
  if (n <= 0) return;
  // The notch curve's scale follows the same width (as at set-up).
  efnn_lut_t notch = efnn_lut_notch;
  notch.scale = efnn_tonal_setup_notch_lut(&width);
  // memmove permits in and out to overlap. The notches then work on out in place, so overlapping
  // ones multiply.
  memmove(out, in, (size_t)n * 2 * sizeof(int32_t));
  const int32_t w = Mul(width, 16384);
  // Frequencies count 128 per bin and width is in bins scaled by 32768. A width of 131072 (four
  // bins) gives below = 256 and above = 384, so a notch at f = 1280 covers bins 8 to 13.
  const int32_t below = Mul(w, 128);
  const int32_t above = Mul(Sat((int64_t)w + 32767), 128);
  for (int32_t i = 0; i < m; ++i) {
    const int32_t f = freqs[i];
    int32_t lo = Sat16(f - below) >> 7, hi = Sat16(f + above) >> 7;
    if (lo < 0) lo = 0;
    if (hi > n - 1) hi = n - 1;
    if (lo > hi) continue;
    const int32_t depth = Sat(32768 - (int32_t)gains[i]);
    const int32_t count = hi - lo + 1;
    for (int32_t k = lo; k <= hi; ++k) temp[k - lo] = AbsSat16(Sat16((k << 7) - f));
    efnn_lut_map(temp, temp, count, &notch);
    for (int32_t k = lo; k <= hi; ++k) {
      // A gain of 8192 gives a depth of 24576; where the curve reads 16384 the factor is 32768 -
      // 12288 = 20480. The factor is capped at 32767.
      const int16_t att = Sat16(Sat(32768 - (int64_t)Mul(depth, temp[k - lo])));
      out[2 * k] = Mul(out[2 * k], att);
      out[2 * k + 1] = Mul(out[2 * k + 1], att);
    }
  }
}

int32_t efnn_mode23_work_bytes(int32_t n) {
  // Must match the layout in NotchTemp. n entries are enough because a notch is clipped to bins 0
  // to n - 1.
  return efnn_size8(sizeof(Work)) + efnn_size8(n > 0 ? n * 2 : 0);
}

void efnn_tonal_mode23(const efnn_tonal_cfg_t* cfg, efnn_tonal_state_t* state, const int32_t* in,
                       const int32_t* mags, int32_t* out, int32_t n, void* work) {
  (void)mags;
  if (n <= 0) return;
  const efnn_peak_record_t* r = static_cast<const efnn_peak_record_t*>(state->peaks) + state->cur;
  const efnn_pitch_record_t* p = static_cast<const efnn_pitch_record_t*>(state->pitch) + state->cur;
  const int32_t n_peaks = r->n_peaks > kMax ? kMax : (r->n_peaks < 0 ? 0 : r->n_peaks);
  int16_t last = 0;
  // last is an index, so the count of peaks up to the band edge is one more. The search needs
  // ascending frequencies.
  const int32_t c =
      efnn_upper_index16(r->freq, n_peaks, state->lim.band_edge, &last) != 0 ? last + 1 : 0;
  int32_t bound = ReadI32(cfg, 188);
  if (bound > 32768) bound = 32768;
  const int16_t g = Sat16(efnn_recip_q(bound, 0));
  const int32_t K = ReadI16(cfg, 192) > 0 ? ReadI16(cfg, 192) : 0;
  if (K == 0 || c == 0) {
    memmove(out, in, (size_t)n * 2 * sizeof(int32_t));
    return;
  }

  Work* w = static_cast<Work*>(work);
  // Needed because NeighbourRef does not write every entry, and the work block may hold old data.
  memset(w->ref, 0, sizeof(w->ref));
  efnn_tonal_scales_t scales;
  efnn_tonal_scales(cfg, &scales);
  if ((cfg->features & (1u << 6)) != 0 && p->strong != 0) {
    HarmonicRef(cfg, r, c, p, w);
  } else {
    efnn_lut_t decay = efnn_lut_decay_b;
    decay.scale = scales.decay_b;
    NeighbourRef(cfg, r, c, &decay, w);
  }

  int32_t count = 0;
  for (int32_t i = 0; i < c; ++i) {
    if (Mul(r->amp[i], g) > w->ref[i]) {
      w->cand[count] = (int16_t)i;
      w->cand_amp[count] = r->amp[i];
      ++count;
    }
  }
  if (count == 0) {
    memmove(out, in, (size_t)n * 2 * sizeof(int32_t));
    return;
  }
  const int32_t kept = efnn_topk32(w->kept, w->kept_amp, K, w->cand, w->cand_amp, count, w->temp);
  for (int32_t i = 0; i < kept; ++i) {
    const int32_t at = w->kept[i];
    w->centres[i] = r->freq[at];
    // The candidate test made the divisor larger than the reference, so the gain stays below one:
    // 3000 over 12000 gives 8192.
    w->gains[i] = Sat16(efnn_div_q15(w->ref[at], Mul(r->amp[at], g)));
  }
  efnn_notch_apply(w->centres, w->gains, kept, in, out, n, ReadI32(cfg, 220), NotchTemp(w));
}

}  // extern "C"
