// Allpass QMF: two polyphase branches of allpass sections at the low rate;
// the low band is the sum of the branch outputs, the high band the difference.
#include <string.h>

#include "vpb_blocks.h"
#include "vx_fixed.h"

namespace {

// Branch coefficients, 2^29 = 1.0: {b0, b1, b2}, {a1, a2} per section.
const int32_t kNum[2][2][3] = {
    {{170851227, 635198636, 535894052}, {32430925, 537849552, 0}},
    {{292691884, 801106802, 524200587}, {118751356, 549847489, 0}},
};
const int32_t kDen[2][2][2] = {
    {{636356514, 171162665}, {32371915, 0}},
    {{820470161, 299766468}, {115948786, 0}},
};

// Runs branch `br` (0 = A, 1 = B) in place over m samples.
void branch(vpb_qmf_state_t* st, int br, int16_t* x, int32_t m, int32_t e) {
  int32_t(*states)[2] = br == 0 ? st->a_st : st->b_st;
  for (int s = 0; s < 2; ++s) {
    vx_biquad16_bfp(x, x, m, kNum[br][s], kDen[br][s], states[s], 3, 3, e,
                    (int16_t*)&st->exps[2 * br + s]);
  }
}

// One unit of the signal before normalisation by e, as a 16-bit value.
int32_t unit(int32_t e) {
  if (e < 0) return 0;
  if (e >= 15) return 32767;
  return 1 << e;
}

int16_t* block(const ef_frame_desc_t* f, int32_t c, int32_t j) {
  return f->ch[c] + j * f->block_len;
}

}  // namespace

extern "C" {

void vpb_qmf_split(vpb_qmf_state_t* st, const int16_t* input, int16_t* low, int16_t* high,
                   int16_t* work, int32_t m, int32_t e) {
  (void)work;  // the branches run in place in the outputs
  if (m <= 0) return;
  const int32_t r = unit(e);
  // The previous odd sample, rescaled from the exponent of section B0 to e and
  // halved with rounding like the others.
  const int32_t d = e - (int16_t)st->exps[2] - 1;
  int32_t b0;
  if (d >= 0) {
    b0 = vxf_sat16(vxf_shl32(st->prev_odd, d));
  } else {
    const int32_t k = -d;
    b0 = vxf_shl32(st->prev_odd, d);
    if (k <= 31 && ((st->prev_odd >> (k - 1)) & 1)) b0 += 1;
    b0 = vxf_sat16(b0);
  }
  const int16_t last_odd = input[2 * m - 1];
  for (int32_t i = 0; i < m; ++i) low[i] = (int16_t)(vxf_sat16((int32_t)input[2 * i] + r) >> 1);
  high[0] = (int16_t)b0;
  for (int32_t i = 1; i < m; ++i) {
    high[i] = (int16_t)(vxf_sat16((int32_t)input[2 * i - 1] + r) >> 1);
  }
  st->prev_odd = last_odd;
  branch(st, 0, low, m, e);
  branch(st, 1, high, m, e);
  for (int32_t i = 0; i < m; ++i) {
    const int32_t a = low[i], b = high[i];
    low[i] = vxf_sat16(a + b);
    high[i] = vxf_sat16(a - b);
  }
}

void vpb_qmf_merge(vpb_qmf_state_t* st, const int16_t* low, const int16_t* high, int16_t* output,
                   int16_t* work, int32_t m, int32_t e) {
  if (m <= 0) return;
  int16_t* s = work;
  int16_t* d = work + m;
  for (int32_t i = 0; i < m; ++i) {
    s[i] = vxf_sat16((int32_t)low[i] + high[i]);
    d[i] = vxf_sat16((int32_t)low[i] - high[i]);
  }
  branch(st, 0, s, m, e);
  branch(st, 1, d, m, e);
  vx_interleave16(s, d, m, output);
}

void vpb_qmf_split2(vpb_qmf_state_t* st, int32_t c, const ef_frame_desc_t* in,
                    const ef_frame_desc_t* out, int16_t* work, int32_t e) {
  const int32_t n = in->block_len;
  vx_move16(in->ch[c], work, 2 * n);
  vpb_qmf_split(st, work, block(out, c, 0), block(out, c, 1), nullptr, n, e);
}

void vpb_qmf_merge2(vpb_qmf_state_t* st, int32_t c, const ef_frame_desc_t* in,
                    const ef_frame_desc_t* out, int16_t* work, int32_t e) {
  // The merge reads both bands into the work area before it writes, so the
  // output may be the input frame.
  vpb_qmf_merge(st, block(in, c, 0), block(in, c, 1), out->ch[c], work, in->block_len, e);
}

void vpb_qmf_split4(vpb_qmf_state_t* st1, vpb_qmf_state_t* st2, vpb_qmf_state_t* st3, int32_t c,
                    const ef_frame_desc_t* in, const ef_frame_desc_t* out, int16_t* work,
                    int32_t e) {
  const int32_t n = in->block_len;
  int16_t* x = work;
  int16_t* lo = work + 4 * n;
  int16_t* hi = work + 6 * n;
  vx_move16(in->ch[c], x, 4 * n);
  vpb_qmf_split(st1, x, lo, hi, nullptr, 2 * n, e);
  vpb_qmf_split(st2, lo, block(out, c, 0), block(out, c, 1), nullptr, n, e);
  if (c == 0) {
    vpb_qmf_split(st3, hi, block(out, c, 2), block(out, c, 3), nullptr, n, e);
  } else {
    vx_fill16(block(out, c, 2), 2 * n, 0);
  }
}

void vpb_qmf_merge4(vpb_qmf_state_t* st1, vpb_qmf_state_t* st2, vpb_qmf_state_t* st3, int32_t c,
                    const ef_frame_desc_t* in, const ef_frame_desc_t* out, int16_t* work,
                    int32_t e) {
  const int32_t n = in->block_len;
  int16_t* lo = work;
  int16_t* hi = work + 2 * n;
  int16_t* tmp = work + 4 * n;
  vpb_qmf_merge(st1, block(in, c, 0), block(in, c, 1), lo, tmp, n, e);
  vpb_qmf_merge(st2, block(in, c, 2), block(in, c, 3), hi, tmp, n, e);
  vpb_qmf_merge(st3, lo, hi, out->ch[c], tmp, 2 * n, e);
}

}  // extern "C"
