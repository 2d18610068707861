// The EF frame process: the entry checks, the frame's channel descriptors and
// the time-domain front end (input gains, near delay line, time-domain echo
// canceller, DC filter bank, band split into 8000 Hz sub-bands).
#include <stdint.h>

#include <cstring>

#include "ef_lib_impl.h"
#include "ef_mic_calib.h"
#include "efnn_speech.h"
#include "mm_mic.h"
#include "mmb_calib.h"
#include "voice/sonvyre_lib_api.h"
#include "vpb_blocks.h"
#include "vpb_echo.h"
#include "vpb_level.h"
#include "vpb_suppress.h"
#include "vx_compat.h"
#include "vx_fixed.h"
#include "vx_fixed_ops.h"

namespace {

constexpr uint32_t kMaxEntries = 20;
constexpr uint32_t kMinRecordSize = 32;
constexpr uint32_t kFdaf = 1u << 0;  // frequency-domain echo canceller (with bit 3)
constexpr uint32_t kDcBank = 1u << 2;
constexpr uint32_t kLec = 1u << 3;
constexpr uint32_t kFullBand = 1u << 6;
constexpr uint32_t kAllpass = 1u << 7;
constexpr uint32_t kPreProc = 1u << 4;  // the correlation detector and steered high-pass
constexpr uint32_t kActDet2 = 1u << 19;
constexpr uint32_t kPatternDet = 1u << 25;
constexpr uint32_t kShaping = 1u << 27;       // the output shaping of the noise-suppression path
constexpr int kShapingAt = 748;               // its five settings in the noise-suppression record
constexpr uint32_t kPatternKeeps = 1u << 30;  // a pattern frame keeps the primary unsuppressed
constexpr uint32_t kNsGroup = 1u << 23;
constexpr uint32_t kMicPair = 1u << 24;      // the calibrator and the two-microphone blocks
constexpr uint32_t kNsMicSelect = 1u << 29;  // of the noise-suppression configuration word
constexpr uint32_t kNsGains = 1u << 12;      // of the noise-suppression configuration word
constexpr uint32_t kNsUpperFixed = 1u << 9;
constexpr uint32_t kNsEstimate = 1u << 14;  // of its second word
constexpr uint32_t kNsTilt = 1u << 13;
constexpr uint32_t kNsFloorGain = 1u << 2;  // of its second word
constexpr uint32_t kNsGainCap = 1u << 5;
constexpr int16_t kFloorLevelExp = 8;      // the threshold compared unshifted with E0
constexpr uint32_t kNsKeepMag2 = 1u << 7;  // of its second word, with bit 11
constexpr uint32_t kNsMinStat = 1u << 11;
constexpr uint32_t kCtlBandSnr = 1u << 4;  // of the suppression control word
constexpr uint32_t kCtlState = 1u << 13;
constexpr int kCtlEnergyFloor = 42;  // 32-bit field of the control configuration
// The hold decisions' thresholds and reloads, in pairs at the end of the
// control configuration.
constexpr int kHoldSettingsAt = VPB_NSCTL_CFG_FIELDS - 6;
// The front block's record: its direction settings from byte 206 on, and
// its post-filter control byte, the first of the two bytes between the
// level-difference settings and the pitch settings (no payload fills it).
constexpr size_t kDirSettingsAt = 206;
constexpr size_t kPfControlAt = 30;
constexpr uint32_t kSnapshot0 = 1u << 7;  // of its third word, the output override's
constexpr uint32_t kSnapshot1 = 1u << 8;
constexpr uint32_t kOverride = 1u << 16;
constexpr uint16_t kCalibPair = 1u << 9;
constexpr uint16_t kCalibCalibrator = 1u << 12;
constexpr int16_t kCalibExpRef = 14;
// The break detector's settings (the configuration has no room for them):
// energies smoothed by an eighth, a microphone 12 dB below its partner's
// level for 30 frames breaks, one back within 6 dB for 15 frames returns.
constexpr efnn_level_sm_params_t kMicBreak = {4096, 0, 1000, 6,  12, 100, 100, 1,
                                              1,    1, 1,    30, 30, 15,  0,   1};
constexpr int32_t kOutBlockLen = EF_OUT_BLOCK_LEN;
constexpr int32_t kRateFrame8k = 160;  // the resampler bank's 8000 Hz frame
constexpr int32_t kLecScratch = 322;   // samples the canceller needs with two rates

struct Frame {
  ef_lib_t* lib;
  ef_data_named_t* hdr;
  const ef_core_named_t* cfg;
  ef_frame_desc_t* near;  // in the data memory
  ef_frame_desc_t far;
  ef_frame_desc_t out;
  bool has_far;
  int32_t b;  // blocks per channel
  int32_t l;  // samples per block
  int32_t p;  // primary microphone
  int32_t n;  // samples per channel buffer
  // The microphone stage's choice: the microphones analysed into slots 0
  // and 1, whether they were exchanged, the gain applied on the exchange.
  int32_t p2;
  int32_t q2;
  bool switched;
  int16_t switch_gain;
  int32_t energy[3];      // mean powers of the primary, the partner, the third
  bool pattern;           // a pattern detector found its pattern in this frame
  int16_t upper_gain[2];  // of the upper blocks at 32000 Hz, Q15
};

int16_t* Block(const ef_frame_desc_t& d, int32_t c, int32_t j) { return d.ch[c] + j * d.block_len; }

// One canceller a frame: the time-domain one only while the frequency-domain
// one is off.
bool TimeDomainCanceller(uint32_t f0) { return (f0 & kLec) != 0 && (f0 & kFdaf) == 0; }

void InputGains(const Frame& fr) {
  const int32_t near = fr.near->channel_count;
  const int32_t n = fr.b * fr.l;
  // The gains address the input order; with three microphones the second
  // gain serves the second and third input.
  for (int32_t c = 0; c < near; ++c) {
    const int32_t in_index = near == 3 ? (c == 0 ? 0 : 1) : c;
    const int16_t g = fr.cfg->mic_gain_q13[in_index];
    if (g == 0) continue;
    vx_scale16(fr.near->ch[c], fr.near->ch[c], n, g, 2);
  }
}

void NearDelay(const Frame& fr) {
  const int32_t d = fr.hdr->look_ahead;
  if (d <= 0) return;
  const int32_t b = fr.b, l = fr.l;
  const int32_t line = fr.hdr->rate_code * (d + 161);
  if (b * (d + l) > line) return;  // a block longer than the line was sized for
  for (int32_t c = 0; c < fr.near->channel_count; ++c) {
    int16_t* h = fr.hdr->look_ahead_end[c] - line;
    for (int32_t j = 0; j < b; ++j) {
      int16_t* blk = Block(*fr.near, c, j);
      vx_move16(blk, h + b * d + j * l, l);
      vx_move16(h + j * l, blk, l);
    }
    vx_move16(h + b * l, h, b * d);
  }
}

void RunLec(const Frame& fr, int32_t blocks, int32_t len, bool dual) {
  vpb_lec_frame_t mic{};
  mic.count = fr.near->channel_count;
  mic.streams = static_cast<int16_t>(blocks);
  mic.frame_len = static_cast<int16_t>(len);
  for (int32_t c = 0; c < mic.count && c < VPB_LEC_MAX_CHANNELS; ++c) mic.ch[c] = fr.near->ch[c];
  vpb_lec_frame_t ref{};
  ref.count = fr.far.channel_count;
  ref.streams = static_cast<int16_t>(blocks);
  ref.frame_len = static_cast<int16_t>(len);
  for (int32_t c = 0; c < ref.count && c < VPB_LEC_MAX_CHANNELS; ++c) ref.ch[c] = fr.far.ch[c];
  vpb_lec_process(&fr.hdr->lec_cfg, static_cast<vpb_lec_state_t*>(fr.hdr->lec), &mic, &ref, fr.p,
                  dual ? 1 : 0, fr.hdr->frame_work);
}

// The far high-pass filter, one section per far channel, the frame seen as
// `blocks` blocks of the descriptor's length.
void FarFilter(const Frame& fr, int32_t blocks) {
  if (fr.cfg->far_hpf_enable == 0 || fr.hdr->far_hpf_state == nullptr) return;
  vpb_biquad_bank_t bank;
  vpb_biquad_bank_init(&bank, static_cast<const int32_t*>(fr.hdr->far_hpf_coefs));
  auto* st = static_cast<int32_t*>(fr.hdr->far_hpf_state);
  for (int32_t c = 0; c < fr.far.channel_count; ++c) {
    vpb_biquad_bank_run(&bank, &fr.far, &fr.far, st + VPB_BIQUAD_STATE_WORDS * c, c, c, blocks, 0);
  }
}

// The DC filter bank (bit 2) on every near channel, the frame seen as
// `blocks` blocks of the descriptor's length: each channel is raised to its
// headroom less one before the bank and brought back after it.
void DcFilter(const Frame& fr, const ef_biquad_bank_cfg_t& rec, int32_t blocks) {
  if ((fr.cfg->flags0 & kDcBank) == 0 || fr.hdr->biquad_a == nullptr) return;
  vpb_biquad_bank_t bank;
  static_assert(sizeof(bank) == sizeof(rec), "the bank record is the bank descriptor");
  std::memcpy(&bank, &rec, sizeof(bank));
  // The states were laid out for the copy's section count.
  int32_t laid_out = 0;
  std::memcpy(&laid_out, fr.hdr->biquad_a_cfg, sizeof(laid_out));
  const int32_t sections = bank.count;
  if (sections <= 0 || sections > VPB_BIQUAD_MAX_SECTIONS || sections > laid_out) return;
  auto* st = static_cast<int32_t*>(fr.hdr->biquad_a);
  const int32_t n = blocks * fr.near->block_len;
  for (int32_t c = 0; c < fr.near->channel_count; ++c) {
    int16_t* x = fr.near->ch[c];
    const int32_t h = vx_headroom16(x, n);
    vx_shift16(x, x, n, h - 1);
    vpb_biquad_bank_run(&bank, fr.near, fr.near, st + VPB_BIQUAD_STATE_WORDS * sections * c, c, c,
                        blocks, h - 1);
    vx_shift16(x, x, n, 1 - h);
  }
}

// 8000 Hz frames of another length than the resampler bank's 160 samples are
// adapted to 160 into the bank's buffers, which then stand for the channels
// for the rest of the frame.
void AdaptTo160(Frame& fr, vpb_dualrate_t* br) {
  if (fr.l == kRateFrame8k) return;
  for (int32_t c = 0; c < fr.near->channel_count; ++c) {
    vx_move16_avg(fr.near->ch[c], br->buf328[c], fr.l, kRateFrame8k);
    fr.near->ch[c] = br->buf328[c];
  }
  for (int32_t r = 0; r < fr.far.channel_count && r < 2; ++r) {
    vx_move16_avg(fr.far.ch[r], br->buf328_last[r], fr.l, kRateFrame8k);
    fr.far.ch[r] = br->buf328_last[r];
  }
  fr.l = kRateFrame8k;
  fr.near->block_len = static_cast<int16_t>(fr.l);
  fr.far.block_len = static_cast<int16_t>(fr.l);
}

// The canceller at 8000 Hz runs at 16000 Hz on the converted channels.
void Lec8kThrough16k(const Frame& fr, vpb_dualrate_t* br) {
  const int32_t near = fr.near->channel_count;
  const int32_t first = fr.hdr->far_combine, end = fr.hdr->far_used;
  const int32_t up = 2 * kRateFrame8k;
  Frame wide = fr;
  ef_frame_desc_t near_up = *fr.near;
  wide.near = &near_up;
  for (int32_t c = 0; c < near; ++c) {
    vpb_resamp_process(&br->cfg_a, br->mem_a[c], fr.near->ch[c], kRateFrame8k, br->buf648[c], up);
    near_up.ch[c] = br->buf648[c];
  }
  for (int32_t r = first; r < end; ++r) {
    vpb_resamp_process(&br->cfg_a, br->mem_a[VPB_DUALRATE_NEAR_MAX + r], fr.far.ch[r], kRateFrame8k,
                       br->buf648[14 + r], up);
    wide.far.ch[r] = br->buf648[14 + r];
  }
  RunLec(wide, 1, up, true);
  for (int32_t c = 0; c < near; ++c) {
    vpb_resamp_process(&br->cfg_b, br->mem_b[c], br->buf648[c], up, fr.near->ch[c], kRateFrame8k);
  }
}

// Returns true when the full-rate path ran: the whole frame as one block,
// far filter, then the time-domain canceller at 16000 Hz.
bool FullRatePath(Frame& fr) {
  const uint32_t f0 = fr.cfg->flags0;
  if ((f0 & kLec) == 0 || (f0 & kFullBand) == 0 || !fr.has_far || fr.b > 2) return false;
  auto* br = static_cast<vpb_dualrate_t*>(fr.hdr->rsmp_bank);
  if (fr.b == 1 && br != nullptr) AdaptTo160(fr, br);
  const int32_t n = fr.b * fr.l;
  fr.near->block_count = 1;
  fr.near->block_len = static_cast<int16_t>(n);
  fr.far.block_count = 1;
  fr.far.block_len = static_cast<int16_t>(n);
  ef_biquad_bank_cfg_t dc;
  std::memcpy(&dc, fr.hdr->biquad_a_cfg, sizeof(dc));
  DcFilter(fr, dc, 1);
  FarFilter(fr, 1);
  const bool run = TimeDomainCanceller(f0) && fr.hdr->lec != nullptr;
  if (run && fr.b == 2) RunLec(fr, 1, n, true);
  if (run && fr.b == 1 && br != nullptr) Lec8kThrough16k(fr, br);
  fr.near->block_count = static_cast<int16_t>(fr.b);
  fr.near->block_len = static_cast<int16_t>(fr.l);
  fr.far.block_count = static_cast<int16_t>(fr.b);
  fr.far.block_len = static_cast<int16_t>(fr.l);
  return true;
}

// The smallest headroom of a channel's blocks.
int32_t BlockHeadroom(const ef_frame_desc_t& d, int32_t c, int32_t blocks) {
  int32_t h = 16;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t hj = vx_headroom16(Block(d, c, j), d.block_len);
    if (hj < h) h = hj;
  }
  return h;
}

