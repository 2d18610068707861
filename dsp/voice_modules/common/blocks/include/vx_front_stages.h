// The first stages of a multi-microphone frame, shared by the PRO VC and
// PRO VR frames: per-channel gains, the near delay line, the pre-filter and
// far high-pass passes, the canceller's channel frames, the frame seen as one
// band and the band split. Each library keeps its own records and decides
// which stages run; these only do the sample work.
#ifndef VOICE_VX_FRONT_STAGES_H_
#define VOICE_VX_FRONT_STAGES_H_

#include <cstdint>
#include <cstring>

#include "vpb_blocks.h"
#include "vpb_echo.h"
#include "vx_compat.h"
#include "vx_fixed.h"

namespace vx {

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

// The bank on channel c of `d` (`blocks` blocks) at the channel's headroom
// less one, the channel shifted back after.
inline void FilterAtHeadroom(const vpb_biquad_bank_t& bank, const ef_frame_desc_t& d, int32_t c,
                             int32_t blocks, int32_t* state) {
  const int32_t n = blocks * d.block_len;
  int16_t* x = d.ch[c];
  const int32_t h = vx_headroom16(x, n);
  vx_shift16(x, x, n, h - 1);
  vpb_biquad_bank_run(&bank, &d, &d, state, c, c, blocks, h - 1);
  vx_shift16(x, x, n, 1 - h);
}

// The bank on every channel of `d`, each with its own state words.
inline void FilterChannels(const vpb_biquad_bank_t* bank, const ef_frame_desc_t& d, int32_t* state,
                           int32_t blocks) {
  for (int32_t c = 0; c < d.channel_count; ++c) {
    vpb_biquad_bank_run(bank, &d, &d, state + VPB_BIQUAD_STATE_WORDS * c, c, c, blocks, 0);
  }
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

}  // namespace vx

#endif  // VOICE_VX_FRONT_STAGES_H_
