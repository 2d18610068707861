// The PRO VC frame: input gains, near delay, pre-filter, far high-pass and
// time-domain echo canceller, the sub-band split, short-time spectra, the
// suppression chain on the primary, spectral and sub-band synthesis, the
// output ramp and output gain. Which stages run follows the feature word of
// the working tuning record, the rate and the channel counts.
#include <cstring>

#include "provc_core.h"
#include "provc_data.h"
#include "vx_compat.h"
#include "vx_fixed.h"
#include "vx_frame_stages.h"

namespace {

constexpr int32_t kBand = PROVC_BAND_LEN;
constexpr uint32_t kSharedSpectrum = 2056;   // bytes of one shared spectrum buffer
constexpr uint32_t kChannelSpectra = 16448;  // the eight shared buffers
constexpr uint32_t kChannelStride = 4112;    // a channel's spectrum and power

struct Frame {
  provc_block_t* b;
  provc_state_t* s;
  provc_frame_mem_t* m;
  const uint8_t* t;
  uint32_t f0;
  int32_t r;  // bands per channel
  int32_t l;  // samples per band as given
  int32_t n;  // samples per channel
  int32_t near;
  int32_t outs;
  int32_t p;  // primary microphone
  int32_t fft;
  int32_t bins;  // packed bins of a spectrum
  bool has_far;
  ef_frame_desc_t nd;  // near channels, r bands of l samples
  ef_frame_desc_t fd;  // far channels
  int16_t* port[3];
};

bool Bit(const Frame& fr, uint32_t mask) { return (fr.f0 & mask) != 0; }
int16_t* Band(const ef_frame_desc_t& d, int32_t c, int32_t j) { return d.ch[c] + j * d.block_len; }
int32_t Rd16(const Frame& fr, uint32_t pos) { return provc_rd16(fr.t, pos); }

int32_t* Shared(const Frame& fr, uint32_t k) {
  return reinterpret_cast<int32_t*>(static_cast<uint8_t*>(fr.s->spectra) + kSharedSpectrum * k);
}
int32_t* ChannelSpectrum(const Frame& fr, int32_t c) {
  return reinterpret_cast<int32_t*>(static_cast<uint8_t*>(fr.s->spectra) + kChannelSpectra +
                                    kChannelStride * static_cast<uint32_t>(c));
}
int32_t* FarSpectrum(const Frame& fr, int32_t r) {
  return reinterpret_cast<int32_t*>(static_cast<uint8_t*>(fr.s->far_spectra) +
                                    kSharedSpectrum * static_cast<uint32_t>(r));
}
// Shared buffers: the echo-cancelled primary spectrum, the primary power,
// the far powers.
int32_t* EchoSpectrum(const Frame& fr) { return Shared(fr, 0); }
int32_t* PrimaryPower(const Frame& fr) { return Shared(fr, 1); }
int32_t* FarPower(const Frame& fr, int32_t r) { return Shared(fr, 3 + static_cast<uint32_t>(r)); }
// The frequency-domain canceller's echo estimates, one per near channel.
int32_t* EchoEstimate(const Frame& fr, int32_t c) {
  constexpr uint32_t kSlots[4] = {2, 5, 6, 7};
  return Shared(fr, kSlots[c & 3]);
}
int32_t* ChannelPower(const Frame& fr, int32_t c) {
  return ChannelSpectrum(fr, c) + kSharedSpectrum / 4;
}

bool Canceller(const Frame& fr) {
  return Bit(fr, PROVC_F_LEC) && !Bit(fr, PROVC_F_FD_LEC) && fr.has_far && fr.s->lec != nullptr &&
         fr.s->lec_fd == 0;
}

// The output that carries the primary after echo cancellation only, or -1.
int32_t EchoOutput(const Frame& fr) {
  const int32_t k = static_cast<int32_t>(fr.b->f.io.out_mode);
  if (!fr.has_far || !Bit(fr, PROVC_F_LEC)) return -1;
  return k >= 0 && k < fr.outs ? k : -1;
}

int32_t OutMap(const Frame& fr, int32_t k) { return Rd16(fr, PROVC_T_MAP + 2u * k); }

// The upper bands of the primary take the held gains (bits 23 and 28, and
// bit 9 of the configuration word clear).
bool UpperGainOn(const Frame& fr) {
  const uint32_t config = static_cast<uint32_t>(provc_rd32(fr.t, PROVC_V(PROVC_T_ACTIVITY, 176)));
  return Bit(fr, PROVC_F_MM) && Bit(fr, PROVC_F_MM_CORE) && (config & (1u << 9)) == 0;
}

bool MicBreakOn(const Frame& fr) {
  return Rd16(fr, PROVC_T_MIC_BREAK) != 0 && fr.s->mic_break != nullptr;
}

// The reference microphone: the second of the near-channel order, or the
// first other channel when that is the primary.
int32_t ReferenceChannel(const Frame& fr) {
  const int32_t r = Rd16(fr, PROVC_T_ORDER + 2);
  if (r >= 0 && r < fr.near && r != fr.p) return r;
  return fr.p == 0 ? 1 : 0;
}

// The energy of the primary's lowest band (and the next one above 8 kHz),
// the frame-level tracker on it, then the activity detector.
void PrimaryLevel(const Frame& fr) {
  provc_state_t* s = fr.s;
  const bool fd = Bit(fr, PROVC_F_FD_LEC) && Bit(fr, PROVC_F_LEC);
  const bool track = Bit(fr, PROVC_F_FRAME_LEVEL) || MicBreakOn(fr);
  if (!track && !(Bit(fr, PROVC_F_MM) && !fd)) return;
  const int16_t* b0 = Band(fr.nd, fr.p, 0);
  int64_t e = vx_energy_scaled(b0, b0, fr.l, 204);
  if (fr.r > 1) {
    const int16_t* b1 = Band(fr.nd, fr.p, 1);
    e += vx_energy_scaled(b1, b1, fr.l, 204);
  }
  s->primary_level = vxf_sat32(e);
  if (track && s->level2 != nullptr) {
    vx_level_track(static_cast<vpb_actdet_state_t*>(s->level2), s->primary_level);
  }
  if (Bit(fr, PROVC_F_MM_CORE)) {
    int32_t out = 0;
    provc_frame_activity(fr.t, s, &fr.nd, fr.p, 0, &out, 0);
  }
}

// The watched (primary) microphone's lowest band against the reference
// microphone's.
void MicBreakDetect(const Frame& fr) {
  if (!MicBreakOn(fr) || fr.near < 2) return;
  const auto* prm = reinterpret_cast<const mm_mic_break_params_t*>(fr.t + PROVC_T_MIC_BREAK);
  mm_mic_break_detect(prm, static_cast<mm_mic_break_t*>(fr.s->mic_break), Band(fr.nd, fr.p, 0),
                      Band(fr.nd, ReferenceChannel(fr), 0), fr.l);
}

// The broken-microphone gate on the primary output's bands.
void MicBreakApply(const Frame& fr) {
  if (!MicBreakOn(fr)) return;
  const auto* prm = reinterpret_cast<const vpb_actgate_prm_t*>(fr.t + PROVC_T_MIC_BREAK);
  for (int32_t k = 0; k < fr.outs; ++k) {
    if (OutMap(fr, k) != fr.p) continue;
    vx_mic_break_apply(prm, static_cast<vpb_actgate_state_t*>(fr.s->mic_break), fr.m->out_bands[k],
                       fr.r * kBand);
    break;
  }
}

void InputGains(const Frame& fr) {
  vx::ScaleChannels(fr.nd, fr.near, fr.t + PROVC_T_IN_GAINS, fr.n, 2);
}

// The near channels lag the far ones by the reference offset's magnitude.
void NearDelay(const Frame& fr) {
  const int32_t d = fr.s->ref_delay;
  if (d <= 0) return;
  const int32_t line = fr.r * (d + 161);
  if (fr.n + fr.r * d > line) return;  // a frame longer than the line was sized for
  for (int32_t c = 0; c < fr.near; ++c) {
    auto* h = static_cast<int16_t*>(fr.s->near_delay[c]);
    if (h == nullptr) continue;
    vx::DelayThrough(h, fr.nd.ch[c], fr.n, fr.r * d);
  }
}

// The near pre-filter on every near channel, the frame seen as `blocks`
// blocks of the descriptor's length, at the channel's headroom less one.
void PreFilter(const Frame& fr, const ef_frame_desc_t& d, int32_t blocks) {
  if (!Bit(fr, PROVC_F_PREFILTER) || fr.s->prefilter_mem == nullptr) return;
  vpb_biquad_bank_t bank;
  static_assert(sizeof(bank) <= sizeof(fr.s->prefilter), "the pre-filter record holds a bank");
  if (!vx::LoadBank(fr.s->prefilter, &bank)) return;
  const int32_t stride = ((12 * bank.count + 7) & ~7) / 4;
  auto* st = static_cast<int32_t*>(fr.s->prefilter_mem);
  for (int32_t c = 0; c < fr.near && c < 4; ++c) {
    vx::FilterBandsAtHeadroom(bank, d, c, blocks, st + stride * c, fr.s->band_filter[c]);
  }
}

// The far high-pass on every far channel, each band with its own states.
void FarHighPass(const Frame& fr, const ef_frame_desc_t& d, int32_t blocks) {
  if (Rd16(fr, PROVC_T_FAR_HPF) == 0 || fr.s->far_hpf == nullptr || !fr.has_far) return;
  const auto* bank = static_cast<const vpb_biquad_bank_t*>(fr.s->far_hpf);
  auto* st = static_cast<int32_t*>(fr.s->far_hpf_mem);
  for (int32_t r = 0; r < d.channel_count && r < 2; ++r) {
    vx::FilterBands(*bank, d, r, blocks, st + VPB_BIQUAD_STATE_WORDS * r, fr.s->band_filter[4 + r],
                    0);
  }
}

void RunCanceller(const Frame& fr, const ef_frame_desc_t& nd, const ef_frame_desc_t& fd,
                  int32_t streams, int32_t len, bool dual) {
  vpb_lec_frame_t mic, ref;
  vx::CancellerFrames(nd, fr.near, fd, streams, len, &mic, &ref);
  vpb_lec_process(&fr.s->lec_cfg, static_cast<vpb_lec_state_t*>(fr.s->lec), &mic, &ref, fr.p,
                  dual ? 1 : 0, fr.m->work);
}

// At 8000 Hz: the near and far frames converted to 16000 Hz, the canceller
// on 320-sample blocks, the near channels converted back; then the far
// channel that the spectral stages read is taken through the shared
// converter back to 8000 Hz, so that it keeps the near channels' delay.
// Frames of another length than 160 samples take the sub-band path.
bool DualRateCanceller(Frame& fr) {
  vpb_dualrate_t* q = fr.s->rate_bridge;
  if (q == nullptr || fr.n != kBand) return false;
  ef_frame_desc_t nd = fr.nd, fd = fr.fd;
  PreFilter(fr, nd, 1);
  FarHighPass(fr, fd, 1);
  if (!Canceller(fr)) return true;
  const int32_t ref_first = fr.s->far_mode != 0 ? 1 : 0;
  ef_frame_desc_t nw = nd, fw = fd;
  nw.block_len = 2 * kBand;
  fw.block_len = 2 * kBand;
  for (int32_t c = 0; c < fr.near; ++c) {
    nw.ch[c] = q->buf648[c];
    vx_rate_convert(&q->cfg_a, q->mem_a[c], nd.ch[c], kBand, nw.ch[c], 2 * kBand);
  }
  // The canceller reads the far channels from the first one it was laid out
  // for; only those have converters.
  int32_t first = -1;
  for (int32_t r = 0; r < fd.channel_count; ++r) {
    void* mem =
        r >= ref_first && r < VPB_DUALRATE_REF_MAX ? q->mem_a[VPB_DUALRATE_NEAR_MAX + r] : nullptr;
    fw.ch[r] = nullptr;
    if (mem == nullptr) continue;
    fw.ch[r] = q->buf648[14 + r];
    vx_rate_convert(&q->cfg_a, mem, fd.ch[r], kBand, fw.ch[r], 2 * kBand);
    if (first < 0) first = r;
  }
  RunCanceller(fr, nw, fw, 1, 2 * kBand, true);
  for (int32_t c = 0; c < fr.near; ++c) {
    vx_rate_convert(&q->cfg_b, q->mem_b[c], nw.ch[c], 2 * kBand, fr.nd.ch[c], kBand);
  }
  if (first >= 0) {
    vx_rate_convert(&q->cfg_b, q->mem_b[VPB_DUALRATE_NEAR_MAX], fw.ch[first], 2 * kBand,
                    q->buf328_last[0], kBand);
    fr.fd.ch[first] = q->buf328_last[0];
  }
  return true;
}

// Full-band echo path (bits 3 and 6, two bands at most): the frame as one
// band; at 8000 Hz through the dual-rate converters.
bool FullBandPath(Frame& fr) {
  if (!Bit(fr, PROVC_F_LEC) || !Bit(fr, PROVC_F_FULLBAND_LEC) || fr.r > 2) return false;
  if (fr.r == 1) return DualRateCanceller(fr);
  const ef_frame_desc_t nd = vx::OneBand(fr.nd, fr.n), fd = vx::OneBand(fr.fd, fr.n);
  PreFilter(fr, nd, 1);
  FarHighPass(fr, fd, 1);
  if (Canceller(fr)) RunCanceller(fr, nd, fd, 1, fr.n, true);
  return true;
}

// The split records in their build order: near channels, then at 32 kHz
// with the FIR split the primary's upper-half record, then the far channels.
void* SplitRecord(const Frame& fr, int32_t index) {
  return index >= 0 && index < 16 ? fr.s->split[index] : nullptr;
}

void SplitChannel(const Frame& fr, const ef_frame_desc_t& d, int32_t c, void* st, void* upper) {
  if (st == nullptr) return;
  // At 48 kHz the band above 8 kHz goes to `upper` (the primary's), or is
  // dropped.
  vx::SplitBands(fr.r, Bit(fr, PROVC_F_ALT_SPLIT), d, c, fr.n, st, upper,
                 static_cast<int16_t*>(upper), fr.m->work);
}

void BandSplit(Frame& fr) {
  if (fr.r == 1) return;
  if (fr.r == 6) {
    // The primary keeps its band above 8 kHz for the merge.
    for (int32_t c = 0; c < fr.near; ++c) {
      SplitChannel(fr, fr.nd, c, &fr.m->split6[c], c == fr.p ? fr.m->upper6 : nullptr);
    }
    for (int32_t r = 0; r < fr.fd.channel_count; ++r) {
      SplitChannel(fr, fr.fd, r, &fr.m->split6[4 + r], nullptr);
    }
    return;
  }
  const bool fir4 = fr.r == 4 && !Bit(fr, PROVC_F_ALT_SPLIT);
  for (int32_t c = 0; c < fr.near; ++c) {
    void* upper = fir4 && c == fr.p ? SplitRecord(fr, fr.near) : nullptr;
    SplitChannel(fr, fr.nd, c, SplitRecord(fr, c), upper);
  }
  if (!fr.has_far) return;
  const int32_t first = fr.near + (fir4 ? 1 : 0);
  for (int32_t r = 0; r < fr.fd.channel_count; ++r) {
    SplitChannel(fr, fr.fd, r, SplitRecord(fr, first + r), nullptr);
  }
}

// Inter-microphone statistics from the band-0 signals, then the steered
// high-pass on the near channels, its cutoff following the primary's
// uncorrelated level.
void MicCorrelation(const Frame& fr) {
  if (!Bit(fr, PROVC_F_MIC_CORR) || fr.s->mic_corr == nullptr || fr.s->steered_hpf == nullptr ||
      fr.l > kBand + 4) {
    return;
  }
  ef_frame_desc_t band0 = fr.nd;
  band0.block_count = 1;
  auto* corr = static_cast<mm_mic_corr_t*>(fr.s->mic_corr);
  mm_mic_corr_process(reinterpret_cast<const mm_mic_corr_params_t*>(fr.t + PROVC_T_MIC_CORR), corr,
                      &band0);
  mm_steered_hpf_process(reinterpret_cast<const mm_steered_hpf_params_t*>(fr.t + PROVC_T_SHPF),
                         static_cast<mm_steered_hpf_t*>(fr.s->steered_hpf), &band0,
                         corr->level_smooth[fr.p & 3]);
}

// At 48 kHz the primary's band above 8 kHz, kept beside the sub-bands, takes
// the suppression's top-bin gain (or the held upper-band gain), moving from
// the last frame's gain to this frame's across the frame.
void UpperBandGain48(const Frame& fr) {
  if (fr.r != 6) return;
  int16_t* g = fr.m->upper_gain;
  if (UpperGainOn(fr)) {
    int32_t pair[2] = {0, 0};
    provc_upper_band_gain(fr.t, fr.s, pair, 2);
    if (pair[0] > 0) g[0] = static_cast<int16_t>(pair[0]);
  }
  if (g[0] == 0) return;
  if (g[1] == 0) g[1] = 32767;
  const int32_t total = fr.r * kBand;
  int16_t* x = fr.m->upper6;
  for (int32_t i = 0; i < total; ++i) {
    const int32_t gi =
        g[1] + static_cast<int32_t>((static_cast<int64_t>(g[0] - g[1]) * (i + 1)) / total);
    x[i] = vxf_sat16((static_cast<int64_t>(x[i]) * gi + 16384) >> 15);
  }
  g[1] = g[0];
}

// The output merge records follow the split records.
void* MergeRecord(const Frame& fr, int32_t k) {
  const bool fir4 = fr.r == 4 && !Bit(fr, PROVC_F_ALT_SPLIT);
  const bool wide_far = fr.r == 2 && Bit(fr, PROVC_F_FULLBAND_LEC);
  const int32_t first = fr.near + fr.s->far_used_channels + (fir4 ? 1 : 0) + (wide_far ? 1 : 0);
  return SplitRecord(fr, first + k);
}

// One channel's lowest band (one band at 8000 Hz, else the two lowest) into
// packed 16-bit bins.
void Analyse(const Frame& fr, const ef_frame_desc_t& d, int32_t c, int16_t (*hist)[kBand],
             int32_t* packed, int16_t* exp) {
  provc_frame_mem_t* m = fr.m;
  vx::AnalyseLowBands<kBand>(d, c, fr.r, hist, packed, exp, fr.fft, fr.bins, m->block160, m->wide,
                             m->scratch);
}

void Spectra(const Frame& fr) {
  // A scale of 0 is not configured: it leaves the spectra as they are.
  const int32_t g = Rd16(fr, PROVC_V(PROVC_T_ANALYSIS, 53));
  for (int32_t c = 0; c < fr.near; ++c) {
    int32_t* spec = ChannelSpectrum(fr, c);
    Analyse(fr, fr.nd, c, fr.m->hist[c], spec, &fr.m->exp[c]);
    if (g != 32767 && g != 0) vx_cscale16(spec, spec, fr.bins, g, 1);
  }
}

// The echo-cancelled primary spectrum and the far spectra with their powers.
void EchoPathSpectra(const Frame& fr) {
  if (!Bit(fr, PROVC_F_LEC) || !fr.has_far) return;
  if (!Bit(fr, PROVC_F_FD_LEC)) {
    // The canceller ran in place: the primary's spectrum is its output.
    vx_move32(ChannelSpectrum(fr, fr.p), EchoSpectrum(fr), fr.bins);
    fr.m->echo_exp = fr.m->exp[fr.p];
  }
  if ((!Bit(fr, PROVC_F_FD_LEC) && !Bit(fr, PROVC_F_SUPPRESS)) || fr.s->far_spectra == nullptr) {
    return;
  }
  for (int32_t r = 0; r < fr.fd.channel_count; ++r) {
    int32_t* spec = FarSpectrum(fr, r);
    Analyse(fr, fr.fd, r, fr.m->hist[PROVC_HIST_FAR + r], spec, &fr.m->far_exp[r]);
    vx_power_spectrum(spec, FarPower(fr, r), fr.bins);
  }
}

// The frequency-domain canceller (bits 0 and 3, a far reference) on the near
// spectra and their powers against the first far channel; the cancelled
// primary spectrum is kept for the echo-cancelled output.
void FrequencyDomainCanceller(const Frame& fr) {
  provc_state_t* s = fr.s;
  if (!Bit(fr, PROVC_F_FD_LEC) || !Bit(fr, PROVC_F_LEC) || !fr.has_far || s->lec == nullptr ||
      s->lec_fd == 0 || s->far_spectra == nullptr) {
    return;
  }
  int32_t* spec[VPB_FDAF_MAX_CHANNELS] = {};
  const int32_t* pow[VPB_FDAF_MAX_CHANNELS] = {};
  int32_t* est[VPB_FDAF_MAX_CHANNELS] = {};
  const int32_t slots = fr.near < VPB_FDAF_MAX_CHANNELS ? fr.near : VPB_FDAF_MAX_CHANNELS;
  for (int32_t c = 0; c < slots; ++c) {
    spec[c] = ChannelSpectrum(fr, c);
    vx_power_spectrum(spec[c], ChannelPower(fr, c), fr.bins);
    pow[c] = ChannelPower(fr, c);
    est[c] = EchoEstimate(fr, c);
  }
  vx_echo_cancel_fd(&s->fdaf_cfg, static_cast<vpb_fdaf_state_t*>(s->lec), fr.m->scratch,
                    static_cast<int32_t>(sizeof(fr.m->scratch)), FarSpectrum(fr, 0),
                    FarPower(fr, 0), fr.m->far_exp[0], spec, pow, fr.m->exp, est, fr.m->est_exp,
                    slots, fr.p);
  if (EchoOutput(fr) >= 0) {
    vx_move32(spec[fr.p], EchoSpectrum(fr), fr.bins);
    fr.m->echo_exp = fr.m->exp[fr.p];
  }
}

// The primary's echo spectrum takes the primary's band gain.
void EchoBandGain(const Frame& fr) {
  if (Bit(fr, PROVC_F_FD_LEC) && Bit(fr, PROVC_F_LEC)) return;
  if (Rd16(fr, PROVC_T_BAND_GAINS) == 0 && Rd16(fr, PROVC_T_BAND_GAINS + 2) == 0) return;
  int32_t* echo = EchoSpectrum(fr);
  vx_cscale16(echo, echo, fr.bins, fr.s->band_gain_mant[fr.p], 0);
  fr.m->echo_exp = static_cast<int16_t>(fr.m->echo_exp + fr.s->band_gain_shift[fr.p]);
}

// The multi-microphone stage: the frame counter, the near powers, the
// activity detector and the core on the near spectra.
void MultiMic(const Frame& fr) {
  provc_state_t* s = fr.s;
  if (!Bit(fr, PROVC_F_MM)) return;
  if (s->mm_frames < 32767) ++s->mm_frames;
  const int32_t near = fr.near < 4 ? fr.near : 4;
  for (int32_t c = 0; c < near; ++c) {
    vx_power_spectrum(ChannelSpectrum(fr, c), ChannelPower(fr, c), fr.bins);
  }
  s->mm_active = 1;
  if (!Bit(fr, PROVC_F_MM_CORE)) return;
  int32_t energy = 0;
  provc_frame_activity(fr.t, s, &fr.nd, fr.p, 0, &energy, 0);
  provc_core_handover_t h{};
  for (int32_t c = 0; c < near; ++c) {
    h.bands[c] = Band(fr.nd, c, 0);
    h.spectra[c] = ChannelSpectrum(fr, c);
    h.power[c] = ChannelPower(fr, c);
    h.mag[c] = reinterpret_cast<int16_t*>(fr.m->wide) + PROVC_SPEC_WORDS * c;
  }
  h.band_len = fr.l;
  h.exp = fr.m->exp;
  h.primary = fr.p;
  h.reference = ReferenceChannel(fr);
  h.near = near;
  h.bins = fr.bins;
  h.fft = fr.fft;
  provc_core_call(fr.t, s, &h);
}

// The exponent of the primary power spectrum as the suppression blocks read
// it (the value is the power times 2^e, the scale that puts a full-scale bin
// near 2^30 in their band means): the packed bins keep the upper 16 bits of
// the analysis output (16 bits down) and the power is twice their squares
// (one bit up, against the blocks' half squares), 40 below twice the
// analysis exponent. Twice the block exponent alone sits 2^10 too high: the
// noise floor and the comfort noise on it came out 14 dB over the input.
int32_t PowerExponent(int32_t e) { return 2 * (e + 16) - 40 - 2; }

// The band noise floor's mean-power shift for a transform size: its bin
// amplitudes squared read at this exponent land on the band-gain block's
// scale of the same powers.
int32_t FloorExponent(int32_t fft) {
  return fft == 128 ? 18 : (fft == 256 ? 16 : (fft == 64 ? 20 : 13));
}

int32_t CeilLog2(int32_t v) {
  int32_t k = 0;
  while ((1 << k) < v) ++k;
  return k;
}

// Activity, band noise floor, band statistics and gain ceiling on the
// primary power spectrum; the gains then shape the primary spectrum.
void Suppression(const Frame& fr) {
  provc_state_t* s = fr.s;
  if (!Bit(fr, PROVC_F_LEC) || !Bit(fr, PROVC_F_SUPPRESS) || !fr.has_far || s->sup[1] == nullptr) {
    return;
  }
  const auto* layout = static_cast<const vpb_band_layout_t*>(s->sup[0]);
  auto* stats = static_cast<vpb_band_stats_state_t*>(s->sup[1]);
  auto* gate = static_cast<vpb_band_floor_state_t*>(s->sup[3]);
  const int32_t* pow = PrimaryPower(fr);
  const int32_t e = PowerExponent(fr.m->exp[fr.p]);
  const int32_t bands = fr.r > 1 ? 2 : 1;
  if (s->level1 != nullptr) {
    vx_sup_level(static_cast<vpb_actdet_state_t*>(s->level1), pow, e, s->bins[0], fr.fft);
  }
  const auto* gate_params = reinterpret_cast<const int16_t*>(fr.t + PROVC_V(PROVC_T_SUP, 20));
  const bool gated = Bit(fr, PROVC_F_GATE) && gate != nullptr;
  if (gated) vx_sup_gate(gate_params, gate, layout, pow, e, 0, 0, fr.fft);
  // The statistics record: the noise the gains work against, and the far
  // powers summed on the largest far exponent (one more per doubling of the
  // far count). The noise is the gate's tracked floor (bin amplitudes
  // squared, on the scale of the power's band means, 9 dB over); the
  // primary power itself would be its own noise and every gain would fall
  // to its floor. Without the gate there is no noise estimate and the
  // gains stay at unity.
  if (!gated) return;
  const int32_t words = fr.bins < VPB_BAND_MAX ? fr.bins : VPB_BAND_MAX;
  for (int32_t i = 0; i < words; ++i) {
    const int32_t a = gate->bin_amp[i];
    stats->pow_a[i] = a * a;
  }
  stats->e_pow_a = static_cast<int16_t>(FloorExponent(fr.fft) + 3);
  int32_t ef = -32768;
  for (int32_t r = 0; r < fr.fd.channel_count; ++r) {
    if (2 * fr.m->far_exp[r] > ef) ef = 2 * fr.m->far_exp[r];
  }
  ef += CeilLog2(fr.fd.channel_count);
  std::memset(stats->pow_b, 0, sizeof(stats->pow_b));
  if (s->far_spectra != nullptr) {
    for (int32_t r = 0; r < fr.fd.channel_count; ++r) {
      const int32_t sh = ef - 2 * fr.m->far_exp[r];
      const int32_t* fp = FarPower(fr, r);
      for (int32_t i = 0; i < words; ++i) {
        const int32_t v = sh >= 31 ? 0 : fp[i] >> sh;
        stats->pow_b[i] = vxf_sat32(static_cast<int64_t>(stats->pow_b[i]) + v);
      }
    }
  }
  stats->e_pow_b = static_cast<int16_t>(ef);
  std::memset(stats->target, 0, sizeof(stats->target));
  int16_t* gains = fr.m->gains;
  const auto* cfg = reinterpret_cast<const vpb_band_cfg_t*>(fr.t + PROVC_V(PROVC_T_BAND, 10));
  vx_sup_estimate(cfg, stats, layout, gains, pow, e, 1, 0, 0, fr.fft);
  // The estimate's gains are Q15 (32767 passes a bin); their floor is the
  // band block's own lowest gain per band. The first suppression values
  // are the band layout's warp corner and scale and the first weight base,
  // not gain limits: read as lowest gains and a start-up length they held
  // every bin at -16 dB or more for the first 8192 frames.
  if (s->sup[2] != nullptr) {
    vx_sup_limit(32767, static_cast<int16_t*>(s->sup[2]), gains, 0, 0, bands, fr.fft);
  }
  // The bands above the spectra take the gain of the top bin.
  fr.m->upper_gain[0] = gains[fr.bins - 1] > 0 ? gains[fr.bins - 1] : 1;
  int32_t* spec = ChannelSpectrum(fr, fr.p);
  vx_spec_gain_vec(spec, spec, fr.bins, gains, 0);
  if (gated) {
    vx_sup_post(gate_params, gate, spec, fr.m->exp[fr.p], gains, 1, 0, 0, fr.bins, fr.fft);
  }
}

// Level control of the processed primary: the energy of its power spectrum
// steps the level control, whose gain then scales the spectrum.
void LevelControl(const Frame& fr) {
  provc_state_t* s = fr.s;
  if ((s->level_cfg.flags & VX_BLK_ENABLE) == 0) return;
  const int32_t e =
      vx_ratio_smooth(PrimaryPower(fr), 31, fr.bins, static_cast<int16_t>(2 * fr.m->exp[fr.p] + 1),
                      1, 26214, fr.bins);
  if (s->level_frames < 0x7FFFFFFFu) ++s->level_frames;
  vx_level_control(&s->level_cfg, &s->level, e, 31, static_cast<int32_t>(s->level_frames));
  // The energy gain as an amplitude gain in Q14 (below 2).
  int32_t g = vx_sqrt_q32(s->level.gain, 31 - s->level.e8, 31 - 14);
  if (g <= 0) return;
  if (g > 32767) g = 32767;
  int32_t* spec = ChannelSpectrum(fr, fr.p);
  vx_cscale16(spec, spec, fr.bins, g, 1);
}

void Synthesise(const Frame& fr, const int32_t* spec, int32_t e, int32_t k, int16_t* out) {
  provc_frame_mem_t* m = fr.m;
  vx::SynthesiseLowBands(fr.r, spec, e, m->overlap[k][0], m->overlap[k][1], out, kBand, fr.fft,
                         m->scratch);
}

// Output k's bands in the frame memory: the echo-cancelled primary bands, or
// the synthesis of its mapped channel's spectrum; at 32 kHz the upper bands
// pass beside the transform, delayed as it delays the lower ones.
void BuildOutput(const Frame& fr, int32_t k, int32_t echo_out) {
  int16_t* out = fr.m->out_bands[k];
  int32_t c = OutMap(fr, k);
  if (c < 0 || c >= fr.near) c = fr.p;
  if (k == echo_out && Bit(fr, PROVC_F_FD_LEC)) {
    // The frequency-domain canceller's output; its upper bands stay silent.
    Synthesise(fr, EchoSpectrum(fr), fr.m->echo_exp, k, out);
    if (fr.r > 2) vx_fill16(out + 2 * kBand, (fr.r - 2) * kBand, 0);
    return;
  }
  if (k == echo_out) return;  // filled after the canceller
  Synthesise(fr, ChannelSpectrum(fr, c), fr.m->exp[c], k, out);
  if (fr.r != 4 || fr.l != kBand) {
    if (fr.r > 2) vx_fill16(out + 2 * kBand, (fr.r - 2) * kBand, 0);
    return;
  }
  for (int32_t j = 2; j < 4; ++j) {
    int32_t pair[2] = {32767, 32767};
    if (c == fr.p && fr.m->upper_gain[0] != 0) pair[0] = pair[1] = fr.m->upper_gain[0];
    if (c == fr.p && UpperGainOn(fr)) provc_upper_band_gain(fr.t, fr.s, pair, j);
    vx_upper_bands4(fr.m->bypass_hist[k][j - 2], Band(fr.nd, c, j), kBand, pair[0], 0,
                    fr.m->bypass_overlap[k][j - 2], out + j * kBand, fr.fft, fr.m->scratch);
  }
}

void MergeOutput(Frame& fr, int32_t k) {
  if (fr.r == 1) return;
  const ef_frame_desc_t od = vx::OutputFrame(fr.m->out_bands, fr.outs, fr.r, kBand);
  int16_t& saved = fr.m->merge_shift[k];
  if (fr.r == 6) {
    // Primary-mapped outputs merge with the primary's upper band.
    int16_t* up = OutMap(fr, k) == fr.p ? fr.m->upper6 : nullptr;
    vx::MergeSixBands(&fr.m->merge6[k], k, od, up, vx::BandsHeadroom(od, k, 6), saved, fr.m->work);
    return;
  }
  const int32_t h = vx::BandsHeadroom(od, k, fr.r) - (fr.r == 2 ? 2 : 3);
  void* st = MergeRecord(fr, k);
  if (st == nullptr) return;
  vx::MergeBands(fr.r, Bit(fr, PROVC_F_ALT_SPLIT), st, k, od, h, saved, fr.m->out_bank_state,
                 fr.m->work);
}

// The growth record's gain moves toward its target; every primary-mapped
// output takes it while it is not unity.
void Ramp(const Frame& fr) {
  if (!Bit(fr, PROVC_F_RAMP) || fr.s->growth == nullptr) return;
  const auto* gt = reinterpret_cast<const mm_growth_tuning_t*>(fr.t + PROVC_T_GROWTH);
  if ((gt->enable & 1) == 0) return;
  mm_growth_t* g = fr.s->growth;
  const int32_t step =
      static_cast<int16_t>(g->gain < g->target ? (gt->ramp & 0xFFFF) : (gt->ramp >> 16));
  const int64_t d = static_cast<int64_t>(g->gain - g->target) * step;
  g->gain = vxf_sat32(g->target + ((d + 16384) >> 15));
  if (g->gain == 32768) return;
  const int32_t total = fr.r * kBand;
  for (int32_t k = 0; k < fr.outs; ++k) {
    if (OutMap(fr, k) != fr.p) continue;
    int16_t* x = fr.m->out_bands[k];
    for (int32_t i = 0; i < total; ++i) {
      x[i] = vxf_sat16((static_cast<int64_t>(x[i]) * g->gain + 16384) >> 15);
    }
  }
}

}  // namespace