// One channel's split in place; `upper` is the state of the 8 .. 16 kHz half
// at 32000 Hz (the primary microphone's), null for the channels that keep
// only 0 .. 8 kHz.
void SplitChannel(const Frame& fr, const ef_frame_desc_t& d, int32_t c, void* state, void* upper) {
  const bool allpass = (fr.cfg->flags0 & kAllpass) != 0;
  int16_t* work = fr.hdr->frame_work;
  const int32_t n = fr.b * fr.l;
  if (fr.b == 2 && allpass) {
    const int32_t e = BlockHeadroom(d, c, 2) - 2;
    vx_shift16(d.ch[c], d.ch[c], n, e);
    vpb_qmf_split2(static_cast<vpb_qmf_state_t*>(state), c, &d, &d, work, e);
    vx_shift16(d.ch[c], d.ch[c], n, -e);
  } else if (fr.b == 2) {
    vpb_fir_split2(static_cast<vpb_fir_split2_state_t*>(state), c, &d, &d, work);
  } else if (fr.b == 4 && allpass) {
    auto* st = static_cast<vpb_qmf_state_t*>(state);
    const int32_t e = BlockHeadroom(d, c, 4) - 3;
    vx_shift16(d.ch[c], d.ch[c], n, e);
    vpb_qmf_split4(st, st + 1, st + 2, c, &d, &d, work, e);
    vx_shift16(d.ch[c], d.ch[c], n, -e);
  } else if (fr.b == 4) {
    vpb_fir_split4(static_cast<vpb_fir_split4_state_t*>(state),
                   static_cast<vpb_fir_split4_state_t*>(upper), c, &d, &d, work);
  } else if (fr.b == 6 && VPB_FIR_SPLIT6_WORK(fr.l) <= EF_FRAME_WORK_SAMPLES) {
    vpb_fir_split6(static_cast<vpb_fir_split6_state_t*>(state), c, &d, &d,
                   static_cast<int16_t*>(upper), work);
  }
}

// True when the 48000 Hz split kept the primary's band above 8 kHz (a
// residual of 6L samples, at least 144).
bool HasResidual(const Frame& fr) {
  return fr.b == 6 && 6 * fr.l >= 144 &&
         6 * fr.l <= static_cast<int32_t>(sizeof(fr.hdr->split6_residual) / 2);
}

void BandSplit(const Frame& fr) {
  if (fr.b == 1) return;
  const bool fir32 = fr.b == 4 && (fr.cfg->flags0 & kAllpass) == 0;
  const int32_t near = fr.near->channel_count;
  // At 48000 Hz the primary keeps the band above 8 kHz beside the bands (a
  // residual of 6L samples, at least 144).
  const bool residual = HasResidual(fr);
  for (int32_t c = 0; c < near; ++c) {
    if (fr.b == 6) {
      void* upper = residual && c == fr.p ? fr.hdr->split6_residual : nullptr;
      SplitChannel(fr, *fr.near, c, &fr.hdr->split6_near[c], upper);
      continue;
    }
    if (fr.hdr->split_near[c] == nullptr) continue;
    void* upper = fir32 && c == fr.p && near < EF_MAX_NEAR ? fr.hdr->split_near[near] : nullptr;
    SplitChannel(fr, *fr.near, c, fr.hdr->split_near[c], upper);
  }
  if (fr.b == 4) {
    // Outputs past the microphones: the output stage writes only their lower
    // blocks.
    for (int32_t k = near; k < fr.out.channel_count; ++k) {
      // Never past the caller's buffer of n samples.
      const int32_t len = fr.n < 4 * kOutBlockLen ? fr.n : 4 * kOutBlockLen;
      if (fr.out.ch[k] != nullptr) vx_fill16(fr.out.ch[k], len, 0);
    }
  }
  if (!fr.has_far) return;
  for (int32_t r = 0; r < fr.far.channel_count && r < 2; ++r) {
    void* st = fr.b == 6 ? &fr.hdr->split6_ref[r] : fr.hdr->split_ref[r];
    if (st != nullptr) SplitChannel(fr, fr.far, r, st, nullptr);
  }
}

// After the split the blocks are bands, not a frame's consecutive samples:
// the DC and far high-pass banks (one state per channel) run on the lowest
// band, the only one holding what they remove. Run over every block, the
// state left by one band would start the next band's block (and the upper
// band's the next frame's lower one).
void BandDomainFrontEnd(const Frame& fr) {
  DcFilter(fr, fr.cfg->near_biquad[0], 1);
  if (fr.has_far) FarFilter(fr, 1);
  if (TimeDomainCanceller(fr.cfg->flags0) && fr.has_far && fr.hdr->lec != nullptr) {
    RunLec(fr, fr.b, fr.l, false);
  }
}

// The echo-canceller output index k: the front-end mode field with a far
// reference and the time-domain canceller's bit, when it names an output.
int32_t CancellerOutput(const Frame& fr) {
  const int32_t k = fr.cfg->fe_mode;
  if (!fr.has_far || (fr.cfg->flags0 & kLec) == 0) return -1;
  return k >= 0 && k < fr.out.channel_count ? k : -1;
}

// The library's outputs onto the adapter's ports: output k, the canceller's,
// onto the echo-canceller port and output 1, the noise estimate's slot, onto
// the NR port, whatever k is; output 0 is the primary; an output whose port
// is taken gets the one left.
void RouteOutputs(Frame& fr, const sonvyre_out_desc_t& outs) {
  int16_t* ports[EF_MAX_OUT] = {outs.primary, outs.nr, outs.lec};  // wanted by outputs 0, 1, 2
  bool taken[EF_MAX_OUT] = {};
  const int32_t count = fr.out.channel_count < EF_MAX_OUT ? fr.out.channel_count : EF_MAX_OUT;
  const int32_t k = CancellerOutput(fr);
  if (k >= 0) {
    fr.out.ch[k] = outs.lec;
    taken[2] = true;
  }
  for (int32_t c = 0; c < count; ++c) {
    if (c == k) continue;
    int32_t port = c;
    for (int32_t i = 0; taken[port] && i < EF_MAX_OUT; ++i) port = i;
    fr.out.ch[c] = ports[port];
    taken[port] = true;
  }
}

// The time-domain canceller's output: near channel p's blocks, L samples
// each, into output k's blocks of 160, the last block first so that the copy
// may run in place.
void CancellerOutputCopy(const Frame& fr, const ef_frame_desc_t& out, int32_t k) {
  for (int32_t j = fr.b - 1; j >= 0; --j) {
    vx_move16_avg(Block(*fr.near, fr.p, j), Block(out, k, j), fr.l, kOutBlockLen);
  }
}

int32_t OutHeadroom(const ef_frame_desc_t& d, int32_t c, int32_t blocks) {
  int32_t h = 16;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t hj = vx_headroom16(Block(d, c, j), kOutBlockLen);
    if (hj < h) h = hj;
  }
  return h;
}

// Output c's sub-bands merged back to the output rate, in place, at the
// blocks' common headroom; output 0 also through the output filter bank.
// At 48000 Hz an output whose map entry is the primary takes the primary's
// band above 8 kHz: `upper`, as the split left it for the time-domain
// canceller's port (no transform delays its lower band), else through the
// long bypass.
void BandMerge(const Frame& fr, const ef_frame_desc_t& out, int32_t c, int16_t* upper) {
  if (fr.b == 1) return;
  const bool allpass = (fr.cfg->flags0 & kAllpass) != 0 && fr.b != 6;
  int16_t* work = fr.hdr->frame_work;
  int16_t* x = out.ch[c];
  const int32_t total = fr.b * kOutBlockLen;
  int16_t& saved = fr.hdr->merge_shift[c];
  if (fr.b == 6) {
    const bool primary = fr.cfg->out_map[c < 4 ? c : 3] == fr.p;
    int16_t* res = primary ? upper : nullptr;
    int32_t h = OutHeadroom(out, c, 6);
    if (res != nullptr) {
      const int32_t hr = vx_headroom16(res, total);
      if (hr < h) h = hr;
    }
    h -= 3;
    vx_shift16(x, x, total, h);
    if (res != nullptr) vx_shift16(res, res, total, h);
    vpb_fir_merge6(&fr.hdr->merge6[c], c, &out, &out, res, h, saved, work);
    vx_shift16(x, x, total, -h);
    if (res != nullptr) vx_shift16(res, res, total, -h);
    saved = static_cast<int16_t>(h);
    return;
  }
  const int32_t h = OutHeadroom(out, c, fr.b) - (fr.b == 2 ? 2 : 3);
  vx_shift16(x, x, total, h);
  if (allpass) {
    auto* st = static_cast<vpb_qmf_state_t*>(fr.hdr->split_out[c]);
    if (st != nullptr && fr.b == 2) vpb_qmf_merge2(st, c, &out, &out, work, h);
    if (st != nullptr && fr.b == 4) vpb_qmf_merge4(st, st + 1, st + 2, c, &out, &out, work, h);
  } else if (fr.hdr->merge[c] != nullptr && fr.b == 2) {
    vpb_fir_merge2(static_cast<vpb_fir_merge2_state_t*>(fr.hdr->merge[c]), c, &out, &out, h, saved,
                   work);
    saved = static_cast<int16_t>(h);
  } else if (fr.hdr->merge[c] != nullptr && fr.b == 4) {
    auto* st = static_cast<vpb_fir_merge4_state_t*>(fr.hdr->merge[c]);
    vpb_fir_merge4(st, st + 1, c, &out, &out, h, saved, work);
    saved = static_cast<int16_t>(h);
  }
  if (c == 0 && fr.b == 2) vpb_biquad_bank_run2(&out, &out, fr.hdr->out_bank_state, c, h);
  if (c == 0 && fr.b == 4) vpb_biquad_bank_run4(&out, &out, fr.hdr->out_bank_state, c, h);
  vx_shift16(x, x, total, -h);
}

