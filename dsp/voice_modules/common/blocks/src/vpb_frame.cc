// Frame analysis and synthesis filter banks (sine-windowed real FFT with
// overlap) and the time-domain bypass that reproduces their framing.
#include <string.h>

#include "vpb_blocks.h"
#include "vx_fixed.h"

namespace {

// The R + F frame samples: the history, then F samples taken from the count
// input samples (one fewer or one more are averaged into the last ones); the
// history is then updated from the input.
// The history keeps the last r samples: the input's, or when fewer than r
// arrive, the older history shifted left with the input appended.
void update_history(int16_t* history, const int16_t* input, int32_t count, int32_t r) {
  if (count >= r) {
    vx_move16(input + count - r, history, r);
  } else if (count > 0) {
    // Older samples move down before the input is appended, since the append overwrites slots this
    // move still reads. With r = 160 and count = 159, history[159] goes to slot 0 and the input
    // fills 1 .. 159.
    vx_move16(history + count, history, r - count);
    vx_move16(input, history + r - count, count);
  }
}

// The frame takes the old history before update_history replaces it; in the other order the
// overlap part would repeat the newest input.
void build_frame(int16_t* frame, int16_t* history, const int16_t* input, int32_t count, int32_t r,
                 int32_t f) {
  vx_move16(history, frame, r);
  vx_move16_avg(input, frame + r, count, f);
  update_history(history, input, count, r);
}

// Rounding halving: shift right by one and add the bit shifted out.
inline int32_t halve_up(int32_t x) { return (x >> 1) + (x & 1); }

// Arithmetic right shift by k >= 0 without rounding.
inline int32_t asr(int32_t x, int32_t k) { return k >= 31 ? (x < 0 ? -1 : 0) : x >> k; }

}  // namespace

