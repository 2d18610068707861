// Harmonic-product pitch tracker: six rows of the spectrum (the low end and
// five low-passed, compressed copies) multiplied over 42 candidate bins; the
// peak's log level tracked against a floor gives a three-zone voicing
// decision with octave correction, a lag history and its histogram.
#include <string.h>

#include "mm_pitch.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(mm_pitch_t) == MM_PITCH_BYTES, "pitch record on the 32-bit DSP");
#endif
static_assert(sizeof(mm_pitch_params_t) == 128, "pitch settings: the tonal settings follow");

namespace {

// log10(2) as a 31-bit fraction, 646456993 / 2^31 = 0.30103, used to turn exponents of two into
// decimal logarithms.
constexpr int32_t kLog10Of2Q31 = 646456993;
// Room for the longest span plus the leading zeros of the row filters and the samples their taps
// read past the last output.
constexpr int32_t kRowBuffer = 513 + 16;

uint32_t Align8(uint32_t n) { return (n + 7u) & ~7u; }

struct Geometry {
  bool wide;
  int32_t bins;
  int32_t span;
};

// Any size other than 512 is handled with the short geometry of 129 bins.
Geometry GeometryOf(int32_t fft_size) {
  if ((int16_t)fft_size == 512) return {true, 257, 513};
  return {false, 129, 257};
}

// Bytes of the mode's arrays, in their layout order: history, histogram,
// marks, the three peak arrays, the per-bin ratios and the tonal marks.
struct ModeArrays {
  bool history;
  bool marks;
  bool tonal;
};

// Modes not listed get none of the optional arrays, and their pointers stay null after init.
ModeArrays ArraysOf(int32_t mode) {
  switch (mode) {
    case 0:
      return {true, true, false};
    case 1:
      return {true, true, true};
    case 3:
      return {false, true, false};
    default:
      return {false, false, false};
  }
}

// Must add up the same aligned blocks that init hands out, or init would walk past the memory the
// caller reserved. For 129 bins the marks take 516 bytes, rounded to 520.
uint32_t ExtraBytes(int32_t mode, int32_t bins) {
  const ModeArrays a = ArraysOf(mode);
  uint32_t n = 0;
  if (a.history) n += Align8(2 * MM_PITCH_HISTORY) + Align8(2 * MM_PITCH_LAGS);
  if (a.marks) n += Align8(4u * (uint32_t)bins);
  if (a.tonal)
    n +=
        3 * Align8(2u * (uint32_t)bins) + Align8(4u * (uint32_t)bins) + Align8(2u * (uint32_t)bins);
  return n;
}

// The direct dot product of the FIR's form, the running sum saturated.
int16_t DotRounded(const int16_t* x, const int16_t* c, int32_t taps) {
  // Saturating after each tap makes the result depend on the tap order once the sum clips, so the
  // order is part of the result.
  int32_t acc = 0;
  for (int32_t i = 0; i < taps; ++i) acc = vxf_sat32((int64_t)acc + 2 * (int64_t)c[i] * x[i]);
  return vxf_round16(acc);
}

// Low-pass filters of rows 1..5, zero-padded to the FIR's tap groups.
const int16_t kLowPass[5][12] = {
    {1515, 29738, 1515},
    {553, 7468, 16724, 7468, 553},
    {278, 2286, 8029, 11582, 8029, 2286, 278},
    {166, 962, 3629, 7187, 8879, 7187, 3629, 962, 166},
    {110, 500, 1826, 4066, 6278, 7207, 6278, 4066, 1826, 500, 110},
};

// The input has zeros between the samples, so even outputs meet the centre tap alone and repeat a
// bin almost unchanged, while odd outputs combine four neighbouring bins. The last entry is
// padding.
const int16_t kInterp[8] = {-3039, 0, 19207, 32767, 19207, 0, -3039, 0};

// out[0..n-1] = the filter of `taps` taps over buffer, as the FIR services
// compute it (groups of four outputs, the last by a direct dot product).
void Filter(const int16_t* buffer, int16_t* out, int32_t n, int32_t taps, const int16_t* c) {
  // At least one output is left for the direct product: 257 outputs split into 256 and 1, 258 into
  // 256 and 2.
  const int32_t grouped = 4 * ((n - 1) / 4);
  // The service is chosen by the tap count, and the zero padding of the coefficient rows fills the
  // rest of its tap group.
  if (taps <= 3) {
    vx_fir16(buffer, out, 7, grouped, c);
  } else if (taps <= 7) {
    vx_fir16_8(buffer, out, c, grouped);
  } else {
    vx_fir16_12(buffer, out, c, grouped);
  }
  for (int32_t j = grouped; j < n; ++j) out[j] = DotRounded(buffer + j, c, taps);
}

}  // namespace