// One channel's first block (8000 Hz) or first two blocks analysed and
// packed to 16-bit halves; returns the packed word count.
int32_t AnalyseChannel(const Frame& fr, const ef_frame_desc_t& d, int32_t c, int16_t (*hist)[160],
                       int32_t* wide, int32_t* packed, int16_t* exp) {
  ef_data_named_t* h = fr.hdr;
  const int32_t n = h->fft_len;
  const int16_t* in[2] = {Block(d, c, 0), fr.b > 1 ? Block(d, c, 1) : nullptr};
  for (int32_t j = 0; j < 2 && in[j] != nullptr; ++j) {
    if (d.block_len == kOutBlockLen) continue;
    vx_move16_avg(in[j], h->block160[j], d.block_len, kOutBlockLen);
    in[j] = h->block160[j];
  }
  int32_t words;
  if (fr.b == 1) {
    vpb_frame_analysis(hist[0], in[0], kOutBlockLen, wide, exp, n, 1, h->spectral_scratch);
    words = n / 2 + 1;
  } else {
    vpb_frame_analysis_pair(hist[0], hist[1], in[0], in[1], kOutBlockLen, wide, exp, n,
                            h->spectral_scratch);
    words = n + 1;
  }
  for (int32_t i = 0; i < words; ++i) packed[i] = vx_pack_q15x2(wide[2 * i], wide[2 * i + 1]);
  return words;
}

void SecondSpectrum(const Frame& fr, int32_t c, bool always);

// The frequency-domain echo canceller (bits 0 and 3, a far reference): the
// far channels analysed, the slots' powers formed, the canceller run on the
// spectrum table with the primary as its main channel; the primary's
// cancelled spectrum is kept for the canceller's port.
int32_t EchoActivity(const Frame& fr);

// The auxiliary block's level difference of the pair (the frame's stage
// after the analysis): two microphones, no exchange, bit 24, bit 3, bit 5 of
// the control configuration's second byte, bit 7 of the post-filter control
// byte and an idle echo canceller; on the first blocks of channel p and of
// its partner, its two output words kept in the header.
void MicDifference(const Frame& fr) {
  ef_data_named_t* h = fr.hdr;
  const uint32_t f0 = fr.cfg->flags0;
  if (fr.near->channel_count != 2 || fr.switched || (f0 & kMicPair) == 0 || (f0 & kLec) == 0 ||
      (h->nsctl_cfg.f[0] & (1 << 13)) == 0 || h->aux_word != EF_AUX_LAID_OUT) {
    return;
  }
  const auto* pf = reinterpret_cast<const uint8_t*>(&h->ns_front_prm);
  if ((pf[kPfControlAt] & 0x80) == 0 || EchoActivity(fr) != 0) return;
  const int16_t* blocks[2] = {Block(*fr.near, fr.p, 0), Block(*fr.near, 1 - fr.p, 0)};
  ef_mic_diff_detect(&h->aux, blocks, h->aux_words, fr.l);
}

void FrequencyDomainCanceller(const Frame& fr) {
  ef_data_named_t* h = fr.hdr;
  const uint32_t f0 = fr.cfg->flags0;
  if ((f0 & kFdaf) == 0 || (f0 & kLec) == 0 || !fr.has_far || h->fdaf == nullptr) return;
  const int32_t bins = h->bins;
  if (bins <= 0 || bins > EF_SPECTRUM_WORDS) return;
  const int32_t far = fr.far.channel_count < 2 ? fr.far.channel_count : 2;
  for (int32_t r = 0; r < far; ++r) {
    auto* wide = static_cast<int32_t*>(h->spectrum[0][2]);
    if (wide == nullptr) return;
    AnalyseChannel(fr, fr.far, r, h->far_analysis_hist[r], wide, h->far_spectrum[r],
                   &h->far_exp[r]);
    vx_cpow16_q31(h->far_spectrum[r], h->far_power[r], bins);
  }
  const int32_t slots = fr.near->channel_count < EF_MAX_NEAR ? fr.near->channel_count : EF_MAX_NEAR;
  int32_t* spec[VPB_FDAF_MAX_CHANNELS] = {};
  const int32_t* pow[VPB_FDAF_MAX_CHANNELS] = {};
  int32_t* est[VPB_FDAF_MAX_CHANNELS] = {};
  for (int32_t c = 0; c < slots; ++c) {
    spec[c] = static_cast<int32_t*>(h->spectrum[c][0]);
    if (spec[c] == nullptr) return;
    vx_cpow16_q31(spec[c], h->slot_power[c], bins);
    pow[c] = h->slot_power[c];
    est[c] = h->echo_estimate[c];
  }
  const int16_t far_exp = static_cast<int16_t>(h->far_exp[0]);
  vpb_fdaf_process(&h->fdaf_cfg, static_cast<vpb_fdaf_state_t*>(h->fdaf), h->spectral_scratch,
                   static_cast<int32_t>(sizeof(h->spectral_scratch)), h->far_spectrum[0],
                   h->far_power[0], far_exp, spec, pow, h->slot_exp, est, h->echo_estimate_exp,
                   slots, fr.p);
  for (int32_t c = 0; c < slots; ++c) SecondSpectrum(fr, c, true);
  if (CancellerOutput(fr) >= 0) {
    vx_move32(spec[fr.p], h->canceller_spectrum, bins);
    h->canceller_exp = h->slot_exp[fr.p];
  }
}

// The mean power of a channel's first block, plus its second's when the
// frame has more than one (saturating).
int32_t MeanPower(const Frame& fr, int32_t c) {
  const int32_t g = fr.l == 80 ? 409 : 204;
  const int16_t* x = Block(*fr.near, c, 0);
  int32_t e = vx_dot16_q31(x, x, fr.l, g);
  if (fr.b > 1) {
    const int16_t* y = Block(*fr.near, c, 1);
    e = vxf_sat32(static_cast<int64_t>(e) + vx_dot16_q31(y, y, fr.l, g));
  }
  return e;
}

// The gains address the input microphones; with three the descriptor holds
// them in the order first, third, second.
int32_t InputIndex(int32_t near, int32_t c) {
  if (near != 3 || c == 0) return c;
  return c == 1 ? 2 : 1;
}

// Every near channel's first two sub-bands (one at 8000 Hz) scaled by g,
// shift 4.
void ScaleLowBlocks(const Frame& fr, int32_t c, int16_t g) {
  const int32_t blocks = fr.b < 2 ? fr.b : 2;
  vx_scale16(fr.near->ch[c], fr.near->ch[c], blocks * fr.l, g, 4);
}

// The echo canceller's activity in this frame: the far end's detector of
// the canceller that runs, 0 without one.
int32_t EchoActivity(const Frame& fr) {
  const uint32_t f0 = fr.cfg->flags0;
  if (!fr.has_far || (f0 & kLec) == 0) return 0;
  if ((f0 & kFdaf) != 0) {
    const auto* st = static_cast<const vpb_fdaf_state_t*>(fr.hdr->fdaf);
    return st != nullptr ? st->far_a.flag : 0;
  }
  const auto* st = static_cast<const vpb_lec_state_t*>(fr.hdr->lec);
  return st != nullptr ? st->flag_h1 : 0;
}

void Exchange(Frame& fr, int16_t gain) {
  fr.p2 = 1 - fr.p;
  fr.q2 = fr.p;
  fr.switched = true;
  if (gain == 0) return;
  for (int32_t c = 0; c < fr.near->channel_count; ++c) ScaleLowBlocks(fr, c, gain);
  fr.switch_gain = gain;
}

uint32_t NsWord2(const vpb_ns_cfg_t& cfg) {
  return static_cast<uint32_t>(static_cast<uint16_t>(cfg.f[2])) |
         (static_cast<uint32_t>(static_cast<uint16_t>(cfg.f[3])) << 16);
}

// The third word: the output override.
uint32_t NsWord3(const vpb_ns_cfg_t& cfg) {
  return static_cast<uint32_t>(static_cast<uint16_t>(cfg.f[4])) |
         (static_cast<uint32_t>(static_cast<uint16_t>(cfg.f[5])) << 16);
}

uint32_t NsWord(const vpb_ns_cfg_t& cfg) {
  return static_cast<uint32_t>(static_cast<uint16_t>(cfg.f[0])) |
         (static_cast<uint32_t>(static_cast<uint16_t>(cfg.f[1])) << 16);
}

// The neural detector's control word: the 16-bit field at byte 20 of its
// second record (PID 0x1024). Bit 4: after a frame that exchanged the
// microphones the detector listens to the partner.
constexpr size_t kNdControlAt = 20;
constexpr uint16_t kNdFollowExchange = 1u << 4;

uint16_t NdControl(const ef_core_named_t& cfg) {
  uint16_t w = 0;
  std::memcpy(&w, cfg.tun.nd_rec2 + kNdControlAt, sizeof(w));
  return w;
}

// The neural voice detector, once a frame while it is enabled: the first
// block of the primary (of the partner after an exchange, with bit 4 of its
// control word) resampled into its block buffer, then the model on it.
void NeuralDetector(const Frame& fr) {
  const ef_nd_cfg_t& nd = fr.cfg->nd;
  if (nd.enable == 0) return;
  ef_nndet_state_t* st = &fr.hdr->nd;
  const bool other = (NdControl(*fr.cfg) & kNdFollowExchange) != 0 && fr.hdr->switched != 0;
  const int32_t mic = other ? 1 - fr.p : fr.p;
  if (mic >= fr.near->channel_count) return;
  if (ef_nndet_push(&nd, st, 0, Block(*fr.near, mic, 0), fr.l) == 0) ef_nndet_run(&nd, st, 0);
}

// Before the first spectral frame: the spatial stage's two shift fields,
// 8 and -7 when the noise-suppression state has 257 bins, else 7 and -8.
void FirstFrameShifts(const Frame& fr) {
  const auto* ns = static_cast<vpb_ns_state_t*>(fr.hdr->ns);
  if (fr.hdr->spectral_frames != 0 || ns == nullptr) return;
  ef_spatial_state_t* sp = ef_spatial_state(ns);
  if (sp == nullptr) return;
  const bool wide = ns->n_bins == 257;
  sp->shift1 = wide ? 8 : 7;
  sp->shift = wide ? -7 : -8;
}

// The pre-processing block (bit 4): the correlation detector on the near
// channels' first blocks, then the high-pass it steers on them, its cutoff
// following the detector's level of the primary.
void PreProcessing(const Frame& fr) {
  ef_data_named_t* h = fr.hdr;
  if ((fr.cfg->flags0 & kPreProc) == 0 || h->preproc == nullptr ||
      h->preproc_companion == nullptr || fr.l > MM_CORR_MAX_LEN) {
    return;
  }
  mm_mic_corr_params_t corr;
  mm_steered_hpf_params_t hpf;
  ef_preproc_settings(fr.cfg, &corr, &hpf);
  if (corr.prefilter.count < 0 || corr.prefilter.count > VPB_BIQUAD_MAX_SECTIONS) return;
  ef_frame_desc_t low = *fr.near;
  low.block_count = 1;
  auto* state = static_cast<mm_mic_corr_t*>(h->preproc);
  ef_coherence_detect_update(&corr, state, &low);
  ef_adaptive_hpf_run(&hpf, static_cast<mm_steered_hpf_t*>(h->preproc_companion), &low,
                      state->level_smooth[fr.p & 3]);
}

// The two pattern detectors on the input primary's first block (bit 25):
// the frame's pattern flag is set when either finds its pattern.
void PatternDetectors(Frame& fr) {
  ef_data_named_t* h = fr.hdr;
  if ((fr.cfg->flags0 & kPatternDet) == 0) return;
  for (int32_t k = 0; k < 2; ++k) {
    const efnn_pdet_cfg_t& cfg = h->pdet_cfg[k];
    if (h->pdet[k].rfft == nullptr || 4 * static_cast<int32_t>(cfg.rfft.h) > fr.l ||
        efnn_pdet_scratch_size(&cfg) > sizeof(h->spectral_scratch)) {
      continue;
    }
    if (efnn_pdet_process(&cfg, &h->pdet[k], Block(*fr.near, fr.p, 0), 0, h->spectral_scratch) !=
        0) {
      fr.pattern = true;
    }
  }
}