extern "C" {

vpb_frame_cfg_t vpb_frame_cfg(int32_t n) {
  if (n == 128) return {128, 65, 40, 80, 120, 6, vpb_win_rise40, vpb_win_fall40};
  if (n == 512) return {512, 257, 160, 160, 320, 8, vpb_win_rise160, vpb_win_fall160};
  return {256, 129, 80, 160, 240, 7, vpb_win_rise80, vpb_win_fall80};
}

void vpb_frame_analysis(int16_t* history, const int16_t* input, int32_t count, int32_t* spectrum,
                        int16_t* exponent, int32_t n, int32_t channel, int32_t* scratch) {
  const vpb_frame_cfg_t c = vpb_frame_cfg(n);
  const int32_t r = c.overlap, f = c.fresh, l = c.window;
  // The window covers l samples but the transform takes N, so this clearing supplies the zero
  // padding: for N = 256, x[240 .. 255] stay zero.
  memset(scratch, 0, VPB_ANALYSIS_SCRATCH_WORDS * sizeof(int32_t));
  int16_t* frame = (int16_t*)scratch;  // N 16-bit samples in the first 256 words
  int32_t* x = scratch + 256;          // N windowed 32-bit samples
  // The flat middle (weight one) when the window is shorter than two halves.
  for (int32_t k = r; k < f; ++k) x[k] = (int32_t)((uint32_t)(int32_t)input[k - r] << 16);
  build_frame(frame, history, input, count, r, f);
  vx_window16(frame, c.rise, c.fall, l, r, x);
  int32_t s = vx_headroom32(x, l);
  if (s > 15) s = 15;
  vx_shift32(x, x, l, s);
  vx_rfft32_tab(x, c.n, vx_fft_tw512, vx_rfft_split_tw512, spectrum, 0);
  // Shifting left by s lowers the exponent by s: s = 3 gives 12, or 13 for channel 2, whose extra
  // one is taken back in vpb_frame_synthesis. The cap of 15 on s keeps e from going negative.
  int32_t e = 15 - s + (channel == 2 ? 1 : 0);
  if (vx_headroom_c32(spectrum, c.bins) > 14) {
    for (int32_t i = 0; i < 2 * c.bins; ++i) spectrum[i] = halve_up(spectrum[i]);
    ++e;
  }
  *exponent = (int16_t)e;
}

// Packs two real channels into N + 1 complex slots with one exponent. Slots 0 .. h - 1 hold
// channel 1; slot h + j holds the conjugate of channel 2's bin h - j, so for N = 256 its bin 0
// sits in slot 256 and its bin 127 in slot 129. packed therefore needs 2N + 2 words.
void vpb_frame_analysis_pair(int16_t* history1, int16_t* history2, const int16_t* input1,
                             const int16_t* input2, int32_t count, int32_t* packed,
                             int16_t* exponent, int32_t n, int32_t* scratch) {
  const vpb_frame_cfg_t c = vpb_frame_cfg(n);
  const int32_t h = c.n / 2;
  int32_t* bins = scratch;  // words 0 .. N + 1
  int32_t* work = scratch + 1028;
  int16_t e1 = 0, e2 = 0;
  vpb_frame_analysis(history1, input1, count, bins, &e1, c.n, 1, work);
  vx_move64(bins, packed, h);
  const int32_t nyq1 = bins[2 * h];
  // The N / 2 bin of a real signal has no imaginary part, so both channels share slot h: channel 2
  // in the real word, filled in below, and channel 1 in the imaginary word. nyq1 is saved first
  // because the second analysis overwrites bins.
  packed[2 * h] = 0;
  packed[2 * h + 1] = nyq1;
  vpb_frame_analysis(history2, input2, count, bins, &e2, c.n, 2, work);
  const int32_t big = e1 > e2 ? e1 : e2;
  // The channel with the smaller exponent is shifted right to the larger one. With e1 = 9 and e2 =
  // 12, channel 1 loses 3 bits and the result is 12.
  if (e1 >= big) {
    const int32_t k = big - e2;
    for (int32_t j = 1; j <= h; ++j) {
      packed[2 * (h + j)] = asr(bins[2 * (h - j)], k);
      packed[2 * (h + j) + 1] = vxf_neg32(asr(bins[2 * (h - j) + 1], k));
    }
    packed[2 * h] = asr(bins[2 * h], k);
  } else {
    vx_shift32(packed, packed, 2 * h, e1 - big);
    for (int32_t j = 1; j <= h; ++j) {
      packed[2 * (h + j)] = bins[2 * (h - j)];
      packed[2 * (h + j) + 1] = vxf_neg32(bins[2 * (h - j) + 1]);
    }
    packed[2 * h] = bins[2 * h];
    // The block shift stops at word 2h - 1, so channel 1's shared N / 2 bin is scaled separately.
    packed[2 * h + 1] = asr(nyq1, big - e1);
  }
  *exponent = (int16_t)big;
}

void vpb_frame_synthesis(int32_t* overlap, const int32_t* spectrum, int32_t e, int16_t* output,
                         int32_t count, int32_t n, int32_t channel, int32_t* scratch) {
  const vpb_frame_cfg_t c = vpb_frame_cfg(n);
  const int32_t r = c.overlap;
  memset(scratch, 0, VPB_SYNTHESIS_SCRATCH_WORDS * sizeof(int32_t));
  int32_t* time = scratch;
  int32_t* bins = scratch + 512;
  const int32_t hr = vx_headroom_c16(spectrum, c.bins);
  // Scales the bins up for precision but leaves one bit of headroom for the inverse transform; the
  // shift after it removes g again.
  const int32_t g = hr - 1 > 0 ? hr - 1 : 0;
  for (int32_t i = 0; i < c.bins; ++i) {
    const vx_pair32_t p = vx_unpack_q15x2(spectrum[i]);
    const vx_pair32_t q = vx_shift_pair32(p.first, p.second, g + 16);
    bins[2 * i] = q.first;
    bins[2 * i + 1] = q.second;
  }
  vx_rifft32_tab(bins, c.n, vx_ifft_tw512, vx_rfft_split_tw512, time);
  // Undoes the transform scale, the exponent and g together. For N = 256, e = 10 and g = 2 this is
  // 7 - 5 - 2 = 0, or -1 for channel 2.
  vx_shift32(time, time, c.n, c.log2_half - (15 - e) - g - (channel == 2 ? 1 : 0));
  vx_window_ola(r, c.rise, overlap, time, time + count + r - 1, output);
  for (int32_t k = r; k < count; ++k) output[k] = vxf_round16(time[k]);
  // The r samples past the output become the next call's overlap, so the frame is used up to count
  // + r, e.g. 160 + 80 = 240. The old overlap must have been added before this.
  vx_move32(time + count, overlap, r);
}

// Reverses the slot layout of vpb_frame_analysis_pair, here with one bin per word: real part in
// the low half, imaginary part in the high half. Both channels share the exponent e.
void vpb_frame_synthesis_pair(int32_t* overlap1, int32_t* overlap2, const int32_t* packed,
                              int32_t e, int16_t* output1, int16_t* output2, int32_t count,
                              int32_t n, int32_t* scratch) {
  const vpb_frame_cfg_t c = vpb_frame_cfg(n);
  const int32_t h = c.n / 2;
  int32_t* bins = scratch;
  int32_t* work = scratch + 514;
  vx_move32(packed, bins, h);
  bins[h] = vxf_pack16(vxf_hi16(packed[h]), 0);
  vpb_frame_synthesis(overlap1, bins, e, output1, count, c.n, 1, work);
  for (int32_t i = 0; i < h; ++i) {
    const int32_t w = packed[c.n - i];
    // Negating undoes the conjugation; -32768 has no positive 16-bit counterpart, so it becomes
    // 32767.
    const int16_t im = vxf_hi16(w);
    bins[i] = vxf_pack16(vxf_lo16(w), im == -32768 ? (int16_t)32767 : (int16_t)-im);
  }
  bins[h] = vxf_pack16(vxf_lo16(packed[h]), 0);
  vpb_frame_synthesis(overlap2, bins, e, output2, count, c.n, 2, work);
}

void vpb_frame_bypass(int16_t* history, const int16_t* input, int32_t count, int32_t gain,
                      int32_t shift, int32_t* overlap, int16_t* output, int32_t n,
                      int32_t* scratch) {
  const vpb_frame_cfg_t c = vpb_frame_cfg(n);
  const int32_t r = c.overlap, f = c.fresh, l = c.window;
  int16_t* frame = (int16_t*)scratch;
  memset(frame, 0, 256 * sizeof(int32_t));
  build_frame(frame, history, input, count, r, f);
  vx_scale16(frame, frame, l, gain, shift);
  for (int32_t k = 0; k < r; ++k) {
    const int16_t a = c.rise[k];
    // The transform path applies the sine slope twice, in analysis and in synthesis, so the single
    // fade here uses its square: a slope of 0.707 gives a weight of about 0.5.
    const int16_t w = vxf_hi16(vxf_sat32((int64_t)vxf_mul16(a, a) + 0x8000));
    const int32_t t = vxf_mul16(frame[k], w);
    const int32_t u = vxf_mul16(frame[l - 1 - k], w);
    frame[k] = vxf_round16(t);
    // Head and tail never meet because r <= f, so no sample is faded twice. The faded tail stays
    // in frame for the overlap saved below.
    frame[l - 1 - k] = vxf_round16(u);
    output[k] = vxf_round16(vxf_sat32((int64_t)t + overlap[k]));
  }
  vx_move16(frame + r, output + r, f - r);
  for (int32_t k = 0; k < r; ++k) overlap[k] = (int32_t)((uint32_t)(int32_t)frame[f + k] << 16);
}

// Bypass for six subframes joined into one long frame, with the fade weights read directly from a
// table instead of squared. history and overlap each hold r values, and r depends on n and
// subframe_len, so these must not change between calls sharing the same state.
void vpb_frame_bypass_long(int16_t* history, const int16_t* input, int32_t subframe_len,
                           int32_t gain, int32_t shift, int32_t* overlap, int16_t* output,
                           int32_t n) {
  int32_t r, f, taken;
  const int16_t* table;
  int32_t step = 1;
  if (n == 512) {
    r = 960, f = 960, taken = 160, table = vpb_fade960;
  } else if (subframe_len == 80) {
    // Half the overlap length reads every second entry of the 480 table: k = 239 uses entry 478.
    r = 240, f = 480, taken = 80, table = vpb_fade480, step = 2;
  } else {
    r = 480, f = 960, taken = 160, table = vpb_fade480;
  }
  const int32_t l = r + f;
  int16_t frame[1920];
  memset(frame, 0, sizeof frame);
  vx_move16(history, frame, r);
  // Each subframe is fitted to its own length of taken samples, so 6 * taken = f fills the frame
  // exactly.
  for (int32_t i = 0; i < 6; ++i) {
    vx_move16_avg(input + i * subframe_len, frame + r + i * taken, subframe_len, taken);
  }
  update_history(history, input, 6 * subframe_len, r);
  vx_scale16(frame, frame, l, gain, shift);
  for (int32_t k = 0; k < r; ++k) {
    const int16_t v = table[k * step];
    const int32_t t = vxf_mul16(frame[k], v);
    frame[k] = vxf_round16(t);
    output[k] = vxf_round16(vxf_sat32((int64_t)t + overlap[k]));
    frame[l - 1 - k] = vxf_round16(vxf_mul16(frame[l - 1 - k], v));
  }
  vx_move16(frame + r, output + r, f - r);
  for (int32_t k = 0; k < r; ++k) overlap[k] = (int32_t)((uint32_t)(int32_t)frame[f + k] << 16);
}

}  // extern "C"