// With a null state it returns the size needed, otherwise it lays out the record, tracker,
// interpolation buffer and optional arrays in one block and returns 0. Null parameters give -1.
// Use the same mode, size and tracker settings in both calls.
extern "C" int32_t mm_pitch_init(const mm_pitch_params_t* params, mm_pitch_t* state, int32_t mode,
                                 int32_t fft_size) {
  if (params == nullptr) return -1;
  const Geometry g = GeometryOf(fft_size);
  // The null call asks the tracker for its size; the same number later advances the layout pointer
  // past it.
  const uint32_t tracker = vx_level_tracker_init(&params->tracker_cfg, nullptr);
  const uint32_t total =
      sizeof(mm_pitch_t) + tracker + 2 * MM_PITCH_INTERP + ExtraBytes(mode, g.bins);
  if (state == nullptr) return (int16_t)total;

  memset(state, 0, sizeof(*state));
  uint8_t* at = reinterpret_cast<uint8_t*>(state) + sizeof(mm_pitch_t);
  state->tracker = reinterpret_cast<vpb_minstat_state_t*>(at);
  vx_level_tracker_init(&params->tracker_cfg, at);
  at += tracker;
  state->interp = reinterpret_cast<int16_t*>(at);
  memset(state->interp, 0, 2 * MM_PITCH_INTERP);
  at += 2 * MM_PITCH_INTERP;

  const ModeArrays a = ArraysOf(mode);
  if (a.history) {
    state->history = reinterpret_cast<int16_t*>(at);
    memset(at, 0, 2 * MM_PITCH_HISTORY);
    at += Align8(2 * MM_PITCH_HISTORY);
    state->histo = reinterpret_cast<int16_t*>(at);
    // Cells start at histo_start instead of zero, and track adds and removes counts on top of
    // that.
    vx_fill16(state->histo, MM_PITCH_LAGS, params->histo_start);
    at += Align8(2 * MM_PITCH_LAGS);
  }
  if (a.marks) {
    state->marks = reinterpret_cast<int32_t*>(at);
    memset(at, 0, 4u * (uint32_t)g.bins);
    at += Align8(4u * (uint32_t)g.bins);
  }
  if (a.tonal) {
    // The addresses of the members are listed so that one loop can place three equally sized
    // arrays.
    int16_t** peaks[3] = {&state->peaks, &state->peaks_kept, &state->peaks_final};
    for (int16_t** p : peaks) {
      *p = reinterpret_cast<int16_t*>(at);
      memset(at, 0, 2u * (uint32_t)g.bins);
      at += Align8(2u * (uint32_t)g.bins);
    }
    state->snr_bins = reinterpret_cast<int32_t*>(at);
    memset(at, 0, 4u * (uint32_t)g.bins);
    at += Align8(4u * (uint32_t)g.bins);
    state->tonal_marks = reinterpret_cast<int16_t*>(at);
    memset(at, 0, 2u * (uint32_t)g.bins);
  }

  for (auto& v : state->product) v = VX_MAX32;
  state->fft_size = g.wide ? 512 : (int16_t)fft_size;
  state->bins = (int16_t)g.bins;
  state->span = (int16_t)g.span;
  // The highest count one cell can reach: the start value plus a full history holding the same
  // lag.
  state->mode_count = (int16_t)(params->histo_start + params->history_len);
  state->energy_amp = params->energy_floor;
  state->hang = 3;
  state->hold = 3;
  state->harmonic_hang = 3;
  state->flatness = VX_MAX32;
  return 0;
}