// The frame's energies, the microphone gains and the choice of the
// primary and partner microphones.
void MicStage(Frame& fr) {
  ef_data_named_t* h = fr.hdr;
  const ef_core_named_t& cfg = *fr.cfg;
  const uint32_t f0 = cfg.flags0;
  const int32_t near = fr.near->channel_count;
  const bool both_cancellers = (f0 & kFdaf) != 0 && (f0 & kLec) != 0;
  const bool pair = (f0 & kNsGroup) != 0 && (f0 & kMicPair) != 0;
  int16_t gate = 0;  // the level-gate field
  std::memcpy(&gate, cfg.tun.level_gate, sizeof(gate));
  // Frame energies: the primary's, the partner's and the third channel's.
  if ((f0 & kActDet2) != 0 || gate != 0 || ((f0 & kNsGroup) != 0 && !both_cancellers)) {
    fr.energy[0] = MeanPower(fr, fr.p);
    if ((f0 & kActDet2) != 0 || gate != 0) {
      if (h->actdet2 != nullptr) {
        vpb_actdet_update(static_cast<vpb_actdet_state_t*>(h->actdet2), fr.energy[0]);
      }
    }
    if (pair) fr.energy[1] = MeanPower(fr, 1 - fr.p);
    if (pair && near == 3) fr.energy[2] = MeanPower(fr, 2);
    // The control record's level byte: the primary over the energy floor,
    // and with the pair the partner too.
    auto* ctl = static_cast<vpb_nsctl_state_t*>(h->nsctl);
    if ((f0 & kNsGroup) != 0 && ctl != nullptr) {
      int32_t floor = 0;
      std::memcpy(&floor, &h->nsctl_cfg.f[kCtlEnergyFloor], sizeof(floor));
      bool over = fr.energy[0] > floor;
      if ((f0 & kMicPair) != 0 && near >= 2) over = over && fr.energy[1] > floor;
      ctl->stage_flag = over ? 1 : 0;
    }
  }
  // Energies of the break detector, through its own filter bank.
  if (pair && cfg.mic_break_switch != 0) {
    vpb_biquad_bank_t bank;
    std::memcpy(&bank, h->biquad_b_cfg, sizeof(bank));
    const bool filtered =
        h->biquad_b != nullptr && bank.count > 0 && bank.count <= VPB_BIQUAD_MAX_SECTIONS;
    efnn_mic_energies(&bank, fr.near, fr.p, h->filtered_energy, static_cast<int32_t*>(h->biquad_b),
                      near, filtered ? 1 : 0);
  }
  if (!both_cancellers) {
    for (int32_t c = 0; c < near; ++c) {
      const int16_t g = cfg.mic_level_gain[InputIndex(near, c)];
      if (g != 0) ScaleLowBlocks(fr, c, g);
    }
  }
  if (!pair || h->ns == nullptr || (NsWord(h->ns_cfg) & kNsMicSelect) == 0) return;
  efnn_mic_cmp_t* sel = &h->mic_select;
  for (int32_t c = 0; c < 3; ++c) sel->rings[c] = h->mic_select_ring[c];
  if (near == 3) {
    int16_t pq[2] = {static_cast<int16_t>(fr.p2), 2};
    efnn_mic_compare3(&cfg.mic_select, sel, fr.energy, near, pq);
    fr.p2 = pq[0] == 1 ? 1 : 0;
    fr.q2 = 2;
    return;
  }
  const int32_t activity = EchoActivity(fr);
  if (cfg.mic_break_switch != 0) {
    h->mic_break.events = sel;
    const int32_t r = efnn_level_state_machine(&kMicBreak, &h->mic_break, h->filtered_energy, near,
                                               static_cast<int16_t>(activity));
    if (r == 1) Exchange(fr, 0);
    if (r == 3) Exchange(fr, cfg.switch_gain);
    return;
  }
  int32_t floor = 0;
  std::memcpy(&floor, &h->nsctl_cfg.f[kCtlEnergyFloor], sizeof(floor));
  const int32_t loud = fr.energy[0] > fr.energy[1] ? fr.energy[0] : fr.energy[1];
  if (activity == 0 && loud > floor) efnn_mic_compare2(&cfg.mic_select, sel, fr.energy);
  if (sel->pair_state == 1) Exchange(fr, cfg.switch_gain);
}

// The microphone analysed into slot c: the primary and the partner into
// slots 0 and 1 with three microphones or after an exchange (the third
// slot takes the microphone left), else microphone c.
int32_t SlotMic(const Frame& fr, int32_t c) {
  if (fr.near->channel_count != 3 && !fr.switched) return c;
  if (c == 0) return fr.p2;
  if (c == 1) return fr.q2;
  return 3 - fr.p2 - fr.q2;
}

bool BothCancellers(const Frame& fr) {
  const uint32_t f0 = fr.cfg->flags0;
  return fr.has_far && (f0 & kFdaf) != 0 && (f0 & kLec) != 0;
}

// The level gate's record, when the gate is configured and laid out.
vpb_actgate_state_t* LevelGate(const Frame& fr, vpb_actgate_prm_t* prm) {
  int16_t gate = 0;  // the level-gate field
  std::memcpy(&gate, fr.cfg->tun.level_gate, sizeof(gate));
  if (gate == 0 || fr.hdr->level_track == nullptr) return nullptr;
  std::memcpy(prm, fr.cfg->tun.level_gate, sizeof(*prm));
  return static_cast<vpb_actgate_state_t*>(fr.hdr->level_track);
}

// The mute detection on the primary's and the partner's first blocks; the
// record keeps the echo canceller's activity, whether a canceller runs and
// the activity detector's state beside it.
void MuteDetection(const Frame& fr) {
  vpb_actgate_prm_t prm;
  vpb_actgate_state_t* st = LevelGate(fr, &prm);
  if (st == nullptr) return;
  const bool canceller = fr.has_far && (fr.cfg->flags0 & kLec) != 0;
  st->reserve[0] = static_cast<int16_t>(canceller ? EchoActivity(fr) : 0);
  st->reserve[1] = static_cast<int16_t>(canceller ? 0 : 1);
  const auto* act = static_cast<const vpb_actdet_state_t*>(fr.hdr->actdet2);
  st->reserve[2] = static_cast<int16_t>(act != nullptr ? act->active : 0);
  ef_mute_detect_update(&prm, st, Block(*fr.near, fr.p2, 0), Block(*fr.near, fr.q2, 0), fr.l);
}

// A slot's second spectrum: its spectrum, scaled by the echo gain when
// `always` or when that gain is not unity.
void SecondSpectrum(const Frame& fr, int32_t c, bool always) {
  ef_data_named_t* h = fr.hdr;
  const auto* packed = static_cast<const int32_t*>(h->spectrum[c][0]);
  auto* second = static_cast<int32_t*>(h->spectrum[c][1]);
  if (packed == nullptr || second == nullptr) return;
  const int16_t g = fr.cfg->echo_gain;
  if (always || g != 32767) {
    vx_scale_c16(packed, second, h->bins, g, 1);
  } else {
    vx_move32(packed, second, h->bins);
  }
}

// The analysis of every slot into the spectrum table, its first block at
// 8000 Hz, its first two blocks otherwise, packed to 16-bit halves. Blocks
// of another length than 160 are adapted to 160 first.
void Analysis(const Frame& fr) {
  ef_data_named_t* h = fr.hdr;
  const int32_t slots = fr.near->channel_count < EF_MAX_NEAR ? fr.near->channel_count : EF_MAX_NEAR;
  static_assert(VPB_SYNTHESIS_PAIR_SCRATCH_WORDS >= VPB_ANALYSIS_PAIR_SCRATCH_WORDS, "scratch");
  for (int32_t c = 0; c < slots; ++c) {
    auto* packed = static_cast<int32_t*>(h->spectrum[c][0]);
    auto* wide = static_cast<int32_t*>(h->spectrum[c][2]);
    if (packed == nullptr || wide == nullptr) continue;
    AnalyseChannel(fr, *fr.near, SlotMic(fr, c), h->analysis_hist[c], wide, packed,
                   &h->slot_exp[c]);
    if (!BothCancellers(fr)) SecondSpectrum(fr, c, false);
  }
}

void SlotPowers(const Frame& fr, int32_t c) {
  ef_data_named_t* h = fr.hdr;
  const int32_t bins = h->bins < EF_NS_SLOT_WORDS ? h->bins : EF_NS_SLOT_WORDS;
  const auto* spec = static_cast<const int32_t*>(h->spectrum[c][0]);
  const auto* second = static_cast<const int32_t*>(h->spectrum[c][1]);
  if (spec != nullptr) vx_cpow16_q31(spec, h->ns_power + c * EF_NS_SLOT_WORDS, bins);
  if (second != nullptr) vx_cpow16_q31(second, h->ns_power2 + c * EF_NS_SLOT_WORDS, bins);
}

// A slot's spectra scaled by the per-bin gains (shift s), their powers
// formed again.
void GainSlot(const Frame& fr, int32_t c, int32_t s) {
  ef_data_named_t* h = fr.hdr;
  for (int32_t k = 0; k < 2; ++k) {
    auto* x = static_cast<int32_t*>(h->spectrum[c][k]);
    if (x != nullptr) vx_gain_c16(x, x, h->bins, h->calib_gain, s);
  }
  SlotPowers(fr, c);
}

// The level calibration of the microphone slots: the two-microphone one
// (bit 9) or the gain calibrator in its noise-floor mode (bit 12).
void Calibration(const Frame& fr) {
  ef_data_named_t* h = fr.hdr;
  const ef_core_named_t& cfg = *fr.cfg;
  const int32_t near = fr.near->channel_count;
  const int32_t bins = h->bins < EF_NS_SLOT_WORDS ? h->bins : EF_NS_SLOT_WORDS;
  if ((cfg.flags0 & kMicPair) == 0) return;
  if ((cfg.calib_ctl & kCalibCalibrator) == 0) {
    if ((cfg.calib_ctl & kCalibPair) == 0 || fr.switched) return;
    auto* ns = static_cast<vpb_ns_state_t*>(h->ns);
    // The calibration scales a band power by 2^(2e - 8): with the spectra's
    // own exponents (about 13 for a talker) every band saturates and the
    // two slots always look alike. Exponents taken against 14 keep a band
    // of full-scale noise inside 32 bits.
    const int16_t exp[2] = {static_cast<int16_t>(h->slot_exp[0] - kCalibExpRef),
                            static_cast<int16_t>(h->slot_exp[1] - kCalibExpRef)};
    ef_mic_level_calibrate(&h->ns_cfg, ns, h->ns_power, exp);
    vx_fill16(h->calib_gain, bins, ef_mic_calib_state(ns)->gain);
    GainSlot(fr, 1, 2);
    if (near == 3 && fr.p != 0) {
      vx_gain_c16(h->canceller_spectrum, h->canceller_spectrum, bins, h->calib_gain, 2);
    }
    return;
  }
  auto* st = static_cast<mmb_state_t*>(h->calib);
  // The calibrator takes band powers only in its noise-floor mode.
  if (st == nullptr || st->mode != 0) return;
  // Its band levels scale by 2^(2e) as the calibration's do: the same
  // exponents taken against 14.
  const void* powers[EF_MAX_NEAR] = {};
  int16_t exp[EF_MAX_NEAR] = {};
  for (int32_t c = 0; c < near; ++c) {
    powers[c] = h->ns_power + c * EF_NS_SLOT_WORDS;
    exp[c] = static_cast<int16_t>(h->slot_exp[c] - kCalibExpRef);
  }
  if (mmb_process(st, powers, exp, 0) != 0) return;
  int16_t info[9] = {};
  int32_t len = 0;
  if (mmb_get_info(st, 1, info, sizeof(info), &len) != 0 || info[0] != near) return;
  const int32_t last = near < 3 ? near : 3;
  for (int32_t c = 1; c < last; ++c) {
    const int16_t g = info[c];
    const int32_t norm = g == 0 ? 15 : vxf_norm32(g) - 16;
    const int32_t s = norm < 2 ? norm : 2;
    h->slot_exp[c] = static_cast<int16_t>(h->slot_exp[c] + 2 - s);
    vx_fill16(h->calib_gain, bins, g);
    GainSlot(fr, c, s);
  }
}

