// Reduction of 32 and 48 kHz frames to the 16 kHz main band and their
// rebuilding at the output: the 32 kHz quadrature-mirror pair, the 48 kHz
// decimation by 3 with the primary microphone's full-rate residual.
#include "voice/nn_band.h"

#include "vx_compat.h"
#include "vx_filter.h"
#include "vx_fixed.h"

namespace {

constexpr int32_t kSplit32Hist = 127;
constexpr int32_t kMerge32Hist = 63;
constexpr int32_t kSplit48Hist = 287;
constexpr int32_t kMerge48Hist = 95;
constexpr int32_t kResidualDelay = 144;

int16_t* Block(const ef_frame_desc_t* f, int32_t c, int32_t j) {
  return f->ch[c] + j * f->block_len;
}

int16_t Sat16(int32_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// v scaled by 2^s, rounded when shifting right, saturated.
int16_t Rescale(int16_t v, int32_t s) {
  if (s >= 0) return Sat16(s >= 16 ? (v > 0 ? 32767 : (v < 0 ? -32768 : 0)) : v * (1 << s));
  if (s <= -16) return 0;
  return Sat16((v + (1 << (-s - 1))) >> -s);
}

// One band interpolated by 2 (64-tap phases A and B): the history joined to
// the n new samples and rescaled by the headroom change, 2n outputs.
void Interp2(const int16_t* phaseA, const int16_t* phaseB, int16_t* hist, const int16_t* in,
             int32_t n, int32_t shift, int16_t* join, int16_t* out) {
  vx_hist_concat16(hist, in, join, 2 * kMerge32Hist, 2 * (kMerge32Hist + n), kMerge32Hist, n);
  if (shift != 0) vx_shift16(join, join, kMerge32Hist, shift);
  vx_qmf_synth(out, join, 64, n, phaseA, phaseB);
}

}  // namespace

extern "C" void nn_split_32k(NnSplit32State* low, NnSplit32State* high, int32_t c,
                             const ef_frame_desc_t* in, const ef_frame_desc_t* out, int16_t* work) {
  const int32_t n = 4 * in->block_len;
  int16_t* frame = work;           // the gathered input
  int16_t* decim = work + n;       // the decimator's joined buffer
  vx_move16(in->ch[c], frame, n);  // blocks are contiguous in the channel
  vx_fir16_decim(vpb_fir_D128L, low->history, frame, Block(out, c, 0), 128, n / 2, decim,
                 2 * kSplit32Hist, 2 * (kSplit32Hist + n));
  if (high != nullptr) {
    vx_fir16_decim(vpb_fir_D128H, high->history, frame, Block(out, c, 2), 128, n / 2, decim,
                   2 * kSplit32Hist, 2 * (kSplit32Hist + n));
  } else {
    vx_fill16(Block(out, c, 2), n / 2, 0);
  }
}

extern "C" void nn_merge_32k(NnMerge32State* main_band, NnMerge32State* upper, int32_t c,
                             const ef_frame_desc_t* in, const ef_frame_desc_t* out, int32_t h,
                             int32_t h_prev, int16_t* work) {
  const int32_t n = 2 * in->block_len;
  const int32_t shift = h - h_prev;
  int16_t* join = work;                   // 63 + n
  int16_t* up = work + kMerge32Hist + n;  // 2n
  // The upper band first: the output may be the input frame.
  if (upper != nullptr) {
    Interp2(vpb_fir_I64H0, vpb_fir_I64H1, upper->history, Block(in, c, 2), n, shift, join, up);
  }
  Interp2(vpb_fir_I64L0, vpb_fir_I64L1, main_band->history, Block(in, c, 0), n, shift, join,
          out->ch[c]);
  if (upper != nullptr) {
    int16_t* o = out->ch[c];
    for (int32_t i = 0; i < 2 * n; ++i) o[i] = Sat16(static_cast<int32_t>(o[i]) + up[i]);
  }
}

extern "C" void nn_split_48k(NnSplit48State* st, int32_t c, const ef_frame_desc_t* in,
                             const ef_frame_desc_t* out, int16_t* residual, int16_t* work) {
  const int32_t total = 6 * in->block_len;
  const int32_t main_n = 2 * in->block_len;
  int16_t* join = work;                        // 287 + total
  int16_t* low = work + kSplit48Hist + total;  // total
  if (residual != nullptr) {
    vx_fir16_hist(vpb_fir_L288, st->lowHistory, in->ch[c], low, 288, total, join, 2 * kSplit48Hist,
                  2 * (kSplit48Hist + total));
    // The input 144 samples late, joined behind the delay history.
    vx_hist_concat16(st->delayHistory, in->ch[c], join, 2 * kResidualDelay,
                     2 * (kResidualDelay + total), kResidualDelay, total);
    for (int32_t k = 0; k < total; ++k) {
      residual[k] = Sat16(static_cast<int32_t>(join[k]) - low[k]);
    }
    int16_t* o = Block(out, c, 0);
    for (int32_t j = 0; j < main_n; ++j) o[j] = low[3 * j];
  } else {
    vx_hist_concat16(st->decimHistory, in->ch[c], join, 2 * kSplit48Hist,
                     2 * (kSplit48Hist + total), kSplit48Hist, total);
    vx_fir_decim_poly(Block(out, c, 0), vpb_fir_R288, main_n, 288, join);
  }
  vx_fill16(Block(out, c, 2), 4 * in->block_len, 0);
}

extern "C" void nn_merge_48k(NnMerge48State* st, int32_t c, const ef_frame_desc_t* in,
                             const ef_frame_desc_t* out, const int16_t* residual, int32_t h,
                             int32_t h_prev, int16_t* work) {
  const int32_t main_n = 2 * in->block_len;
  const int32_t total = 6 * in->block_len;
  const int32_t shift = h - h_prev;
  int16_t* join = work;                        // 95 + main_n
  int16_t* up = work + kMerge48Hist + main_n;  // total
  vx_hist_concat16(st->history, Block(in, c, 0), join, 2 * kMerge48Hist,
                   2 * (kMerge48Hist + main_n), kMerge48Hist, main_n);
  if (shift != 0) vx_shift16(join, join, kMerge48Hist, shift);
  vx_fir_interp_poly(up, vpb_fir_U288, main_n / 4, 96, join);
  if (residual != nullptr) {
    for (int32_t k = 0; k < kResidualDelay; ++k) {
      up[k] = Sat16(static_cast<int32_t>(up[k]) + Rescale(st->residualHistory[k], shift));
    }
    for (int32_t k = kResidualDelay; k < total; ++k) {
      up[k] = Sat16(static_cast<int32_t>(up[k]) + residual[k - kResidualDelay]);
    }
    vx_move16(residual + total - kResidualDelay, st->residualHistory, kResidualDelay);
  }
  vx_move16(up, out->ch[c], total);
}
