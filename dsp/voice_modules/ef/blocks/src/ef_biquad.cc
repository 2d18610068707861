// Q13 biquad cascade with a Q31 input gain: direct form I sections on a
// 32-bit work buffer, rounded back to 16 bits.
#include "efnn_fft.h"

namespace {

// Scales n_in samples by the gain into the channel's 32-bit work buffer, runs the sections over
// that buffer in place one after another, then rounds n_out entries back to 16 bits. The work
// values carry 15 fraction bits throughout. Each section's input and output history lives in the
// channel, so consecutive blocks filter as one stream.
int32_t Sat32(int64_t v) {
  return v > 0x7FFFFFFF ? 0x7FFFFFFF
                        : (v < -0x7FFFFFFF - 1 ? -0x7FFFFFFF - 1 : static_cast<int32_t>(v));
}

int16_t Sat16(int32_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

}  // namespace

extern "C" int16_t* ef_biquad_cascade_q13(const ef_biquad_cascade_t* cfg, const int16_t* in,
                                          int32_t n_in, int16_t* out, int32_t n_out,
                                          const ef_biquad_channel_t* ch, int32_t n) {
  int32_t* work = ch->work;
  for (int32_t i = 0; i < n_in; ++i) {
    // A gain of 0.5 (2^30) turns 1000 into 16384000, which is 500 with 15 fraction bits.
    work[i] = Sat32((static_cast<int64_t>(in[i]) * cfg->gain_q31 + (1 << 15)) >> 16);
  }
  for (uint32_t s = 0; s < cfg->sections; ++s) {
    const int16_t* b = cfg->num + 4 * s;
    const int16_t* a = cfg->den + 2 * s;
    int32_t* xm = ch->in_mem + 3 * s;
    int32_t* ym = ch->out_mem + 2 * s;
    int32_t x1 = xm[0], x2 = xm[1], y1 = ym[0], y2 = ym[1];
    for (int32_t i = 0; i < n; ++i) {
      const int32_t x0 = work[i];
      const int64_t acc = static_cast<int64_t>(b[0]) * x0 + static_cast<int64_t>(b[1]) * x1 +
                          static_cast<int64_t>(b[2]) * x2 - static_cast<int64_t>(a[0]) * y1 -
                          static_cast<int64_t>(a[1]) * y2;
      // The rounded and saturated value is also what feeds back as y1, so an overflow clips
      // instead of wrapping.
      const int32_t y0 = Sat32((acc + (1 << 12)) >> 13);
      work[i] = y0;
      xm[2] = x2;
      x2 = x1;
      x1 = x0;
      y2 = y1;
      y1 = y0;
    }
    xm[0] = x1;
    xm[1] = x2;
    ym[0] = y1;
    ym[1] = y2;
  }
  for (int32_t i = 0; i < n_out; ++i) {
    out[i] = Sat16(static_cast<int32_t>((static_cast<int64_t>(work[i]) + (1 << 14)) >> 15));
  }
  return out + (n_out > 0 ? n_out : 0);
}