// The slot that holds the frame's primary microphone: slot 0 with three
// microphones or after an exchange, else slot p.
int32_t PrimarySlot(const Frame& fr) {
  return fr.near->channel_count == 3 || fr.switched ? 0 : fr.p;
}

// The slot that takes the noise estimate: the other of the first two.
int32_t EstimateSlot(const Frame& fr) { return 1 - PrimarySlot(fr); }

// The noise estimate runs in the noise-suppression path with bit 14 of the
// second noise-suppression configuration word.
bool NoiseEstimated(const Frame& fr) {
  if ((fr.cfg->flags0 & kNsGroup) == 0 || fr.hdr->ns == nullptr) return false;
  return (NsWord2(fr.hdr->ns_cfg) & kNsEstimate) != 0;
}

// The noise estimate: the minima-controlled update on the primary's power
// spectrum, its square root as the noise magnitudes, and those magnitudes
// with the partner's phases in the estimate's slot (with three microphones
// the primary's phases). The update runs on the primary's slot, and the
// estimate goes to the slot the primary does not hold, whatever p is and
// whether the microphones were exchanged: slot 0 with p = 1, or slot 1
// after an exchange, would otherwise carry it over the primary.
void NoiseEstimate(const Frame& fr) {
  ef_data_named_t* h = fr.hdr;
  auto* ns = static_cast<vpb_ns_state_t*>(h->ns);
  auto* rec = reinterpret_cast<vpb_mcra_state_t*>(ns->mcra);
  const auto* ctl = static_cast<const vpb_nsctl_state_t*>(h->nsctl);
  const int32_t ps = PrimarySlot(fr), es = EstimateSlot(fr);
  int32_t n = ns->n_bins;
  if (n > h->bins) n = h->bins;
  if (n > EF_NS_SLOT_WORDS) n = EF_NS_SLOT_WORDS;
  if (n <= 1) return;
  const int16_t e = h->slot_exp[ps];
  vpb_mcra_update(&h->ns_cfg, rec, h->ns_power + ps * EF_NS_SLOT_WORDS,
                  static_cast<int16_t>(31 - 2 * e), ctl != nullptr ? ctl->ctl_mode : 0, n, 0, 0);
  // Noise power N x 2^-en; magnitudes sqrt(N x 2^-en) x 2^em, em the
  // noise shift. The square root takes x 2^i and gives x 2^(15.5 - o).
  const int32_t en = rec->e_noise_psd;
  const int32_t em = (en - 1) / 2;
  ns->ns_mag[0] = 0;
  for (int32_t k = 1; k < n; ++k) {
    ns->ns_mag[k] = vxf_sat16(vx_sqrt_q32(rec->noise_psd[k], 1 - en, 16 - em));
  }
  ns->e_ns_mag = static_cast<int16_t>(em);
  const int32_t src = fr.near->channel_count == 3 ? ps : es;
  auto* in = static_cast<int32_t*>(h->spectrum[src][0]);
  auto* out = static_cast<int32_t*>(h->spectrum[es][0]);
  if (in == nullptr || out == nullptr) return;
  int16_t e_in = h->slot_exp[src];
  vpb_mag_apply(in, &e_in, out, &h->slot_exp[es], ns);
}

// The suppressor's input in the single-channel form: the primary slot's
// magnitudes (the square roots of its powers, 15 - e fraction bits) and its
// complex spectrum as 32-bit halves (31 - e). The primary's slot, not slot 0:
// with p = 1 slot 0 holds the partner.
void SuppressorInput(const Frame& fr, int32_t n) {
  ef_data_named_t* h = fr.hdr;
  auto* ns = static_cast<vpb_ns_state_t*>(h->ns);
  const int32_t ps = PrimarySlot(fr);
  const auto* spec = static_cast<const int32_t*>(h->spectrum[ps][0]);
  const int16_t e = h->slot_exp[ps];
  vx_sqrt_vec32(h->ns_power + ps * EF_NS_SLOT_WORDS, ns->ps_in, n);
  ns->e_ps_in = static_cast<int16_t>(15 - e);
  for (int32_t k = 0; k < n; ++k) {
    ns->spec_in[2 * k] = static_cast<int32_t>(static_cast<uint32_t>(vxf_re16(spec[k])) << 16);
    ns->spec_in[2 * k + 1] = static_cast<int32_t>(static_cast<uint32_t>(vxf_im16(spec[k])) << 16);
  }
  ns->e_spec_in = static_cast<int16_t>(31 - e);
}

// The tracked floor gain of the final gains (bit 2 of the second
// noise-suppression word, with bits 23 and 24 on an active frame): the gain
// moves toward the record's target while the primary's band energy (the
// frame's E0, Q31) exceeds the record's threshold, else back to one; every
// gain takes it (Q12), limited to one with bit 5. Its settings are the
// record's bytes (threshold at 184, steps at 188 and 190, target at 192, the
// flags word at 4: this second word).
void FloorGain(const Frame& fr, int16_t* g, int32_t n, uint8_t active) {
  ef_data_named_t* h = fr.hdr;
  const uint32_t w2 = NsWord2(h->ns_cfg);
  const uint32_t both = kNsGroup | kMicPair;
  if ((fr.cfg->flags0 & both) != both || active != 1 || (w2 & kNsFloorGain) == 0) return;
  h->gain_floor.level = fr.energy[0];
  h->gain_floor.level_exp = kFloorLevelExp;
  ef_gain_floor_track(reinterpret_cast<const uint8_t*>(h->ns_cfg.f), &h->gain_floor, &h->speech);
  for (int32_t k = 0; k < n; ++k) {
    int32_t v = vxf_shr_rnd32(static_cast<int32_t>(g[k]) * h->gain_floor.floor_gain, 12);
    if ((w2 & kNsGainCap) != 0 && v > 16384) v = 16384;
    g[k] = vxf_sat16(v);
  }
}

// The suppression gains (bit 12 of the first noise-suppression word, on
// the noise estimate's magnitudes), their smoothing into the final gains,
// the tilt of inactive frames (bit 13 of the second word), and the final
// gains on the primary's stored spectrum, packed back into its slot. Without
// the gains the final gains stay at one and the slot is unchanged.
void Suppression(const Frame& fr, bool spatial) {
  ef_data_named_t* h = fr.hdr;
  auto* ns = static_cast<vpb_ns_state_t*>(h->ns);
  auto* ctl = static_cast<vpb_nsctl_state_t*>(h->nsctl);
  const int32_t ps = PrimarySlot(fr);
  auto* slot = static_cast<int32_t*>(h->spectrum[ps][0]);
  if (slot == nullptr) return;
  int32_t n = ns->n_bins;
  if (n > h->bins) n = h->bins;
  if (n > EF_NS_SLOT_WORDS) n = EF_NS_SLOT_WORDS;
  if (n <= 1) return;
  if (!spatial) SuppressorInput(fr, n);
  const uint32_t ws = NsWord(h->ns_cfg), w2 = NsWord2(h->ns_cfg);
  // The control record's activity byte: 1 on the microphone pair's frames
  // without an exchange, else 0.
  const uint8_t active = (fr.cfg->flags0 & kMicPair) != 0 && !fr.switched ? 1 : 0;
  if (ctl != nullptr) ctl->ctl_mode = active;
  if ((ws & kNsGains) != 0 && NoiseEstimated(fr)) {
    vpb_gain2_update(&h->ns_cfg, ns, 0, active);
    vpb_gain_smooth(&h->ns_cfg, ns);
    vx_move16(ns->gain2, ns->gain_out, n);
    if (active == 0 && (w2 & kNsTilt) != 0) vpb_gain_tilt(&h->ns_cfg, ns, 16384);
  }
  // The frame's final gains: the state's, times the tracked floor gain.
  int16_t g[EF_NS_SLOT_WORDS];
  vx_move16(ns->gain_out, g, n);
  FloorGain(fr, g, n, active);
  // A frame of a detected pattern keeps the primary as it is (bit 30).
  if (fr.pattern && (fr.cfg->flags0 & kPatternKeeps) != 0) return;
  const int32_t s = 31 - ns->e_spec_in - h->slot_exp[ps];  // 0: the slot's own exponent
  for (int32_t k = 0; k < n; ++k) {
    const vx_pair32_t z = vx_cscale32(ns->spec_in[2 * k], ns->spec_in[2 * k + 1], g[k], 1);
    slot[k] = vx_pack_q15x2_shift(z.first, z.second, s);
  }
  h->slot_exp[ps] = static_cast<int16_t>(31 - ns->e_spec_in);
  SlotPowers(fr, ps);
}

// The level-and-ratio estimator (bit 0 of its flags, in the
// noise-suppression path): the band energy of the primary's power spectrum
// in Q31, the estimator's step on it, and the primary's spectrum scaled by
// its gain. Its decision comes from its own ratio; asked to take it from
// outside (bit 1), it has none here and keeps its own.
void LevelEstimator(const Frame& fr) {
  ef_data_named_t* h = fr.hdr;
  vx_blk_cfg_t cfg;
  ef_lre_cfg(fr.cfg, &cfg);
  if ((cfg.flags & VX_BLK_ENABLE) == 0) return;
  const int32_t ps = PrimarySlot(fr);
  auto* slot = static_cast<int32_t*>(h->spectrum[ps][0]);
  if (slot == nullptr) return;
  const int32_t bins = h->bins < EF_NS_SLOT_WORDS ? h->bins : EF_NS_SLOT_WORDS;
  if (bins <= 2) return;
  auto* st = reinterpret_cast<vx_blk_state_t*>(h->level_ratio);
  if ((cfg.flags & VX_BLK_MODE_DECIDES) != 0) vx_blk_clear_flag(&cfg);
  // Powers carry 31 - 2e fraction bits; 2e - 29 more give a band energy
  // about the frame's mean square in Q31 (within 1 dB on a tone at 16000
  // Hz).
  const int16_t e2 = static_cast<int16_t>(2 * h->slot_exp[ps]);
  const int32_t count = bins - 2;
  const int32_t energy = vpb_band_energy_sum(h->ns_power + ps * EF_NS_SLOT_WORDS + 1, e2, count, 29,
                                             h->spectral_frames == 1 ? 1 : 0, 26214, count);
  vx_blk_process(&cfg, st, energy, 31, h->spectral_frames);
  vx_scale_c16(slot, slot, h->bins, vxf_sat16(st->gain), 15 - st->gain_q);
  SlotPowers(fr, ps);
}

// The first 32-bit word of the suppression control configuration.
uint32_t CtlWord(const vpb_nsctl_cfg_t& cfg) {
  return static_cast<uint32_t>(static_cast<uint16_t>(cfg.f[0])) |
         (static_cast<uint32_t>(static_cast<uint16_t>(cfg.f[1])) << 16);
}

// The magnitudes of the first two slots' spectra and second spectra, slot
// 1's from word 513 on; with bit 7 or 11 of the second noise-suppression
// word slot 0's second magnitudes of the lower band also as 32-bit values.
void Magnitudes(const Frame& fr, uint32_t w2) {
  ef_data_named_t* h = fr.hdr;
  auto* m = static_cast<ef_pf_mags_t*>(h->pf_mags);
  const int32_t n = h->bins < EF_NS_SLOT_WORDS ? h->bins : EF_NS_SLOT_WORDS;
  const int32_t slots = fr.near->channel_count < 2 ? fr.near->channel_count : 2;
  for (int32_t c = 0; c < slots; ++c) {
    vx_sqrt_vec32(h->ns_power + c * EF_NS_SLOT_WORDS, m->mag + c * EF_NS_SLOT_WORDS, n);
    vx_sqrt_vec32(h->ns_power2 + c * EF_NS_SLOT_WORDS, m->mag2 + c * EF_NS_SLOT_WORDS, n);
  }
  int32_t lower = h->fft_len / 2 + 1;
  if (lower > n) lower = n;
  if ((w2 & (kNsKeepMag2 | kNsMinStat)) == 0 || lower <= 1) return;
  for (int32_t k = 0; k < lower - 1; ++k) {
    m->mag2_kept[k] = static_cast<int32_t>(static_cast<uint32_t>(m->mag2[k]) << 16);
  }
}

