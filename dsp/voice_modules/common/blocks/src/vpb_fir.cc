// FIR sub-band split (decimation by 2 with half-band pairs) and merge
// (polyphase interpolation by 2, bands added) of 16 and 32 kHz frames.
#include "vpb_blocks.h"
#include "vx_fixed.h"

namespace {

int16_t* block(const ef_frame_desc_t* f, int32_t c, int32_t j) {
  return f->ch[c] + j * f->block_len;
}

// The 32-tap pairs give even outputs from component 0, the 48- and 64-tap
// pairs from component 1 (their component 1 is centred half a low-rate
// sample before component 0).

// One band interpolated by 2: the history (k - 1 samples, rescaled by the
// exponent change) joined to the n inputs, 2n outputs.
void interp2(const int16_t* ce, const int16_t* co, int32_t k, int16_t* hist, const int16_t* in,
             int32_t n, int32_t shift, int16_t* join, int16_t* out) {
  const int32_t l = k - 1;
  if (shift != 0) vx_shift16(hist, hist, l, shift);
  vx_hist_concat16(hist, in, join, 2 * l, 2 * (l + n), l, n);
  vx_fir_int2_core(join, out, k, n, ce, co);
}

void add_sat(const int16_t* a, const int16_t* b, int16_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = vxf_sat16((int32_t)a[i] + b[i]);
}

// Two bands (n samples each) merged into 2n samples with a pair set.
void merge_bands(const int16_t* lo, const int16_t* hi, int32_t n, const int16_t* l0,
                 const int16_t* l1, const int16_t* h0, const int16_t* h1, int32_t k,
                 int16_t* hist_lo, int16_t* hist_hi, int32_t shift, int16_t* work, int16_t* out) {
  int16_t* join = work;           // k - 1 + n
  int16_t* a = work + k - 1 + n;  // 2n
  int16_t* b = a + 2 * n;         // 2n
  interp2(l0, l1, k, hist_lo, lo, n, shift, join, a);
  interp2(h0, h1, k, hist_hi, hi, n, shift, join, b);
  add_sat(a, b, out, 2 * n);
}

}  // namespace