// Run this before mm_pitch_track in a frame: it produces log_level and the raw lag, and track may
// then correct that lag in place.
extern "C" void mm_pitch_analyse(const mm_pitch_params_t* params, mm_pitch_t* st,
                                 const int16_t* energy_ref, const int16_t* spectrum,
                                 int32_t exponent) {
  const int32_t bins = st->bins;
  const int16_t e16 = (int16_t)exponent;
  // 1. Energy normaliser.
  if (params->energy_norm != 0) {
    // The shift follows the spectrum length, so 257 and 129 bins both sum to about twice the mean
    // square.
    const int32_t s = bins == 257 ? 7 : 6;
    uint32_t sum = 0;
    for (int32_t k = 0; k < bins; ++k) {
      sum += (uint32_t)(vxf_sat32(2 * (int64_t)energy_ref[k] * energy_ref[k]) >> s);
    }
    const int32_t amp = vx_sqrt_q32((int32_t)sum, (int16_t)(2 * e16 + 7), 5);
    // Holding the amplitude at energy_floor or above limits how much a very quiet frame is raised
    // when its logarithm is subtracted below.
    st->energy_amp = amp > params->energy_floor ? amp : params->energy_floor;
  }

  // 2, 8. The row input: the spectrum, or its 2x interpolation. Entry 257
  // (one past the spectrum) is read as 0 in both geometries.
  int16_t buffer[kRowBuffer];
  const int16_t* x = spectrum;
  int32_t avail = bins;
  if (st->fft_size != 512) {
    int16_t ib[264] = {};
    // Bin i lands at 3 + 2 * i, so three zeros precede the first bin and the centre of the
    // seven-tap filter meets it at output 0. For 129 bins the last position is 259.
    for (int32_t i = 0; i < bins && 3 + 2 * i < 264; ++i) ib[3 + 2 * i] = spectrum[i];
    Filter(ib, st->interp, 2 * bins - 1, 7, kInterp);
    x = st->interp;
    avail = 2 * bins - 1;
  }

  // 3. Rows. Only y[..252] reach the rows (entries 0..257 of x).
  const int32_t n = st->span;
  const int32_t used = avail < n ? avail : n;
  // The first row is the unfiltered low end, one entry per candidate.
  for (int32_t k = 0; k < MM_PITCH_LAGS; ++k) st->rows[0][k] = x[k];
  int16_t y[kRowBuffer];
  for (int32_t h = 1; h <= 5; ++h) {
    memset(buffer, 0, sizeof(buffer));
    // The h zeros in front equal half the filter length, so output j is centred on x[j] and the
    // rows are not displaced against each other.
    memcpy(buffer + h, x, sizeof(int16_t) * (size_t)used);
    // The largest index read below is 6 * 42 = 252, so filtering the rest of the spectrum would be
    // wasted.
    const int32_t outs = 6 * (MM_PITCH_LAGS + 1);
    Filter(buffer, y, outs < n ? outs : n, 2 * h + 1, kLowPass[h - 1]);
    // Row h keeps one entry in h + 1: row 5 reads y[6], y[12] and so on up to y[252].
    for (int32_t k = 0; k < MM_PITCH_LAGS; ++k) st->rows[h][k] = y[(h + 1) * (k + 1)];
  }

  // 4. Base level.
  int32_t base = vxf_sat32(6 * (int64_t)vxf_sat32(((int64_t)e16 * kLog10Of2Q31) >> 7));
  if (params->energy_norm != 0) {
    // The amplitude is likewise taken out six times, once for each row, which makes the level
    // independent of the overall loudness.
    base =
        vxf_sat32((int64_t)base - vxf_sat32(6 * (int64_t)vx_log_q32(st->energy_amp, 5, 7, 4932)));
  }

  // 5. Product over the rows; a later equal value replaces an earlier one.
  for (auto& v : st->product) v = VX_MAX32;
  // shift is the headroom of the largest product after the previous row; total gathers these
  // shifts so that the logarithm can take them out again.
  int32_t lag = -1, shift = 0;
  int16_t total = 0;
  for (int32_t r = 0; r < MM_PITCH_ROWS; ++r) {
    int32_t best = VX_MIN32;
    for (int32_t k = 0; k < MM_PITCH_LAGS; ++k) {
      const int64_t p = (int64_t)st->product[k] * st->rows[r][k];
      const int32_t s = shift - 15;
      // Undoes the headroom and the 15-bit scale of the row in one shift: a headroom of 3 gives p
      // >> 12. Without it six multiplications would soon run out of bits.
      st->product[k] = s >= 0 ? vxf_sat32(p * ((int64_t)1 << s)) : vxf_sat32(vxf_asr64(p, -s));
      if (st->product[k] >= best) {
        best = st->product[k];
        lag = k;
      }
    }
    // best and lag restart with each row, so the lag left after the loop belongs to the full
    // product. A zero maximum has no headroom to measure and keeps the shift at 0.
    shift = best == 0 ? 0 : vxf_norm32(best);
    total = (int16_t)(total + shift);
  }

  // 6. Normalise.
  int32_t peak = VX_MIN32;
  for (auto& v : st->product) {
    // Applies the shift found after the last row, which total already includes; dropping it would
    // put log_level off by that many powers of two.
    v = vxf_shl32(v, shift);
    if (v > peak) peak = v;
  }
  st->peak = peak;
  // The added shifts are subtracted as total * log10(2). The sum is formed unsigned so that an
  // overflow wraps with a defined result.
  st->log_level =
      (int32_t)((uint32_t)vx_log_q32(peak, 0, 7, 4932) +
                (uint32_t)vxf_sat32(((int64_t)(-total) * kLog10Of2Q31) >> 7) + (uint32_t)base);

  // 7. Lags and flatness.
  st->lag_prev2 = st->lag_prev;
  // lag still holds the previous frame's value after any octave correction by track, so the
  // history compares with corrected lags.
  st->lag_prev = st->lag;
  st->lag = (int16_t)lag;
  int32_t sum = 0;
  // Dividing by 64 first keeps 42 full-scale values within 32 bits. Equal values at all candidates
  // give 42/64 of the peak, a single peak among zeros 1/64, so a low flatness means a clear peak.
  for (const int32_t v : st->product) sum = vxf_sat32((int64_t)sum + (v >> 6));
  int16_t e = 0;
  const int32_t m = vx_div_bfp32(sum, peak, &e);
  st->flatness = vxf_shl32(m, e);
}