// The post-filter features on the front block (a frame of the microphone
// pair without an exchange): the per-bin directions and the two bands'
// level differences of the slots' magnitudes; the level difference of the
// second magnitudes and its band sums; the pitch records of modes 0 and 1
// on the level difference's weights and main spectrum.
void PostFilterFeatures(const Frame& fr, uint32_t w, uint32_t w2) {
  ef_data_named_t* h = fr.hdr;
  const auto* m = static_cast<const ef_pf_mags_t*>(h->pf_mags);
  auto* fs = static_cast<efnn_feature_set_t*>(h->ns_front);
  const auto* x0 = static_cast<const int32_t*>(h->spectrum[0][0]);
  const auto* x1 = static_cast<const int32_t*>(h->spectrum[1][0]);
  if (fs == nullptr || x0 == nullptr || x1 == nullptr || fr.near->channel_count < 2) return;
  const efnn_feature_params_t& prm = h->ns_front_prm;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&prm);
  // The direction settings run past the record's end: what lies beyond it
  // is taken as 0.
  efnn_dir_params_t dir{};
  static_assert(sizeof(prm) > kDirSettingsAt, "direction settings in the record");
  const size_t avail = sizeof(prm) - kDirSettingsAt;
  std::memcpy(&dir, bytes + kDirSettingsAt, avail < sizeof(dir) ? avail : sizeof(dir));
  // The exponent pairs e + d and e - d with d = 0.
  const int16_t exps[2] = {h->slot_exp[0], h->slot_exp[1]};
  const int32_t* spectra[2] = {x0, x1};
  efnn_bin_direction(&dir, fs, spectra, m->mag, exps);
  const uint8_t pf_ctl = bytes[kPfControlAt];
  const bool state = (w & kCtlState) != 0;
  mm_level_diff_t* ld = fs->level_diff;
  if ((state && (pf_ctl & 0x18) != 0) || (w2 & (kNsKeepMag2 | kNsMinStat)) != 0) {
    // Neither of the two level words is written by a stage of this frame:
    // the smaller is 0.
    mm_level_diff_process(&prm.level_diff, ld, m->mag2, exps, 0);
    mm_level_diff_band_sums(&prm.level_diff, ld, m->mag2, exps);
  }
  if ((state && (pf_ctl & 0x08) != 0) || (w2 & kNsMinStat) != 0) {
    for (int32_t k = 0; k < 2; ++k) {
      mm_pitch_t* rec = fs->pitch[k];
      if (rec == nullptr) continue;
      mm_pitch_analyse(&prm.pitch, rec, ld->spec_b, k == 0 ? ld->out_weight : ld->spec_a,
                       ld->exp_common);
      mm_pitch_track(&prm.pitch, rec);
      mm_pitch_confidence(&prm.pitch, rec, rec->histo);
    }
  }
}

// The band table's edges (fields 2 to 21) all within the magnitude arrays.
bool BandEdgesFit(const vpb_nsctl_cfg_t& cfg) {
  for (int32_t b = 2; b <= 21; ++b) {
    if (cfg.f[b] < 0 || cfg.f[b] > EF_NS_SLOT_WORDS) return false;
  }
  return true;
}

void SpeechControl(const Frame& fr, bool pair);

// The suppression control before the noise estimate: the slots'
// magnitudes, the post-filter features, the band levels of slot 0's
// magnitudes (bit 4 of the control word) and the control record's activity
// byte (1 on a frame of the microphone pair without an exchange).
void SuppressionControl(const Frame& fr) {
  ef_data_named_t* h = fr.hdr;
  auto* ctl = static_cast<vpb_nsctl_state_t*>(h->nsctl);
  const auto* m = static_cast<const ef_pf_mags_t*>(h->pf_mags);
  if (m == nullptr) return;
  const uint32_t w = CtlWord(h->nsctl_cfg), w2 = NsWord2(h->ns_cfg);
  const bool pair = (fr.cfg->flags0 & kMicPair) != 0 && !fr.switched;
  Magnitudes(fr, w2);
  if (pair) PostFilterFeatures(fr, w, w2);
  if (ctl == nullptr) return;
  if ((w & kCtlBandSnr) != 0 && BandEdgesFit(h->nsctl_cfg)) {
    vpb_band_snr_update(&h->nsctl_cfg, ctl, m->mag, h->slot_exp[0]);
  }
  SpeechControl(fr, pair);
}

// The front block's direction settings: past the record's end what lies
// beyond it is taken as 0.
efnn_dir_params_t DirSettings(const efnn_feature_params_t& prm) {
  efnn_dir_params_t dir{};
  const auto* bytes = reinterpret_cast<const uint8_t*>(&prm);
  static_assert(sizeof(prm) > kDirSettingsAt, "direction settings in the record");
  const size_t avail = sizeof(prm) - kDirSettingsAt;
  std::memcpy(&dir, bytes + kDirSettingsAt, avail < sizeof(dir) ? avail : sizeof(dir));
  return dir;
}

// The suppression control's speech tuning: the control configuration read
// by byte.
const efnn_speech_params_t* SpeechTuning(const ef_data_named_t& h) {
  static_assert(sizeof(vpb_nsctl_cfg_t) >= sizeof(efnn_speech_params_t), "tuning in the record");
  return reinterpret_cast<const efnn_speech_params_t*>(&h.nsctl_cfg);
}

// The speech state's steps of the suppression control (control word W):
// the direction-sector shares (W & 0x2004), the smoothed band differences
// (W & 0x000A); on a frame of the pair without an exchange the spectral
// mismatch of the two slots' magnitudes (bit 14), the speech decision (bit
// 13, unless bit 17 and an active echo canceller) and the normalisation of
// the regions' features (regions 1, 2, 3 by bits 1, 3, 2 with their
// adaptive bits 5, 7, 6; the level is the second microphone's calibration
// gain); the decision scaling (W & 0x1E) and the three hold decisions on
// the scaled levels and the mismatch (bits 2, 1, 3; the last two only on
// such a frame), their thresholds and reloads at the end of the control
// configuration.
void SpeechControl(const Frame& fr, bool pair) {
  ef_data_named_t* h = fr.hdr;
  auto* ctl = static_cast<vpb_nsctl_state_t*>(h->nsctl);
  auto* fs = static_cast<efnn_feature_set_t*>(h->ns_front);
  const auto* m = static_cast<const ef_pf_mags_t*>(h->pf_mags);
  if (ctl == nullptr || fs == nullptr || m == nullptr) return;
  const efnn_speech_params_t* sp = SpeechTuning(*h);
  efnn_speech_state_t* st = &h->speech;
  const uint32_t w = CtlWord(h->nsctl_cfg);
  const efnn_dir_params_t dir = DirSettings(h->ns_front_prm);
  if ((w & 0x2004) != 0) ef_nsctl_band_presence(sp, st, &dir, fs);
  if ((w & 0x000A) != 0) ef_nsctl_level_smooth(sp, st, fs);
  const int32_t echo = EchoActivity(fr);
  if (pair) {
    ctl->ctl_mode = 1;
    if ((w & (1u << 14)) != 0) {
      ef_band_count_smooth(sp, st, m->mag, h->slot_exp[0], m->mag + EF_NS_SLOT_WORDS,
                           h->slot_exp[1], 0);
    }
    if ((w & kCtlState) != 0 && (echo == 0 || (w & (1u << 17)) == 0)) {
      ef_nsctl_state_update(sp, st, fs);
    }
    const auto* calib = ef_mic_calib_state(static_cast<vpb_ns_state_t*>(h->ns));
    static constexpr uint32_t kRegionOn[3] = {1u << 1, 1u << 3, 1u << 2};
    static constexpr uint32_t kRegionAdaptive[3] = {1u << 5, 1u << 7, 1u << 6};
    for (int32_t r = 0; r < 3; ++r) {
      if ((w & kRegionOn[r]) != 0 && (w & kRegionAdaptive[r]) != 0) {
        ef_region_gain_update(sp, st, r + 1, echo, calib->gain);
      }
    }
  } else {
    ctl->ctl_mode = 0;
    h->hold_decision[0] = 1;
    h->hold_decision[1] = 1;
    h->hold_decision[2] = 0;
  }
  if ((w & 0x1E) != 0) ef_nsctl_gain_scale(sp, st);
  const int16_t* f = h->nsctl_cfg.f;
  const int16_t values[3] = {st->level_out_a, st->level_out_b, st->mismatch};
  static constexpr uint32_t kHoldBit[3] = {1u << 2, 1u << 1, 1u << 3};
  for (int32_t i = 0; i < 3; ++i) {
    if ((w & kHoldBit[i]) == 0 || (i > 0 && !pair)) continue;
    h->hold_decision[i] = static_cast<uint8_t>(ef_hold_decide(
        values[i], f[kHoldSettingsAt + 2 * i], &h->hold_count[i], f[kHoldSettingsAt + 2 * i + 1]));
  }
}

// in x mask per element, shifted left by s + 1 (right when negative),
// saturated, rounded to the upper 16 bits; in place allowed.
void MulMask16(const int16_t* in, int16_t* out, int32_t n, const int16_t* mask, int32_t s) {
  for (int32_t i = 0; i < n; ++i) {
    out[i] = vxf_round16(vxf_shl32(static_cast<int32_t>(in[i]) * mask[i], s + 1));
  }
}

// The mask product (bit 6 of the spatial feature word): the spatial noise
// array times the level-ratio mask over the lower band, its exponent grown
// by the mask's headroom less 2.
void MaskProduct(const Frame& fr, uint32_t sw) {
  if ((sw & (1u << 6)) == 0) return;
  auto* ns = static_cast<vpb_ns_state_t*>(fr.hdr->ns);
  int32_t nl = fr.hdr->fft_len / 2 + 1;
  if (nl > ns->n_bins_half) nl = ns->n_bins_half;
  if (nl <= 0) return;
  const int32_t hr = vx_headroom16_raw(ns->mask, nl);
  MulMask16(ns->ns_src_a, ns->ns_src_a, nl, ns->mask, hr);
  ns->e_ns_src_a = static_cast<int16_t>(ns->e_ns_src_a + hr - 2);
}

// The spatial feature word and the fields of the two spatial passes that
// the frame reads (the noise-suppression record's fields 780 to 783).
constexpr int kSpatialWord = EF_SP_W;
constexpr int kFlagLevel = 780;           // the high-band level over which the second stage runs
constexpr int kFirstLevel = 781;          // and over which the control's first field is set
constexpr int kPassAfter = 782;           // frames of the stage before the second pass
constexpr int kPassExp = 783;             // the exponent the second pass leaves as the offset
constexpr uint32_t kNsSpatial = 1u << 1;  // of the first noise-suppression word
constexpr uint32_t kNdToFlag = 1u << 0;   // of the neural detector's control word
constexpr uint32_t kNdToFirst = 1u << 1;

// The neural detector's two held decisions into the second-stage flag and
// the control record's first field (bits 0 and 1 of its control word).
void DetectorDecisions(const Frame& fr, vpb_ns_state_t* ns, vpb_nsctl_state_t* ctl) {
  if (fr.cfg->nd.enable == 0) return;
  const uint16_t c = NdControl(*fr.cfg);
  if ((c & kNdToFlag) != 0) ns->stage_one = static_cast<int16_t>(fr.hdr->nd.decisions[0].held != 0);
  if ((c & kNdToFirst) != 0) {
    ctl->frame_flag = static_cast<int16_t>(fr.hdr->nd.decisions[1].held != 0);
  }
}