extern "C" int32_t provc_process_frame(provc_block_t* b, void* out_desc, void* in_desc) {
  provc_block_fields_t& f = b->f;
  auto* s = static_cast<provc_state_t*>(f.data_mem);
  if (s == nullptr || s->spectra == nullptr) return 1;
  sonvyre_in_desc_t in;
  std::memcpy(&in, in_desc, sizeof(in));
  sonvyre_out_desc_t outs;
  std::memcpy(&outs, out_desc, sizeof(outs));

  Frame fr{};
  fr.b = b;
  fr.s = s;
  fr.m = &s->frame;
  fr.t = f.tuning;
  fr.f0 = static_cast<uint32_t>(provc_rd32(f.tuning, PROVC_T_FEATURE));
  fr.r = s->rate_factor;
  fr.near = s->near_channels;
  fr.outs = s->outputs < 1 ? 1 : s->outputs;
  fr.p = Rd16(fr, PROVC_T_PRIMARY);
  fr.fft = s->fft_size;
  fr.bins = s->bins[1];
  if (fr.p < 0 || fr.p >= fr.near) fr.p = 0;
  // 1. Descriptors. Frames longer than the frame memory's bands are cut.
  const int32_t max_n = PROVC_MAX_BANDS * kBand;
  fr.n = static_cast<int32_t>(in.samples > static_cast<uint32_t>(max_n) ? max_n : in.samples);
  fr.l = fr.n / fr.r;
  if (fr.l <= 0) return 1;
  fr.n = fr.l * fr.r;
  if (!vx::ChannelFrame(in.ptrs, fr.near, fr.r, fr.l, &fr.nd)) return 1;
  fr.port[0] = outs.primary;
  fr.port[1] = outs.lec;
  fr.port[2] = outs.nr;
  // 2. Far reference.
  const int32_t far = static_cast<int32_t>(f.io.far_channels);
  const int32_t far_used = s->far_used_channels;
  fr.has_far = in.ptrs[SONVYRE_MAX_NEAR_PTRS] != nullptr && far >= 1 && far <= 2;
  if (fr.has_far) {
    fr.has_far = vx::ChannelFrame(in.ptrs + SONVYRE_MAX_NEAR_PTRS, far_used < far ? far_used : far,
                                  fr.r, fr.l, &fr.fd);
  }
  if (!fr.has_far) fr.fd.channel_count = 0;

  // 3. Input gains; 4. near delay.
  InputGains(fr);
  if (Bit(fr, PROVC_F_LEC) && provc_rd16(fr.t, PROVC_T_REF_OFFSET) < 0) NearDelay(fr);
  // 5. Full-band echo path; 6. sub-band split; 8. sub-band echo path.
  const bool full = FullBandPath(fr);
  BandSplit(fr);
  // 7. Microphone correlation and the steered high-pass.
  MicCorrelation(fr);
  if (!full) {
    PreFilter(fr, fr.nd, fr.r);
    FarHighPass(fr, fr.fd, fr.r);
    if (Canceller(fr)) RunCanceller(fr, fr.nd, fr.fd, fr.r, fr.l, false);
  }
  // The echo-cancelled output takes the primary's bands as the canceller
  // left them.
  const int32_t echo_out = EchoOutput(fr);
  if (echo_out >= 0 && !Bit(fr, PROVC_F_FD_LEC)) {
    for (int32_t j = fr.r - 1; j >= 0; --j) {
      vx_block_copy(Band(fr.nd, fr.p, j), fr.m->out_bands[echo_out] + j * kBand, fr.l, kBand);
    }
  }
  // 9. Primary level.
  PrimaryLevel(fr);
  // 10. Band gains.
  if (!(Bit(fr, PROVC_F_FD_LEC) && Bit(fr, PROVC_F_LEC))) {
    const int32_t len = fr.l * (fr.r >= 2 ? 2 : 1);
    for (int32_t c = 0; c < fr.near; ++c) {
      const int32_t g = Rd16(fr, PROVC_T_BAND_GAINS + 2u * c);
      if (g != 0) vx_scale16(fr.nd.ch[c], fr.nd.ch[c], len, g, 4);
    }
  }
  // 11. Microphone-break detection.
  MicBreakDetect(fr);
  if (Bit(fr, PROVC_F_SPECTRAL)) {
    // 14. Spectra; 15. echo-path spectra; 17. the echo spectrum's band gain.
    Spectra(fr);
    EchoPathSpectra(fr);
    FrequencyDomainCanceller(fr);
    EchoBandGain(fr);
    // 18. Multi-microphone stage.
    MultiMic(fr);
    // 19. Primary power; 20. suppression chain and level control.
    vx_power_spectrum(ChannelSpectrum(fr, fr.p), PrimaryPower(fr), fr.bins);
    Suppression(fr);
    LevelControl(fr);
    // 21. Spectral synthesis of every output but the echo-cancelled one.
    for (int32_t k = 0; k < fr.outs; ++k) BuildOutput(fr, k, echo_out);
  } else {
    // 13. Time-domain path: the bands as they are.
    for (int32_t k = 0; k < fr.outs; ++k) {
      if (k == echo_out) continue;
      int32_t c = OutMap(fr, k);
      if (c < 0 || c >= fr.near) c = fr.p;
      for (int32_t j = fr.r - 1; j >= 0; --j) {
        vx_block_copy(Band(fr.nd, c, j), fr.m->out_bands[k] + j * kBand, fr.l, kBand);
      }
    }
  }
  UpperBandGain48(fr);
  // 22. Microphone-break gate; 23. sub-band synthesis.
  MicBreakApply(fr);
  for (int32_t k = 0; k < fr.outs; ++k) MergeOutput(fr, k);
  // 24. Output ramp; 25. output gain.
  Ramp(fr);
  const int32_t og = Rd16(fr, PROVC_T_OUT_GAIN);
  const int32_t total = fr.r * kBand;
  for (int32_t k = 0; k < fr.outs && k < 3; ++k) {
    if (og != 0 && OutMap(fr, k) == fr.p) {
      vx_scale16(fr.m->out_bands[k], fr.m->out_bands[k], total, og, 4);
    }
    if (fr.port[k] != nullptr)
      vx_move16(fr.m->out_bands[k], fr.port[k], fr.n < total ? fr.n : total);
  }
  if (fr.m->spec_frames < 0x7FFFFFFFu) ++fr.m->spec_frames;
  return 0;
}