extern "C" {

void vpb_fir_decim2(const int16_t* h, int16_t* hist, const int16_t* in, int16_t* out, int32_t l,
                    int32_t m, int16_t* work) {
  if (m <= 0 || l <= 0) return;
  const int32_t hl = l - 1;
  vx_hist_concat16(hist, in, work, 2 * hl, 2 * (hl + 2 * m), hl, 2 * m);
  const int32_t m4 = (l % 4 == 0) ? (m & ~3) : 0;
  vx_fir_dec2_core(work, h + l - 1, l, m4, out);
  for (int32_t j = m4; j < m; ++j) {
    int64_t acc = 0;
    for (int32_t k = 0; k < l; ++k) acc += (int32_t)h[l - 1 - k] * work[2 * j + k];
    out[j] = vxf_round16(vxf_sat32(2 * acc));
  }
}

void vpb_fir_split2(vpb_fir_split2_state_t* st, int32_t c, const ef_frame_desc_t* in,
                    const ef_frame_desc_t* out, int16_t* work) {
  const int32_t n = in->block_len;
  // Each decimator copies its input into the work area first, so the output
  // frame may be the input frame; the low band waits behind the work area.
  int16_t* low = work + 63 + 2 * n;
  vpb_fir_decim2(vpb_fir_D64L, st->lo, in->ch[c], low, 64, n, work);
  vpb_fir_decim2(vpb_fir_D64H, st->hi, in->ch[c], block(out, c, 1), 64, n, work);
  vx_move16(low, block(out, c, 0), n);
}

void vpb_fir_merge2(vpb_fir_merge2_state_t* st, int32_t c, const ef_frame_desc_t* in,
                    const ef_frame_desc_t* out, int32_t e_now, int32_t e_before, int16_t* work) {
  const int32_t n = in->block_len;
  merge_bands(block(in, c, 0), block(in, c, 1), n, vpb_fir_I32L0, vpb_fir_I32L1, vpb_fir_I32H0,
              vpb_fir_I32H1, 32, st->lo, st->hi, e_now - e_before, work, out->ch[c]);
}

void vpb_fir_split4(vpb_fir_split4_state_t* st, vpb_fir_split4_state_t* st2, int32_t c,
                    const ef_frame_desc_t* in, const ef_frame_desc_t* out, int16_t* work) {
  const int32_t n = in->block_len;
  int16_t* dec = work + 127 + 4 * n;  // the decimators' work area comes first
  int16_t* lo = dec;                  // 2n: the 0 .. 8 kHz half at 16 kHz
  int16_t* hi = dec + 2 * n;          // 2n: the 8 .. 16 kHz half
  vpb_fir_decim2(vpb_fir_D128L, st->half, in->ch[c], lo, 128, 2 * n, work);
  if (st2 != nullptr) {
    vpb_fir_decim2(vpb_fir_D128H, st2->half, in->ch[c], hi, 128, 2 * n, work);
  }
  vpb_fir_decim2(vpb_fir_D96L, st->lo, lo, block(out, c, 0), 96, n, work);
  vpb_fir_decim2(vpb_fir_D96H, st->hi, lo, block(out, c, 1), 96, n, work);
  if (st2 != nullptr) {
    vpb_fir_decim2(vpb_fir_D96L, st2->lo, hi, block(out, c, 2), 96, n, work);
    vpb_fir_decim2(vpb_fir_D96H, st2->hi, hi, block(out, c, 3), 96, n, work);
  } else {
    vx_fill16(block(out, c, 2), 2 * n, 0);
  }
}

void vpb_fir_merge4(vpb_fir_merge4_state_t* st, vpb_fir_merge4_state_t* st2, int32_t c,
                    const ef_frame_desc_t* in, const ef_frame_desc_t* out, int32_t e_now,
                    int32_t e_before, int16_t* work) {
  const int32_t n = in->block_len;
  const int32_t shift = e_now - e_before;
  int16_t* lo = work;            // 2n
  int16_t* hi = work + 2 * n;    // 2n
  int16_t* a = work + 4 * n;     // 4n
  int16_t* b = work + 8 * n;     // 4n
  int16_t* tmp = work + 12 * n;  // the stages' work: at most 63 + 5n
  if (st != nullptr) {
    merge_bands(block(in, c, 0), block(in, c, 1), n, vpb_fir_I48L1, vpb_fir_I48L0, vpb_fir_I48H1,
                vpb_fir_I48H0, 48, st->lo, st->hi, shift, tmp, lo);
  } else {
    vx_move16(block(in, c, 0), lo, 2 * n);
  }
  if (st2 != nullptr) {
    merge_bands(block(in, c, 2), block(in, c, 3), n, vpb_fir_I48L1, vpb_fir_I48L0, vpb_fir_I48H1,
                vpb_fir_I48H0, 48, st2->lo, st2->hi, shift, tmp, hi);
  }
  int16_t cleared[63] = {};
  interp2(vpb_fir_I64L1, vpb_fir_I64L0, 64, st != nullptr ? st->half : cleared, lo, 2 * n, shift,
          tmp, a);
  if (st2 != nullptr) {
    interp2(vpb_fir_I64H1, vpb_fir_I64H0, 64, st2->half, hi, 2 * n, shift, tmp, b);
    add_sat(a, b, out->ch[c], 4 * n);
  } else {
    vx_move16(a, out->ch[c], 4 * n);
  }
}

void vpb_fir_split6(vpb_fir_split6_state_t* st, int32_t c, const ef_frame_desc_t* in,
                    const ef_frame_desc_t* out, int16_t* residual, int16_t* work) {
  const int32_t n = in->block_len, total = 6 * n;
  int16_t* join = work;                // 287 + 6n
  int16_t* full = work + 287 + 6 * n;  // 6n: the full-rate low-pass output
  int16_t* x = full + 6 * n;           // 6n: the input, kept for the residual
  int16_t* mid = x + 6 * n;            // 2n: 0 .. 8 kHz at 16 kHz
  if (residual == nullptr || total < 144) {
    vx_hist_concat16(st->dec, in->ch[c], join, 2 * 287, 2 * (287 + total), 287, total);
    vx_fir_dec3_core(join, vpb_fir_R288, 2 * n, 288, mid);
  } else {
    vx_move16(in->ch[c], x, total);
    vx_fir16_stateful(vpb_fir_L288, st->low, x, full, 288, total, join, 2 * 287, 2 * (287 + total));
    // r[k] = x[k - 144] - y[k]; the buffer gets r delayed by 144 more.
    for (int32_t k = 0; k < total; ++k) {
      const int16_t xd = k < 144 ? st->delay_in[k] : x[k - 144];
      const int16_t r = vxf_sat16((int32_t)xd - full[k]);
      if (k < 144) {
        residual[k] = st->delay_res[k];
      }
      if (k + 144 < total) {
        residual[k + 144] = r;
      } else {
        st->delay_res[k + 144 - total] = r;
      }
    }
    vx_move16(x + total - 144, st->delay_in, 144);
    for (int32_t j = 0; j < 2 * n; ++j) mid[j] = full[3 * j];
  }
  vx_fill16(block(out, c, 2), 4 * n, 0);
  vpb_fir_decim2(vpb_fir_D96L, st->lo, mid, block(out, c, 0), 96, n, work);
  vpb_fir_decim2(vpb_fir_D96H, st->hi, mid, block(out, c, 1), 96, n, work);
}

void vpb_fir_merge6(vpb_fir_merge6_state_t* st, int32_t c, const ef_frame_desc_t* in,
                    const ef_frame_desc_t* out, const int16_t* residual, int32_t e_now,
                    int32_t e_before, int16_t* work) {
  const int32_t n = in->block_len, total = 6 * n;
  const int32_t shift = e_now - e_before;
  int16_t* mid = work;          // 2n
  int16_t* up = work + 2 * n;   // 6n
  int16_t* tmp = work + 8 * n;  // at most VPB_FIR_MERGE6_DELAY + 6n
  merge_bands(block(in, c, 0), block(in, c, 1), n, vpb_fir_I48L1, vpb_fir_I48L0, vpb_fir_I48H1,
              vpb_fir_I48H0, 48, st->lo, st->hi, shift, tmp, mid);
  if (shift != 0) vx_shift16(st->up, st->up, 95, shift);
  vx_hist_concat16(st->up, mid, tmp, 2 * 95, 2 * (95 + 2 * n), 95, 2 * n);
  vx_fir_int3_core(tmp, vpb_fir_U288, (2 * n) / 4, 96, up);
  if (residual != nullptr) {
    // The residual delayed to meet the bands: the delay line joined to it.
    const int32_t dl = VPB_FIR_MERGE6_DELAY;
    if (shift != 0) vx_shift16(st->delay, st->delay, dl, shift);
    vx_hist_concat16(st->delay, residual, tmp, 2 * dl, 2 * (dl + total), dl, total);
    add_sat(up, tmp, up, total);
  }
  vx_move16(up, out->ch[c], total);
}

}  // extern "C"