// The spatial stage (stage 27 with bit 24 and bit 1 of the first
// noise-suppression word) on the two slots' spectra, powers and exponents.
// Returns false when the suppressor takes the primary's copy instead.
bool SpatialStage(const Frame& fr) {
  ef_data_named_t* h = fr.hdr;
  auto* ns = static_cast<vpb_ns_state_t*>(h->ns);
  auto* ctl = static_cast<vpb_nsctl_state_t*>(h->nsctl);
  ef_spatial_state_t* sp = ns != nullptr ? ef_spatial_state(ns) : nullptr;
  if ((fr.cfg->flags0 & kMicPair) == 0 || (NsWord(h->ns_cfg) & kNsSpatial) == 0 || sp == nullptr ||
      ctl == nullptr || fr.near->channel_count < 2) {
    return false;
  }
  const int32_t* spec[2] = {static_cast<const int32_t*>(h->spectrum[0][0]),
                            static_cast<const int32_t*>(h->spectrum[1][0])};
  if (spec[0] == nullptr || spec[1] == nullptr) return false;
  int16_t* cfg = h->spatial_cfg;
  if (cfg == nullptr) return false;
  std::memcpy(cfg, h->ns_cfg.f, sizeof(h->ns_cfg.f));
  const uint32_t sw = static_cast<uint16_t>(cfg[kSpatialWord]);
  auto* work = static_cast<ef_spatial_work_t*>(h->spatial_work);
  int16_t exps[2] = {h->slot_exp[0], h->slot_exp[1]};
  const auto main = [&](int16_t preset) {
    sp->spat_pass = preset;
    ef_spatial_filter_main(cfg, ns, ctl, spec, h->ns_power, exps, work);
  };
  // Runs the main pass twice (a first and a second call) with the mode
  // field 0, or once (a second call on the kept statistics) with 1.
  const auto twice_or_once = [&](bool twice) {
    ctl->stage_d = twice ? 0 : 1;
    if (twice) main(0);
    main(1);
  };
  if (ctl->ctl_mode != 1 && (sw & 1u) != 0) {
    main(1);
    const auto* pf = reinterpret_cast<const uint8_t*>(&h->ns_front_prm);
    const auto* aux = h->aux.anchor.work;
    if ((h->nsctl_cfg.f[0] & (1 << 13)) != 0 && (pf[kPfControlAt] & 0x80) != 0 && aux != nullptr) {
      sp->enable[0] = static_cast<uint8_t>(sp->enable[0] & (aux->e_flag != 0 ? 1 : 0));
    }
    ef_spatial_filter_second(cfg, ns, ctl, spec, h->ns_power, exps, h->spectral_frames);
  } else if ((sw & (1u << 12)) == 0) {
    ef_spatial_stage_gate(reinterpret_cast<const uint8_t*>(&h->nsctl_cfg), sp->enable,
                          static_cast<int32_t>(CtlWord(h->nsctl_cfg)), &h->speech,
                          EchoActivity(fr));
    DetectorDecisions(fr, ns, ctl);
    twice_or_once(ns->stage_one == 1 || ctl->frame_flag == 1);
  } else {
    int32_t k = sp->exp_off;
    const int32_t m = exps[0] > exps[1] ? exps[0] : exps[1];
    if (k + m > 14) k = 14 - m;
    exps[0] = static_cast<int16_t>(exps[0] + k);
    exps[1] = static_cast<int16_t>(exps[1] + k);
    ns->stage_one = static_cast<int16_t>(ctl->ctl_level > cfg[kFlagLevel]);
    ctl->frame_flag = static_cast<int16_t>(ctl->ctl_level > cfg[kFirstLevel]);
    DetectorDecisions(fr, ns, ctl);
    if (ctl->stage_flag == 1) {
      twice_or_once(ns->stage_one == 1);
      ns->stage_flag = 1;
      MaskProduct(fr, sw);
      ns->e_spec_in = static_cast<int16_t>(ns->e_spec_in + k);
      ns->e_ps_in = static_cast<int16_t>(ns->e_ps_in + k);
      ns->e_ns_src_a = static_cast<int16_t>(ns->e_ns_src_a + k);
      if (sp->on_frames < 0x7FFF) ++sp->on_frames;
    }
  }
  MaskProduct(fr, sw);
  return true;
}

// The output shaping (bit 27 of the first feature word, no pattern): the
// level floor of the primary's band energy (a: before the suppression, from
// its second spectrum; b: now; c: the partner's second spectrum), the notch
// of the primary's strongest low-band peaks and the primary's second
// spectrum added at the floor's scale, limited to its magnitudes. Settings:
// fields 748 to 752 of the noise-suppression record.
void OutputShaping(const Frame& fr) {
  ef_data_named_t* h = fr.hdr;
  if (fr.pattern || (fr.cfg->flags0 & kShaping) == 0 || h->ns == nullptr) return;
  const int32_t ps = PrimarySlot(fr), other = 1 - ps;
  auto* slot = static_cast<int32_t*>(h->spectrum[ps][0]);
  const auto* second = static_cast<const int32_t*>(h->spectrum[ps][1]);
  if (slot == nullptr || second == nullptr) return;
  const int32_t bins = h->bins < EF_NS_SLOT_WORDS ? h->bins : EF_NS_SLOT_WORDS;
  if (bins <= 2) return;
  efnn_shaping_params_t prm;
  static_assert(sizeof(prm) == 5 * sizeof(int16_t), "five settings");
  std::memcpy(&prm, &h->ns_cfg.f[kShapingAt], sizeof(prm));
  const auto band = [&](const int32_t* power, int16_t e) {
    const int16_t e2 = static_cast<int16_t>(2 * e);
    return vpb_band_energy_sum(power + 1, e2, bins - 2, 29, h->spectral_frames == 1 ? 1 : 0, 26214,
                               bins - 2);
  };
  const int32_t* pw = h->ns_power + ps * EF_NS_SLOT_WORDS;
  const int32_t levels[3] = {
      band(h->ns_power2 + ps * EF_NS_SLOT_WORDS, h->slot_exp[ps]), band(pw, h->slot_exp[ps]),
      fr.near->channel_count > 1 ? band(h->ns_power2 + other * EF_NS_SLOT_WORDS, h->slot_exp[other])
                                 : 0};
  h->shaping.bins = static_cast<int16_t>(bins);
  ef_hb_level_track(&prm, &h->shaping, levels);
  ef_hb_spec_feature(&prm, pw, slot, slot, bins < 257 ? bins : 257, 0);
  ef_hb_gain_update(&prm, &h->shaping, slot, second, slot);
  SlotPowers(fr, ps);
}

// The second spatial pass (bits 12 and 13 of the spatial feature word, the
// level byte set, the stage on for more frames than the record's count): the
// main pass on the second spectra with the control's first field forced to
// 1, the first time a first and a second call, after which the exponent
// offset becomes 14 less the record's exponent (at least 0); later frames
// with the decision byte set while the stage's frames lie below twice the
// count clear the long-term averages.
void SecondSpatialPass(const Frame& fr) {
  ef_data_named_t* h = fr.hdr;
  auto* ns = static_cast<vpb_ns_state_t*>(h->ns);
  auto* ctl = static_cast<vpb_nsctl_state_t*>(h->nsctl);
  ef_spatial_state_t* sp = ns != nullptr ? ef_spatial_state(ns) : nullptr;
  if (sp == nullptr || ctl == nullptr || fr.near->channel_count < 2) return;
  int16_t* cfg = h->spatial_cfg;
  if (cfg == nullptr) return;
  std::memcpy(cfg, h->ns_cfg.f, sizeof(h->ns_cfg.f));
  const uint32_t sw = static_cast<uint16_t>(cfg[kSpatialWord]);
  if ((sw & 0x3000u) != 0x3000u || ctl->stage_flag != 1) return;
  const int32_t* spec[2] = {static_cast<const int32_t*>(h->spectrum[0][1]),
                            static_cast<const int32_t*>(h->spectrum[1][1])};
  if (spec[0] == nullptr || spec[1] == nullptr) return;
  if (sp->on_frames > cfg[kPassAfter]) {
    const int16_t first = ctl->frame_flag;
    ctl->frame_flag = 1;
    const int16_t grow = static_cast<int16_t>(sp->exp_off + sp->decision);
    const int16_t exps[2] = {static_cast<int16_t>(h->slot_exp[0] + grow),
                             static_cast<int16_t>(h->slot_exp[1] + grow)};
    auto* work = static_cast<ef_spatial_work_t*>(h->spatial_work);
    if (sp->decision == 0) {
      sp->decision = 1;
      sp->spat_pass = 0;
      while (sp->spat_pass <= 1)
        ef_spatial_filter_main(cfg, ns, ctl, spec, h->ns_power2, exps, work);
      const int32_t off = 14 - cfg[kPassExp];
      sp->exp_off = static_cast<int16_t>(off > 0 ? off : 0);
    }
    ctl->frame_flag = first;
  } else if (sp->decision != 0) {
    std::memset(sp->avg0, 0, sizeof(sp->avg0));
    std::memset(sp->avg1, 0, sizeof(sp->avg1));
  }
}

// The noise-suppression path's preamble: the spectral frame counter, the
// slots' power spectra and the microphones' level calibration.
void NsPreamble(const Frame& fr) {
  ef_data_named_t* h = fr.hdr;
  if ((fr.cfg->flags0 & kNsGroup) == 0 || h->ns == nullptr) return;
  if (h->spectral_frames < 0xFFFF) ++h->spectral_frames;
  const int32_t slots = fr.near->channel_count < EF_MAX_NEAR ? fr.near->channel_count : EF_MAX_NEAR;
  for (int32_t c = 0; c < slots; ++c) SlotPowers(fr, c);
  // The snapshot of slot 0 or slot 1 before the later stages change them,
  // the whole slot: above 8000 Hz the first 257 words are only the lower
  // half of the pair's spectrum.
  const uint32_t w3 = NsWord3(h->ns_cfg);
  const int32_t words = h->bins < EF_SNAPSHOT_WORDS ? h->bins : EF_SNAPSHOT_WORDS;
  for (int32_t c = 0; c < 2; ++c) {
    const auto* spec = static_cast<const int32_t*>(h->spectrum[c][0]);
    if ((w3 & (c == 0 ? kSnapshot0 : kSnapshot1)) == 0 || spec == nullptr) continue;
    vx_move32(spec, h->spectrum_snapshot, words);
    h->snapshot_exp = h->slot_exp[c];
  }
  Calibration(fr);
  SuppressionControl(fr);
  const bool spatial = SpatialStage(fr);
  if (NoiseEstimated(fr)) NoiseEstimate(fr);
  Suppression(fr, spatial);
  OutputShaping(fr);
  SecondSpatialPass(fr);
  LevelEstimator(fr);
}

// Output c (not the canceller's) synthesised from its slot: slot c for
// outputs 0 and 1, the output map's entry for the others (and for every
// output with a single microphone).
void Synthesis(const Frame& fr, const ef_frame_desc_t& out, int32_t c) {
  ef_data_named_t* h = fr.hdr;
  const int32_t near = fr.near->channel_count;
  int32_t slot = c < 2 && near > 1 ? c : fr.cfg->out_map[c < 4 ? c : 3];
  // In the noise-suppression path the primary output takes the primary's
  // (suppressed) slot, the NR output the estimate's.
  const bool ns_path = (fr.cfg->flags0 & kNsGroup) != 0 && h->ns != nullptr;
  if (c < 2 && near > 1 && ns_path) slot = c == 0 ? PrimarySlot(fr) : EstimateSlot(fr);
  if (slot < 0 || slot >= near || slot >= EF_MAX_NEAR) slot = 0;
  const auto* packed = static_cast<const int32_t*>(h->spectrum[slot][0]);
  if (packed == nullptr) return;
  const int32_t n = h->fft_len, e = h->slot_exp[slot];
  if (fr.b == 1) {
    vpb_frame_synthesis(h->synthesis_overlap[c][0], packed, e, Block(out, c, 0), kOutBlockLen, n, 1,
                        h->spectral_scratch);
  } else {
    vpb_frame_synthesis_pair(h->synthesis_overlap[c][0], h->synthesis_overlap[c][1], packed, e,
                             Block(out, c, 0), Block(out, c, 1), kOutBlockLen, n,
                             h->spectral_scratch);
  }
  if (fr.b <= 2) return;
  vx_fill16(Block(out, c, 2), (fr.b - 2) * kOutBlockLen, 0);
  // At 32000 Hz blocks 2 and 3 of the outputs of a microphone pass beside
  // the transform through the bypass, which delays them as analysis and
  // synthesis do, at the upper-band gain mixed with the source
  // microphone's gain (the gain its first two sub-bands were given, times
  // the frame's switch gain). Every output mixes from the frame's own
  // upper-band gain: a mixed gain kept for the next output would be taken
  // as a Q15 gain and mixed again. Only the primary microphone keeps those
  // blocks; outputs past the microphones stay silent.
  if (fr.b != 4 || c >= near || fr.l != kOutBlockLen) return;
  const int32_t src = SlotMic(fr, slot);
  int32_t mix = fr.cfg->mic_level_gain[InputIndex(near, src)];
  if (fr.switch_gain != 0) {
    mix = vxf_round16(vxf_sat32((static_cast<int64_t>(mix) * fr.switch_gain) << 5));
  }
  const bool mixed = mix != 0 && !BothCancellers(fr);
  for (int32_t j = 2; j < 4; ++j) {
    const int16_t upper = fr.upper_gain[j - 2];
    int32_t gain = upper, shift = 0;
    if (mixed) {
      gain = vxf_round16(vxf_sat32((static_cast<int64_t>(upper) * mix) << 1));
      shift = 4;
    }
    vpb_frame_bypass(h->bypass_hist[c][j - 2], Block(*fr.near, src, j), kOutBlockLen, gain, shift,
                     h->bypass_overlap[c][j - 2], Block(out, c, j), n, h->spectral_scratch);
  }
}