// Uses the log level and lag left by mm_pitch_analyse, updates the voiced state and then records
// the corrected lag if the mode has a history.
extern "C" void mm_pitch_track(const mm_pitch_params_t* params, mm_pitch_t* st) {
  // 1, 2. Floor of the offset log level.
  int32_t x = vxf_sat32((int64_t)st->log_level - params->level_offset);
  // The tracker reads its configured bins of the array: the value is entry
  // 0, any further bin a tuning names reads 0 rather than past the value.
  int32_t value[VPB_MINSTAT_MAX_BINS] = {x};
  // The first call after init passes a true flag here, derived from started, which is set straight
  // afterwards.
  vx_level_tracker_update(&params->tracker_cfg, st->tracker, value, 0, 1, st->started == 0,
                          st->bins);
  st->started = 1;
  st->floor = vxf_shl32(st->tracker->noise[0], -st->tracker->e_noise);

  // 3. Normalised level.
  int16_t e = 0;
  // The range runs from the tracked floor to level_top, both after the offset. With offset 10,
  // floor 20 and top 50, a log level of 45 gives (35 - 20) / (40 - 20) = 0.75.
  const int32_t top =
      vxf_sat32((int64_t)vxf_sat32((int64_t)params->level_top - params->level_offset) - st->floor);
  const int32_t m = vx_div_bfp32(vxf_sat32((int64_t)x - st->floor), top, &e);
  st->position_prev2 = st->position_prev;
  st->position_prev = st->position;
  st->position = vxf_shl32(m, e);

  // 4. Voicing with octave correction.
  if (st->position >= params->voiced_min) {
    st->voiced = 1;
    st->hang = 3;
  } else if (st->position <= params->unvoiced_max) {
    st->voiced = 0;
    st->hang = 0;
  } else {
    if (st->voiced == 1) {
      const int32_t c = st->lag, p = st->lag_prev, q = p >> 1;
      // Close to twice the previous lag is taken as an octave jump and halved: p = 10 and c = 21
      // give 11. The ranges overlap for small lags and the first test wins, so p = 4 with c = 6
      // gives 3.
      if (2 * p - 3 <= c && c <= 2 * p + 3) {
        st->hold = 1;
        st->lag = (int16_t)((c + 1) >> 1);
      } else if (p - 2 <= c && c <= p + 2) {
        st->hold = 1;
      } else if (q - 1 <= c && c <= q + 1) {
        st->hold = 1;
        // Close to half the previous lag is doubled, but held at 41, the last candidate index.
        st->lag = (int16_t)(2 * c < 41 ? 2 * c : 41);
      } else if (st->hold > 0) {
        // An unrelated lag is replaced by the previous one while hold lasts. A matching frame sets
        // hold to 1, so one stray frame is bridged and a second one in a row is accepted.
        st->lag = (int16_t)p;
        st->voiced = 1;
        st->hold = (int16_t)(st->hold - 1);
      }
    }
    if (st->hang > 0) {
      st->voiced = 1;
      st->hang = (int16_t)(st->hang - 1);
    }
  }

  // 5. History and histogram.
  if (st->history == nullptr || st->histo == nullptr) return;
  // Frames with a weak level or a lag at or above lag_limit leave the history and the histogram as
  // they were.
  if (st->position > params->record_min && st->lag < params->lag_limit) {
    int32_t len = params->history_len;
    if (len > MM_PITCH_HISTORY) len = MM_PITCH_HISTORY;
    if (st->history_count < len) {
      st->history[st->history_count] = st->lag;
      st->history_count = (int16_t)(st->history_count + 1);
    } else if (st->history_count > 0) {
      // Once the history is full the oldest lag leaves and its count is taken back, so the
      // histogram keeps describing just the lags held in the history.
      const int16_t dropped = st->history[0];
      memmove(st->history, st->history + 1, sizeof(int16_t) * (size_t)(st->history_count - 1));
      st->history[st->history_count - 1] = st->lag;
      if (dropped >= 0 && dropped < MM_PITCH_LAGS) {
        st->histo[dropped] = (int16_t)(st->histo[dropped] - 1);
      }
    }
    if (st->lag >= 0 && st->lag < MM_PITCH_LAGS)
      st->histo[st->lag] = (int16_t)(st->histo[st->lag] + 1);
  }
}