extern "C" int32_t provc_frame_activity(const uint8_t* t, provc_state_t* s,
                                        const ef_frame_desc_t* bands, int32_t channel,
                                        int32_t energy, int32_t* energy_out, int32_t given) {
  if (t == nullptr || s == nullptr) return 1;
  const uint32_t f0 = static_cast<uint32_t>(provc_rd32(t, PROVC_T_FEATURE));
  if ((f0 & PROVC_F_MM_CORE) == 0 && s->near_channels < 3) return 1;
  if (given != 1) {
    if (bands == nullptr || channel < 0 || channel >= bands->channel_count) return 1;
    const int16_t* x = bands->ch[channel];
    if (x == nullptr) return 1;
    energy = vx_energy_shr(x, x, bands->block_len, 9);
  }
  if (energy_out != nullptr) *energy_out = energy;
  auto* act = static_cast<mm_activity_state_t*>(s->activity);
  const auto* at = reinterpret_cast<const mm_activity_tuning_t*>(t + PROVC_T_ACTIVITY);
  if (act != nullptr && (static_cast<uint32_t>(provc_rd32(t, PROVC_T_ACTIVITY)) & 1u) != 0) {
    mm_activity_update(at, act, energy);
  }
  s->activity_energy = energy;
  s->speech = energy > provc_rd32(t, PROVC_V(PROVC_T_ACTIVITY, 322)) ? 1 : 0;
  if (act != nullptr) act->loud = static_cast<uint8_t>(s->speech);
  return 0;
}

extern "C" int32_t provc_upper_band_gain(const uint8_t* t, const provc_state_t* s, int32_t* pair,
                                         int32_t band) {
  if (t == nullptr || s == nullptr || pair == nullptr || band < 2) return 2;
  if (s->dir.gain_enable == 0) return 0;
  const int32_t g = vxf_sat16(2 * static_cast<int32_t>(s->held_gains[band - 2]));
  pair[0] = g;
  pair[1] = g;
  return 0;
}