// The frequency-domain canceller's output spectrum synthesised into output
// k's first block (8000 Hz) or first two; its upper blocks stay silent.
void CancellerSynthesis(const Frame& fr, const ef_frame_desc_t& out, int32_t k) {
  ef_data_named_t* h = fr.hdr;
  const int32_t n = h->fft_len, e = h->canceller_exp;
  if (fr.b == 1) {
    vpb_frame_synthesis(h->synthesis_overlap[k][0], h->canceller_spectrum, e, Block(out, k, 0),
                        kOutBlockLen, n, 1, h->spectral_scratch);
  } else {
    vpb_frame_synthesis_pair(h->synthesis_overlap[k][0], h->synthesis_overlap[k][1],
                             h->canceller_spectrum, e, Block(out, k, 0), Block(out, k, 1),
                             kOutBlockLen, n, h->spectral_scratch);
  }
  if (fr.b > 2) vx_fill16(Block(out, k, 2), (fr.b - 2) * kOutBlockLen, 0);
}

// The output override of the noise-suppression path: slot 0 takes the
// snapshot (of slot 0 or slot 1, taken before the later stages) or, without
// one, slot 1's spectrum, each with its exponent.
void OutputOverride(const Frame& fr) {
  ef_data_named_t* h = fr.hdr;
  if ((fr.cfg->flags0 & kNsGroup) == 0 || h->ns == nullptr) return;
  const uint32_t w3 = NsWord3(h->ns_cfg);
  auto* slot0 = static_cast<int32_t*>(h->spectrum[0][0]);
  const auto* slot1 = static_cast<const int32_t*>(h->spectrum[1][0]);
  if ((w3 & kOverride) == 0 || slot0 == nullptr || slot1 == nullptr) return;
  if ((w3 & (kSnapshot0 | kSnapshot1)) != 0) {
    vx_move32(h->spectrum_snapshot, slot0,
              h->bins < EF_SNAPSHOT_WORDS ? h->bins : EF_SNAPSHOT_WORDS);
    h->slot_exp[0] = h->snapshot_exp;
  } else {
    vx_move32(slot1, slot0, h->bins);
    h->slot_exp[0] = h->slot_exp[1];
  }
}

// The upper blocks' gains in the noise-suppression path (unless bit 9 of
// the first noise-suppression word): twice the final gain of the bin below
// the last, so that the bands above 8 kHz follow the suppression of the
// band's top.
void UpperBandGains(Frame& fr) {
  const ef_data_named_t* h = fr.hdr;
  if ((fr.cfg->flags0 & kNsGroup) == 0 || h->ns == nullptr) return;
  if ((NsWord(h->ns_cfg) & kNsUpperFixed) != 0) return;
  const auto* ns = static_cast<const vpb_ns_state_t*>(h->ns);
  int32_t n = ns->n_bins < h->bins ? ns->n_bins : h->bins;
  if (n > VPB_NS_MAX_BINS) n = VPB_NS_MAX_BINS;
  if (n < 2) return;
  const int16_t g = vxf_sat16(2 * static_cast<int32_t>(ns->gain_out[n - 2]));
  fr.upper_gain[0] = fr.upper_gain[1] = g;
}

// At 48000 Hz, once a frame: the primary's band above 8 kHz through the
// long bypass, which delays it as analysis and synthesis delay the bands
// below, at the first upper-band gain mixed with the primary's microphone
// gain (and the frame's switch gain) as the lower sub-bands were scaled.
// The delayed band goes to the synthesised outputs; the time-domain
// canceller's port, whose lower band no transform delays, keeps the
// split's.
void UpperBand48(Frame& fr) {
  ef_data_named_t* h = fr.hdr;
  if (!HasResidual(fr)) return;
  const int32_t near = fr.near->channel_count;
  int32_t mix = fr.cfg->mic_level_gain[InputIndex(near, fr.p)];
  if (fr.switch_gain != 0) {
    mix = vxf_round16(vxf_sat32((static_cast<int64_t>(mix) * fr.switch_gain) << 5));
  }
  int32_t gain = fr.upper_gain[0], shift = 0;
  if (mix != 0 && !BothCancellers(fr)) {
    gain = vxf_round16(vxf_sat32((static_cast<int64_t>(gain) * mix) << 1));
    shift = 4;
    fr.upper_gain[0] = static_cast<int16_t>(gain);
  }
  vx_fill16(h->upper_delayed, EF_BAND_BLOCKS_MAX * kOutBlockLen, 0);
  vpb_frame_bypass_long(h->upper_bypass_hist, h->split6_residual, fr.l, gain, shift,
                        h->upper_bypass_overlap, h->upper_delayed, h->fft_len);
}

// The outputs: built in the data memory as b blocks of 160 samples, merged,
// given the output gain, and copied to the caller's buffers, never past the
// frame's n samples. The spectra reach the outputs unsuppressed so far.
void Outputs(Frame& fr) {
  ef_frame_desc_t out = fr.out;
  const int32_t count = out.channel_count < EF_MAX_OUT ? out.channel_count : EF_MAX_OUT;
  for (int32_t c = 0; c < count; ++c) out.ch[c] = fr.hdr->out_frame[c];
  const int32_t k = CancellerOutput(fr);
  const bool frequency_domain = (fr.cfg->flags0 & kFdaf) != 0;
  const int16_t g = fr.cfg->out_gain;
  OutputOverride(fr);
  UpperBand48(fr);
  const int32_t total = fr.b * kOutBlockLen;
  for (int32_t c = 0; c < count; ++c) {
    if (c == k && frequency_domain) {
      CancellerSynthesis(fr, out, k);
    } else if (c == k) {
      CancellerOutputCopy(fr, out, k);
    } else {
      Synthesis(fr, out, c);
    }
    if (c == 0) {
      vpb_actgate_prm_t prm;
      vpb_actgate_state_t* gate = LevelGate(fr, &prm);
      if (gate != nullptr) vpb_level_gate_update(&prm, gate, out.ch[0], kOutBlockLen);
    }
    BandMerge(fr, out, c,
              c == k && !frequency_domain ? fr.hdr->split6_residual : fr.hdr->upper_delayed);
    if (g != 0 && fr.cfg->out_map[c < 4 ? c : 3] == fr.p) {
      vx_scale16(out.ch[c], out.ch[c], total, g, 4);
    }
    if (fr.out.ch[c] != nullptr) vx_move16(out.ch[c], fr.out.ch[c], fr.n < total ? fr.n : total);
  }
}

}  // namespace

extern "C" int32_t ef_lib_process(void* handle, void* out_record, uint32_t entries, void* in_record,
                                  uint32_t record_size) {
  ef_lib_t* lib = static_cast<ef_lib_t*>(handle);
  if (lib == nullptr || entries > kMaxEntries || record_size < kMinRecordSize ||
      lib->f.installed != 1 || lib->f.data == nullptr || out_record == nullptr ||
      in_record == nullptr) {
    return 1;
  }
  sonvyre_in_desc_t in{};
  std::memcpy(&in, in_record, sizeof(in) < record_size ? sizeof(in) : record_size);
  sonvyre_out_desc_t outs{};
  std::memcpy(&outs, out_record, sizeof(outs));

  Frame fr{};
  fr.lib = lib;
  fr.hdr = &static_cast<ef_data_hdr_t*>(lib->f.data)->f;
  fr.cfg = &lib->f.cfg.f;
  fr.b = fr.hdr->rate_code;
  fr.l = static_cast<int32_t>(in.samples / static_cast<uint32_t>(fr.b));
  fr.p = fr.cfg->primary_mic == 1 ? 1 : 0;
  fr.n = static_cast<int32_t>(in.samples);

  // 1. Descriptors.
  const int32_t near = static_cast<int32_t>(lib->f.io.near_channels);
  ef_frame_desc_t* nd = &fr.hdr->near_desc;
  std::memset(nd, 0, sizeof(*nd));
  nd->channel_count = static_cast<int16_t>(near);
  nd->block_count = static_cast<int16_t>(fr.b);
  nd->block_len = static_cast<int16_t>(fr.l);
  for (int32_t c = 0; c < near && c < 3; ++c) nd->ch[c] = in.ptrs[c];
  if (near == 3) {
    int16_t* t = nd->ch[1];
    nd->ch[1] = nd->ch[2];
    nd->ch[2] = t;
  }
  fr.near = nd;

  const int32_t far = static_cast<int32_t>(lib->f.io.far_channels);
  int16_t* far0 = in.ptrs[SONVYRE_MAX_NEAR_PTRS];
  fr.has_far = far0 != nullptr && far >= 1 && far <= 2;
  if (fr.has_far) {
    fr.far.channel_count = static_cast<int16_t>(far);
    fr.far.block_count = static_cast<int16_t>(fr.b);
    fr.far.block_len = static_cast<int16_t>(fr.l);
    fr.far.ch[0] = far0;
    fr.far.ch[1] = far == 2 ? in.ptrs[SONVYRE_MAX_NEAR_PTRS + 1] : nullptr;
    if (far == 2 && fr.far.ch[1] == nullptr) fr.has_far = false;
  }
  const int32_t out_count = fr.cfg->out_channels < 1 ? 1 : fr.cfg->out_channels;
  fr.out.channel_count = static_cast<int16_t>(out_count);
  fr.out.block_count = static_cast<int16_t>(fr.b);
  fr.out.block_len = kOutBlockLen;
  RouteOutputs(fr, outs);
  static_assert(EF_FRAME_WORK_SAMPLES >= kLecScratch, "work area holds the canceller's scratch");

  std::memset(fr.hdr->spectrum_snapshot, 0, sizeof(fr.hdr->spectrum_snapshot));

  // 2. Input gains; 3. near delay line.
  InputGains(fr);
  if ((fr.cfg->flags0 & kLec) != 0) NearDelay(fr);
  // 4. Full-rate path; 5, 6. band split; 7. band-domain front end.
  const bool full = FullRatePath(fr);
  BandSplit(fr);
  if (!full) BandDomainFrontEnd(fr);
  // The microphone stage, the analysis, the frequency-domain canceller and
  // the noise-suppression path's preamble; then the outputs.
  fr.p2 = fr.p;
  fr.q2 = 1 - fr.p;
  fr.upper_gain[0] = fr.upper_gain[1] = 32767;
  // 8. Neural detector; 9. first-frame set-up, pre-processing block.
  NeuralDetector(fr);
  FirstFrameShifts(fr);
  PreProcessing(fr);
  MicStage(fr);
  MuteDetection(fr);
  // 16. Pattern detectors.
  PatternDetectors(fr);
  Analysis(fr);
  MicDifference(fr);
  FrequencyDomainCanceller(fr);
  NsPreamble(fr);
  UpperBandGains(fr);
  Outputs(fr);
  fr.hdr->switched = fr.switched ? 1 : 0;
  return 0;
}