// Takes the histogram as an argument, so it also works when the state has none of its own; a null
// one leaves the earlier results in place. It reads position and lag, so call it after
// mm_pitch_track.
extern "C" void mm_pitch_confidence(const mm_pitch_params_t* params, mm_pitch_t* st,
                                    const int16_t* histo) {
  if (histo == nullptr) return;
  int32_t limit = params->lag_limit;
  if (limit > MM_PITCH_LAGS) limit = MM_PITCH_LAGS;
  // The search starts from 0 and stops below lag_limit, so counts at higher lags do not affect the
  // reference.
  int16_t mode_count = 0;
  for (int32_t k = 0; k < limit; ++k) {
    if (histo[k] > mode_count) mode_count = histo[k];
  }
  st->mode_count = mode_count;

  const int32_t lag = st->lag;
  const int16_t cell = lag >= 0 && lag < MM_PITCH_LAGS ? histo[lag] : 0;
  int16_t e = 0;
  // Share of the current lag relative to the most frequent one: a count of 10 against 40 is a
  // ratio of 0.25. The quotient comes as mantissa and exponent, so both uses below have to apply
  // e.
  const int32_t m = vx_div_bfp32(cell, mode_count, &e);
  const int32_t r = vxf_sat32((int64_t)m + 32768) >> 16;
  st->agreement = vxf_sat16(vxf_shl32(r - 1, e));

  int32_t v;
  // Three cases: a lag out of range gives zero at once, a strong level or a common lag passes the
  // position through, and otherwise the position is weighted by the ratio.
  if (lag >= params->lag_limit) {
    v = 0;
  } else if (st->position > params->record_min || st->agreement > params->agree_max) {
    v = st->position;
  } else {
    const int64_t p = (int64_t)st->position * r;
    const int32_t s = e - 15;
    const int32_t w = s >= 0 ? vxf_sat32(vx_shl64_sat(p, s)) : vxf_sat32(vxf_asr64(p, -s));
    // A rise is taken at once while a fall is averaged: with alpha 16384, an old level of 1000 and
    // w = 200 give 500 + 99 = 599.
    if (w > st->periodic_level) {
      v = w;
    } else {
      const int32_t a = params->alpha_periodic;
      v = vxf_sat32((int64_t)vxf_sat32(((int64_t)a * st->periodic_level) >> 15) +
                    vxf_sat32(((int64_t)vxf_sat16(32767 - a) * w) >> 15));
    }
  }
  // The stored level is both the result and the memory of the averaging, so it is written after
  // the old value has been used.
  st->periodic_level = v;
  st->periodic = v > params->periodic_min ? 1 : 0;
}
