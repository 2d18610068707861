// Tonal peak cut of the tonal stage (mode 0).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "efnn_kit_ops.h"
#include "efnn_tonal.h"

// Lowers the strongest recorded peaks of a complex spectrum towards the mean magnitude around
// them. The mode function gathers candidates between two bin limits from the current peak record,
// keeps the largest ones and hands them to the cut, or copies the bins when there are none. It
// then clears the bins up to the lower limit and may apply a gain that shrinks from call to call
// in the limiter state.
static_assert(sizeof(efnn_cut_cfg_t) == 12, "cut settings");
// The mode function reads the three cut settings by raw byte offsets from 220, so a moved field
// must fail here.
static_assert(offsetof(efnn_tonal_cfg_t, notch_width) == 220, "cut settings at 220");

using namespace efnn_ops;

namespace {

int16_t ReadI16(const efnn_tonal_cfg_t* cfg, int32_t offset) {
  int16_t v = 0;
  memcpy(&v, reinterpret_cast<const uint8_t*>(cfg) + offset, 2);
  return v;
}

// Rounds a Q16 width to the nearest half bin, then drops the half: 5.5 gives 5 and 5.75 gives 6.
int32_t HalfWidth(int32_t q16) {
  return Sat16((Sat(2 * (int64_t)Sat((int64_t)q16 + 16384)) >> 16) >> 1);
}

}  // namespace

extern "C" {

void efnn_peak_cut(const efnn_cut_cfg_t* cut, const int32_t* in, const int32_t* mags, int32_t* out,
                   int32_t B, const int16_t* peaks, int32_t m, int32_t* temp) {
  const int32_t w1 = HalfWidth(cut->w_peak), w2 = HalfWidth(cut->w_ref);
  if (w1 < 0 || w2 < 0 || B <= 0) return;
  memmove(out, in, (size_t)B * 2 * sizeof(int32_t));
  memcpy(temp, mags, (size_t)B * sizeof(int32_t));
  // The windows of all chosen peaks are blanked before any gain is worked out, so one peak can't
  // raise the reference level of another.
  for (int32_t i = 0; i < m; ++i) {
    const int32_t p = peaks[i];
    for (int32_t k = p - w1 > 0 ? p - w1 : 0; k <= p + w1 && k < B; ++k) temp[k] = 0;
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t p = peaks[i];
    const int32_t lo1 = p - w1 > 0 ? p - w1 : 0, hi1 = p + w1 < B - 1 ? p + w1 : B - 1;
    const int32_t lo2 = p - w2 > 0 ? p - w2 : 0, hi2 = p + w2 < B - 1 ? p + w2 : B - 1;
    // A peak whose window lies wholly past the band has nothing to scale.
    if (lo1 > hi1) continue;
    const int32_t c1 = hi1 - lo1 + 1, c2 = hi2 - lo2 + 1;
    const int32_t s1 = efnn_sum32(mags + lo1, c1);
    const int32_t s2 = lo2 <= hi2 ? efnn_sum32(temp + lo2, c2) : 0;
    // The products saturate instead of wrapping, so a loud band never turns
    // its gain's sign.
    const int32_t g = efnn_div_q15(Sat((int64_t)s2 * c1), Sat((int64_t)s1 * c2));
    // Saturation holds the gain just under one, so a peak below its surroundings is not raised.
    int32_t gain = Sat16(g);
    gain = gain > cut->gain_floor ? gain : cut->gain_floor;
    for (int32_t k = lo1; k <= hi1; ++k) {
      // Reads the input rather than the output, so with separate buffers overlapping windows don't
      // multiply their gains; the later peak's gain stands.
      out[2 * k] = Mul(in[2 * k], gain);
      out[2 * k + 1] = Mul(in[2 * k + 1], gain);
    }
  }
}

void efnn_tonal_mode0(const efnn_tonal_cfg_t* cfg, efnn_tonal_state_t* state, const int32_t* in,
                      const int32_t* mags, int32_t* out, int32_t n, void* work) {
  const int32_t B = (uint16_t)cfg->regen_band_limit + 1;
  const int32_t lo = ReadI16(cfg, 160), hi = ReadI16(cfg, 162), K = ReadI16(cfg, 164);
  if (B > n || B <= lo || B <= hi || lo < -1) return;  // lo < -1 would write before bin 0
  const auto* rec = static_cast<const efnn_peak_record_t*>(state->peaks) + state->cur;
  int32_t* temp = static_cast<int32_t*>(work);
  int32_t* vals = temp + n;
  int32_t* sel_temp = vals + EFNN_TONAL_MAX_PEAKS;
  auto* bins = reinterpret_cast<int16_t*>(sel_temp + EFNN_TONAL_MAX_PEAKS);
  auto* chosen = bins + EFNN_TONAL_MAX_PEAKS;
  int32_t count = 0;
  const int32_t peaks = rec->n_peaks < EFNN_TONAL_MAX_PEAKS ? rec->n_peaks : EFNN_TONAL_MAX_PEAKS;
  for (int32_t i = 0; i < peaks; ++i) {
    if (rec->bin[i] > lo && rec->bin[i] <= hi) {
      bins[count] = rec->bin[i];
      vals[count] = rec->amp[i];
      ++count;
    }
  }
  if (K > 0 && count > 0) {
    const int32_t m = efnn_topk32(chosen, nullptr, K, bins, vals, count, sel_temp);
    efnn_cut_cfg_t cut;
    memcpy(&cut.w_peak, reinterpret_cast<const uint8_t*>(cfg) + 220, 4);
    memcpy(&cut.w_ref, reinterpret_cast<const uint8_t*>(cfg) + 224, 4);
    memcpy(&cut.gain_floor, reinterpret_cast<const uint8_t*>(cfg) + 228, 2);
    efnn_peak_cut(&cut, in, mags, out, B, chosen, m, temp);
  } else if (B - 1 > lo) {
    memmove(out + 2 * (lo + 1), in + 2 * (lo + 1), (size_t)(B - 1 - lo) * 2 * sizeof(int32_t));
  }
  // Must follow the cut, which copies the input from bin 0. With lo = -1 nothing is cleared.
  if (lo >= 0) memset(out, 0, (size_t)(lo + 1) * 2 * sizeof(int32_t));
  const int16_t low_gain = ReadI16(cfg, 166), step = ReadI16(cfg, 168);
  if (low_gain != 32767) {
    // One rounded Q15 step per call, held at low_gain: 20000 with a step of 16384 becomes 10000,
    // or 12000 if that is the lower bound. A low_gain of 32767 turns the stage off.
    int32_t g = (int32_t)(((int64_t)state->lim.cut_gain * step * 2 + 32768) >> 16);
    g = g < 32767 ? g : 32767;
    state->lim.cut_gain = (int16_t)(g > low_gain ? g : low_gain);
    efnn_scale32(out + 2 * (lo + 1), out + 2 * (lo + 1), state->lim.cut_gain, 2 * (hi - lo));
  }
}

}  // extern "C"
