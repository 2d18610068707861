// Stages of a multi-microphone frame shared by the PRO VC and PRO VR frames:
// the channel frames of the input, per-channel gains, the near delay line, the pre-filter and far
// high-pass passes, the canceller's channel frames, the frame seen as one band, the band split, the
// lowest bands' spectra and their synthesis, and the band merge. Each library keeps its own records
// and decides which stages run; these only do the sample work.
#ifndef VOICE_VX_FRAME_STAGES_H_
#define VOICE_VX_FRAME_STAGES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vpb_blocks.h"
#include "vpb_echo.h"
#include "vx_compat.h"
#include "vx_fixed.h"

namespace vx {

// Channels 0..count-1 of `bands` bands of `len` samples from `ptrs`; false
// when a pointer is missing.
inline bool ChannelFrame(int16_t* const* ptrs, int32_t count, int32_t bands, int32_t len,
                         ef_frame_desc_t* d) {
  d->channel_count = static_cast<int16_t>(count);
  d->block_count = static_cast<int16_t>(bands);
  d->block_len = static_cast<int16_t>(len);
  bool all = true;
  for (int32_t c = 0; c < count; ++c) {
    d->ch[c] = ptrs[c];
    if (d->ch[c] == nullptr) all = false;
  }
  return all;
}

// Scales channels 0..count-1 of `d` (`len` samples) by the 16-bit gains at
// `gains` (unaligned, one a channel); a gain of 0 leaves its channel alone.
inline void ScaleChannels(const ef_frame_desc_t& d, int32_t count, const uint8_t* gains,
                          int32_t len, int32_t shift) {
  for (int32_t c = 0; c < count; ++c) {
    int16_t g;
    std::memcpy(&g, gains + 2 * c, 2);
    if (g != 0) vx_scale16(d.ch[c], d.ch[c], len, g, shift);
  }
}

// Takes `n` samples of `x` through a delay line holding its last `keep`
// samples (the line has room for n + keep).
inline void DelayThrough(int16_t* line, int16_t* x, int32_t n, int32_t keep) {
  vx_move16(x, line + keep, n);
  vx_move16(line, x, n);
  vx_move16(line + n, line, keep);
}

// A biquad bank from its record; false when its section count is out of range.
inline bool LoadBank(const void* record, vpb_biquad_bank_t* bank) {
  std::memcpy(bank, record, sizeof(*bank));
  return bank->count > 0 && bank->count <= VPB_BIQUAD_MAX_SECTIONS;
}

// The words of a bank's section states for one signal.
inline constexpr int32_t kBankStateWords = VPB_BIQUAD_STATE_WORDS * VPB_BIQUAD_MAX_SECTIONS;

// The bank on channel c of `d`, each of its `blocks` blocks (the channel's
// bands) filtered as a signal of its own at pre-shift `e`: block 0 with the
// section states at `first`, block j with those of rest[j - 1]. Run over the
// blocks with one state, each band would begin where the band below ended.
inline void FilterBands(const vpb_biquad_bank_t& bank, const ef_frame_desc_t& d, int32_t c,
                        int32_t blocks, int32_t* first, int32_t (*rest)[kBankStateWords],
                        int32_t e) {
  ef_frame_desc_t one = d;
  one.block_count = 1;
  for (int32_t j = 0; j < blocks; ++j) {
    one.ch[c] = d.ch[c] + j * d.block_len;
    vpb_biquad_bank_run(&bank, &one, &one, j == 0 ? first : rest[j - 1], c, c, 1, e);
  }
}

// FilterBands at the channel's headroom (over all its blocks) less one, the
// channel shifted back after.
inline void FilterBandsAtHeadroom(const vpb_biquad_bank_t& bank, const ef_frame_desc_t& d,
                                  int32_t c, int32_t blocks, int32_t* first,
                                  int32_t (*rest)[kBankStateWords]) {
  const int32_t n = blocks * d.block_len;
  int16_t* x = d.ch[c];
  const int32_t h = vx_headroom16(x, n);
  vx_shift16(x, x, n, h - 1);
  FilterBands(bank, d, c, blocks, first, rest, h - 1);
  vx_shift16(x, x, n, 1 - h);
}

// The time-domain canceller's microphone and reference frames over the first
// `near` channels of `nd` and the channels of `fd`.
inline void CancellerFrames(const ef_frame_desc_t& nd, int32_t near, const ef_frame_desc_t& fd,
                            int32_t streams, int32_t len, vpb_lec_frame_t* mic,
                            vpb_lec_frame_t* ref) {
  *mic = vpb_lec_frame_t{};
  mic->count = static_cast<int16_t>(near);
  mic->streams = static_cast<int16_t>(streams);
  mic->frame_len = static_cast<int16_t>(len);
  for (int32_t c = 0; c < near && c < VPB_LEC_MAX_CHANNELS; ++c) mic->ch[c] = nd.ch[c];
  *ref = vpb_lec_frame_t{};
  ref->count = fd.channel_count;
  ref->streams = static_cast<int16_t>(streams);
  ref->frame_len = static_cast<int16_t>(len);
  for (int32_t c = 0; c < fd.channel_count && c < VPB_LEC_MAX_CHANNELS; ++c) ref->ch[c] = fd.ch[c];
}

// The frame of `d` seen as one block of `n` samples.
inline ef_frame_desc_t OneBand(const ef_frame_desc_t& d, int32_t n) {
  ef_frame_desc_t one = d;
  one.block_count = 1;
  one.block_len = static_cast<int16_t>(n);
  return one;
}

// The least headroom of channel c's first `bands` bands.
inline int32_t BandsHeadroom(const ef_frame_desc_t& d, int32_t c, int32_t bands) {
  int32_t h = 16;
  for (int32_t j = 0; j < bands; ++j) {
    const int32_t hj = vx_headroom16(d.ch[c] + j * d.block_len, d.block_len);
    if (hj < h) h = hj;
  }
  return h;
}

// Splits channel c of `d` (`n` samples) into `bands` bands in place: the
// allpass split with `alt`, else the FIR split; `upper` is the 32 kHz FIR
// split's upper-half state, `above` takes the band above 8 kHz at 48 kHz
// (may be null).
inline void SplitBands(int32_t bands, bool alt, const ef_frame_desc_t& d, int32_t c, int32_t n,
                       void* state, void* upper, int16_t* above, int16_t* work) {
  if (bands == 2 && alt) {
    const int32_t e = BandsHeadroom(d, c, 2) - 2;
    vx_shift16(d.ch[c], d.ch[c], n, e);
    vx_split2_alt(static_cast<vpb_qmf_state_t*>(state), c, &d, &d, work, e);
    vx_shift16(d.ch[c], d.ch[c], n, -e);
  } else if (bands == 2) {
    vx_split2(static_cast<vpb_fir_split2_state_t*>(state), c, &d, &d, work);
  } else if (bands == 4 && alt) {
    auto* q = static_cast<vpb_qmf_state_t*>(state);
    const int32_t e = BandsHeadroom(d, c, 4) - 3;
    vx_shift16(d.ch[c], d.ch[c], n, e);
    vx_split4_alt(q, q + 1, q + 2, c, &d, &d, work, e);
    vx_shift16(d.ch[c], d.ch[c], n, -e);
  } else if (bands == 4) {
    vx_split4(static_cast<vpb_fir_split4_state_t*>(state),
              static_cast<vpb_fir_split4_state_t*>(upper), c, &d, &d, work);
  } else if (bands == 6) {
    vx_split6(static_cast<vpb_fir_split6_state_t*>(state), c, &d, &d, above, work);
  }
}

// Channel c's lowest band of `d` (one band when `bands` is 1, else the two
// lowest as one spectrum) into `bins` packed 16-bit bins. Bands of another
// length than kLen are first stretched to it in `block`.
template <int32_t kLen>
void AnalyseLowBands(const ef_frame_desc_t& d, int32_t c, int32_t bands, int16_t (*hist)[kLen],
                     int32_t* packed, int16_t* exp, int32_t fft, int32_t bins,
                     int16_t (*block)[kLen], int32_t* wide, int32_t* scratch) {
  const int16_t* in[2] = {d.ch[c], bands > 1 ? d.ch[c] + d.block_len : nullptr};
  for (int32_t j = 0; j < 2 && in[j] != nullptr; ++j) {
    if (d.block_len == kLen) continue;
    vx_block_copy(in[j], block[j], d.block_len, kLen);
    in[j] = block[j];
  }
  if (bands == 1) {
    vx_stft_analysis(hist[0], in[0], kLen, wide, exp, fft, 1, scratch);
  } else {
    vx_stft_analysis_2band(hist[0], hist[1], in[0], in[1], kLen, wide, exp, fft, scratch);
  }
  for (int32_t i = 0; i < bins; ++i) packed[i] = vx_pack_q15x2(wide[2 * i], wide[2 * i + 1]);
}

// The synthesis of a spectrum into the lowest band (`bands` 1) or the two
// lowest bands of `len` samples at `out`.
inline void SynthesiseLowBands(int32_t bands, const int32_t* spectrum, int32_t e, int32_t* overlap0,
                               int32_t* overlap1, int16_t* out, int32_t len, int32_t fft,
                               int32_t* scratch) {
  if (bands == 1) {
    vx_stft_synthesis(out, spectrum, e, overlap0, len, fft, 1, scratch);
  } else {
    vx_stft_synthesis_2band(overlap0, overlap1, spectrum, e, out, out + len, len, fft, scratch);
  }
}

// The outputs' band rows as a frame of `count` channels of `bands` bands.
template <size_t kRow>
ef_frame_desc_t OutputFrame(int16_t (*rows)[kRow], int32_t count, int32_t bands, int32_t len) {
  ef_frame_desc_t od{};
  od.channel_count = static_cast<int16_t>(count);
  od.block_count = static_cast<int16_t>(bands);
  od.block_len = static_cast<int16_t>(len);
  for (int32_t c = 0; c < count; ++c) od.ch[c] = rows[c];
  return od;
}

// The 48 kHz merge of output k with the band above 8 kHz at `up` (may be
// null), both at `h` (lowered to the upper band's headroom) less 3;
// `saved` keeps the shift for the next frame.
inline void MergeSixBands(void* state, int32_t k, const ef_frame_desc_t& od, int16_t* up, int32_t h,
                          int16_t& saved, int16_t* work) {
  int16_t* x = od.ch[k];
  const int32_t total = 6 * od.block_len;
  if (up != nullptr) {
    const int32_t hu = vx_headroom16(up, total);
    if (hu < h) h = hu;
  }
  h -= 3;
  vx_shift16(x, x, total, h);
  if (up != nullptr) vx_shift16(up, up, total, h);
  vx_merge6(static_cast<vpb_fir_merge6_state_t*>(state), k, &od, &od, up, h, saved, work);
  vx_shift16(x, x, total, -h);
  if (up != nullptr) vx_shift16(up, up, total, -h);
  saved = static_cast<int16_t>(h);
}

// The 16 and 32 kHz merge of output k at shift `h`: the allpass merge with
// `alt`, else the FIR merge with output 0's band filter after it.
inline void MergeBands(int32_t bands, bool alt, void* state, int32_t k, const ef_frame_desc_t& od,
                       int32_t h, int16_t& saved, int32_t* bank_state, int16_t* work) {
  int16_t* x = od.ch[k];
  const int32_t total = bands * od.block_len;
  vx_shift16(x, x, total, h);
  if (alt) {
    auto* q = static_cast<vpb_qmf_state_t*>(state);
    if (bands == 2) vx_merge2_alt(q, k, &od, &od, work, h);
    if (bands == 4) vx_merge4_alt(q, q + 1, q + 2, k, &od, &od, work, h);
  } else if (bands == 2) {
    vx_merge2(static_cast<vpb_fir_merge2_state_t*>(state), k, &od, &od, h, saved, work);
    if (k == 0) vx_band_post2(&od, &od, bank_state, k, h);
  } else if (bands == 4) {
    auto* m4 = static_cast<vpb_fir_merge4_state_t*>(state);
    vx_merge4(m4, m4 + 1, k, &od, &od, h, saved, work);
    if (k == 0) vx_band_post4(&od, &od, bank_state, k, h);
  }
  saved = static_cast<int16_t>(h);
  vx_shift16(x, x, total, -h);
}

}  // namespace vx

#endif  // VOICE_VX_FRAME_STAGES_H_
