// The PRO VR frame: input gains, near delay, the full-band or sub-band front
// stage (pre-filter, far high-pass, time-domain echo canceller), the band
// split, calibration gains, short-time spectra, the frequency-domain
// canceller, the spatial core with the steered-beam stage, spectral and
// sub-band synthesis, the smoothed output gain and the makeup gain. Which
// stages run follows the feature word of the working tuning set, the rate
// and the channel counts.
#include "provr_frame.h"

#include <cstring>

#include "provr_core.h"
#include "provr_data.h"
#include "provr_lib_impl.h"
#include "vx_compat.h"
#include "vx_fixed.h"
#include "vx_frame_stages.h"

static_assert(sizeof(vpb_fir_split2_state_t) <= 256 && sizeof(vpb_fir_merge2_state_t) <= 128,
              "the 16 kHz FIR states fit their records");
static_assert(sizeof(vpb_qmf_state_t) <= 48 && 3 * sizeof(vpb_qmf_state_t) <= 136,
              "the allpass states fit their records");
static_assert(sizeof(vpb_fir_split4_state_t) <= 640 && 2 * sizeof(vpb_fir_merge4_state_t) <= 640,
              "the 32 kHz FIR states fit their records");

namespace {

constexpr int32_t kBand = PROVR_BAND_LEN;
// Spectrum slots of the data memory: the echo-reference spectra of the near
// channels 0..3, the echo-output spectrum, the far powers and the reference
// channel's power.
constexpr uint32_t kEchoOutSlot = 4;
constexpr uint32_t kFarPowerSlot = 5;
constexpr uint32_t kRefPowerSlot = 7;
// The core control word (id 2's seventh word) and the noise-analysis
// spectrum gain.
constexpr uint32_t kCoreControl = PROVR_T_DIRECTION + 2 * 176;
// The direction tuning's 32-bit level threshold (its value 322).
constexpr uint32_t kLevelThreshold = PROVR_T_DIRECTION + 2 * 322;
constexpr uint32_t kSpectrumGain = PROVR_T_NOISE + 2 * 53;

struct Frame {
  provr_lib_t* lib;
  provr_data_hdr_t* h;
  provr_frame_hdr_t* m;
  provr_frame_work_t* w;
  const uint8_t* t;
  uint32_t f0;
  int32_t f;  // bands per channel
  int32_t l;  // samples per band as given
  int32_t n;  // samples per channel
  int32_t near;
  int32_t outs;
  int32_t r;  // reference-output index
  int32_t fft;
  int32_t bins;
  bool has_far;
  ef_frame_desc_t nd;
  ef_frame_desc_t fd;
  int16_t* port[3];
  int16_t exp[4];       // packed spectra
  int16_t work_exp[4];  // work spectra
  int16_t echo_exp[4];  // echo-reference spectra
  int16_t far_exp[2];
  int16_t echo_out_exp;
  int32_t upper_gain[2];  // the upper-band gain pair
  int32_t sup_upper[2];   // the suppression chain's upper-band gains
  int16_t echo_state;     // the canceller's echo state value of the frame
  int32_t gate_energy;    // the frame-energy gate's value of the frame
};

bool Bit(const Frame& fr, uint32_t mask) { return (fr.f0 & mask) != 0; }
bool FdMode(const Frame& fr) { return Bit(fr, PROVR_F_LEC) && Bit(fr, PROVR_F_LEC_FD); }
int16_t* Band(const ef_frame_desc_t& d, int32_t c, int32_t j) { return d.ch[c] + j * d.block_len; }
int32_t Rd16(const Frame& fr, uint32_t pos) { return provr_rd16(fr.t, pos); }
int32_t Calib(const Frame& fr, int32_t k) { return Rd16(fr, PROVR_T_CALIB_VALUES + 2u * k); }
int32_t Source(const Frame& fr, int32_t k) {
  const int32_t c = Rd16(fr, PROVR_T_OUTPUT_MAP + 2u * k);
  return c >= 0 && c < fr.near ? c : fr.r;
}

int32_t* Slot(const Frame& fr, uint32_t k) { return reinterpret_cast<int32_t*>(fr.h->spectra[k]); }
int32_t* Packed(const Frame& fr, int32_t c) {
  return reinterpret_cast<int32_t*>(fr.h->pairs[c & 3]);
}
int32_t* WorkSpectrum(const Frame& fr, int32_t c) { return Packed(fr, c) + PROVR_SPEC_WORDS; }
int32_t* EchoRef(const Frame& fr, int32_t c) { return Slot(fr, static_cast<uint32_t>(c & 3)); }
int32_t* FarSpectrum(const Frame& fr, int32_t k) {
  return reinterpret_cast<int32_t*>(fr.h->far_spectra[k & 1]);
}
int32_t* FarPower(const Frame& fr, int32_t k) {
  return Slot(fr, kFarPowerSlot + static_cast<uint32_t>(k & 1));
}

// The working-buffer region: per near channel its analysis history (at
// 32 kHz bands 2 and 3 hold output k's upper-band history), the
// echo-reference history, per far channel its history, per output its
// synthesis overlaps.
uint32_t NearStride(const Frame& fr) {
  return fr.f == 6 ? 640u : 320u * static_cast<uint32_t>(fr.f);
}
uint32_t LowBytes(const Frame& fr) { return 320u * static_cast<uint32_t>(fr.f < 2 ? fr.f : 2); }
uint32_t FarStride(const Frame& fr) { return fr.f == 6 ? 640u : NearStride(fr) + LowBytes(fr); }
uint32_t OutStride(const Frame& fr) {
  return fr.f == 6 ? 1280u : 640u * static_cast<uint32_t>(fr.f);
}
uint32_t FarUsed(const Frame& fr) { return static_cast<uint32_t>(fr.h->effective_far); }
uint32_t OutBase(const Frame& fr) {
  return static_cast<uint32_t>(fr.near) * NearStride(fr) + LowBytes(fr) +
         FarUsed(fr) * FarStride(fr);
}
bool BuffersFit(const Frame& fr) {
  return OutBase(fr) + static_cast<uint32_t>(fr.outs) * OutStride(fr) <= fr.h->work_buffers_size;
}
int16_t (*NearHist(const Frame& fr, int32_t c))[kBand] {
  return reinterpret_cast<int16_t(*)[kBand]>(fr.h->work_buffers +
                                             static_cast<uint32_t>(c) * NearStride(fr));
}
int16_t (*FarHist(const Frame& fr, int32_t k))[kBand] {
  return reinterpret_cast<int16_t(*)[kBand]>(
      fr.h->work_buffers + static_cast<uint32_t>(fr.near) * NearStride(fr) + LowBytes(fr) +
      static_cast<uint32_t>(k) * FarStride(fr));
}
int32_t* Overlap(const Frame& fr, int32_t k, int32_t band) {
  return reinterpret_cast<int32_t*>(fr.h->work_buffers + OutBase(fr) +
                                    static_cast<uint32_t>(k) * OutStride(fr)) +
         band * kBand;
}

// The band-split region: split states of the near channels (at 32 kHz with
// the FIR split then the reference channel's upper half), of the far
// channels, then a merge state per output. At 48 kHz the states are in
// their own record.
uint32_t SplitUnit(const Frame& fr) {
  const bool alt = Bit(fr, PROVR_F_DELAY_ALT);
  if (fr.f == 2) return alt ? 48u : 256u;
  return alt ? 136u : 640u;
}
uint32_t UpperRecords(const Frame& fr) {
  return fr.f == 4 && !Bit(fr, PROVR_F_DELAY_ALT) ? 1u : 0u;
}
void* NearSplit(const Frame& fr, int32_t c) {
  if (fr.f == 6) return &fr.h->split48->split[c];
  return fr.h->band_split + SplitUnit(fr) * static_cast<uint32_t>(c);
}
void* UpperSplit(const Frame& fr) {
  return UpperRecords(fr) != 0 ? fr.h->band_split + SplitUnit(fr) * static_cast<uint32_t>(fr.near)
                               : nullptr;
}
void* FarSplit(const Frame& fr, int32_t k) {
  if (fr.f == 6) return &fr.h->split48->split[4 + k];
  return fr.h->band_split + SplitUnit(fr) * (static_cast<uint32_t>(fr.near) + UpperRecords(fr) +
                                             static_cast<uint32_t>(k));
}
void* MergeState(const Frame& fr, int32_t k) {
  if (fr.f == 6) return &fr.h->split48->merge[k];
  const uint32_t splits = static_cast<uint32_t>(fr.near) + UpperRecords(fr) + FarUsed(fr);
  if (fr.f == 2 && !Bit(fr, PROVR_F_DELAY_ALT)) {
    const uint32_t wide = Bit(fr, PROVR_F_WIDE16) ? 256u : 0u;
    return fr.h->band_split + 256u * splits + wide + 128u * static_cast<uint32_t>(k);
  }
  return fr.h->band_split + SplitUnit(fr) * (splits + static_cast<uint32_t>(k));
}
bool SplitFits(const Frame& fr) {
  if (fr.f == 1) return true;
  if (fr.f == 6) return fr.h->split48 != nullptr;
  const auto* end = static_cast<const uint8_t*>(MergeState(fr, fr.outs - 1)) + SplitUnit(fr);
  return end <= fr.h->band_split + fr.h->band_split_size;
}

bool TimeDomainCanceller(const Frame& fr) {
  return fr.has_far && Bit(fr, PROVR_F_LEC) && !Bit(fr, PROVR_F_LEC_FD) && fr.h->lec_td != nullptr;
}

// The output carrying the echo-cancelled reference channel, or -1.
int32_t EchoOutput(const Frame& fr) {
  if (!fr.has_far || !Bit(fr, PROVR_F_LEC)) return -1;
  const int32_t k = Rd16(fr, PROVR_T_OUT_MODE);
  return k >= 0 && k < fr.outs ? k : -1;
}

void ScaleChannels(const Frame& fr, uint32_t pos, int32_t len, int32_t shift) {
  vx::ScaleChannels(fr.nd, fr.near, fr.t + pos, len, shift);
}

// The near channels lag the far ones by the negative reference delay.
void NearDelay(const Frame& fr) {
  const int32_t d = fr.h->near_delay_samples;
  if (d <= 0 || !Bit(fr, PROVR_F_LEC)) return;
  const int32_t keep = fr.f * d;
  for (int32_t c = 0; c < fr.near; ++c) {
    auto* line = reinterpret_cast<int16_t*>(fr.h->near_delay[c]);
    if (line == nullptr) continue;
    vx::DelayThrough(line, fr.nd.ch[c], fr.n, keep);
  }
}

void PreFilter(const Frame& fr, const ef_frame_desc_t& d, int32_t blocks) {
  if (!Bit(fr, PROVR_F_PREFILTER) || fr.h->prefilter_mem[0] == nullptr) return;
  vpb_biquad_bank_t bank;
  static_assert(sizeof(bank) <= sizeof(fr.h->prefilter), "the pre-filter record holds a bank");
  if (!vx::LoadBank(fr.h->prefilter, &bank)) return;
  for (int32_t c = 0; c < fr.near && c < 4; ++c) {
    vx::FilterBandsAtHeadroom(bank, d, c, blocks,
                              reinterpret_cast<int32_t*>(fr.h->prefilter_mem[c]),
                              fr.h->band_filter[c]);
  }
}

// The far-end high-pass on every far channel, each band with its own states.
void FarHighPass(const Frame& fr, const ef_frame_desc_t& d, int32_t blocks) {
  if (!fr.has_far || Rd16(fr, PROVR_T_FAR_HPF) == 0 || fr.h->far_hpf_bank == nullptr) return;
  for (int32_t r = 0; r < d.channel_count && r < 2; ++r) {
    vx::FilterBands(*fr.h->far_hpf_bank, d, r, blocks, fr.h->far_hpf + VPB_BIQUAD_STATE_WORDS * r,
                    fr.h->band_filter[4 + r], 0);
  }
}

void RunCanceller(const Frame& fr, const ef_frame_desc_t& nd, const ef_frame_desc_t& fd,
                  int32_t streams, int32_t len, bool full_band) {
  vpb_lec_frame_t mic, ref;
  vx::CancellerFrames(nd, fr.near, fd, streams, len, &mic, &ref);
  vx_echo_cancel_td(&fr.h->lec_cfg, fr.h->lec_td, &mic, &ref, fr.r, full_band ? 1 : 0, fr.w->work);
}

// At 16 kHz with the full-band switch: the front stage on the frame as one
// band. Returns whether it ran.
bool FullBandFront(const Frame& fr) {
  if (fr.f != 2 || !Bit(fr, PROVR_F_LEC) || !Bit(fr, PROVR_F_WIDE16)) return false;
  const ef_frame_desc_t nd = vx::OneBand(fr.nd, fr.n), fd = vx::OneBand(fr.fd, fr.n);
  PreFilter(fr, nd, 1);
  FarHighPass(fr, fd, 1);
  if (TimeDomainCanceller(fr)) RunCanceller(fr, nd, fd, 1, fr.n, true);
  return true;
}

void SplitChannel(const Frame& fr, const ef_frame_desc_t& d, int32_t c, void* state, void* upper,
                  int16_t* residual) {
  vx::SplitBands(fr.f, Bit(fr, PROVR_F_DELAY_ALT), d, c, fr.n, state, upper, residual, fr.w->work);
}

void BandSplit(const Frame& fr) {
  if (fr.f == 1) return;
  for (int32_t c = 0; c < fr.near; ++c) {
    const bool ref = c == fr.r;
    SplitChannel(fr, fr.nd, c, NearSplit(fr, c), ref ? UpperSplit(fr) : nullptr,
                 ref ? fr.w->upper6 : nullptr);
  }
  if (!fr.has_far) return;
  for (int32_t k = 0; k < fr.fd.channel_count; ++k) {
    SplitChannel(fr, fr.fd, k, FarSplit(fr, k), nullptr, nullptr);
  }
}

// A channel's lowest band (one band at 8 kHz, else the two lowest as one
// spectrum) into packed 16-bit bins.
void Analyse(const Frame& fr, const ef_frame_desc_t& d, int32_t c, int16_t (*hist)[kBand],
             int32_t* packed, int16_t* exp) {
  provr_frame_work_t* w = fr.w;
  vx::AnalyseLowBands<kBand>(d, c, fr.f, hist, packed, exp, fr.fft, fr.bins, w->block160, w->wide,
                             w->scratch);
}

// The work copy of a packed spectrum, scaled by the noise-analysis spectrum
// gain unless it is unity.
void WorkCopy(Frame& fr, int32_t c) {
  const int32_t g = Rd16(fr, kSpectrumGain);
  if (g != 32767) {
    vx_cscale16(Packed(fr, c), WorkSpectrum(fr, c), fr.bins, g, 1);
  } else {
    vx_move32(Packed(fr, c), WorkSpectrum(fr, c), fr.bins);
  }
  fr.work_exp[c] = fr.exp[c];
}

void NearAnalysis(Frame& fr) {
  const bool defer = fr.has_far && FdMode(fr);
  for (int32_t c = 0; c < fr.near; ++c) {
    Analyse(fr, fr.nd, c, NearHist(fr, c), Packed(fr, c), &fr.exp[c]);
    if (!defer) WorkCopy(fr, c);
  }
}

// The echo-reference spectrum of channel r from the time-domain canceller:
// its echo estimate of the channel's two lowest bands (the second band's
// from the canceller's path for it, silence without one), analysed with its
// own history. After the full-band canceller the estimate is of the whole
// band and channel r's cancelled spectrum stands in for it.
void EchoEstimate(Frame& fr) {
  const vpb_lec_state_t* lec = fr.h->lec_td;
  const int32_t r = fr.r;
  const vpb_lec_path_t* low = lec != nullptr && r < VPB_LEC_MAX_PATHS ? lec->path[r] : nullptr;
  if (low == nullptr || low->est_fg == nullptr || (fr.f == 2 && Bit(fr, PROVR_F_WIDE16))) {
    vx_move32(Packed(fr, r), EchoRef(fr, r), fr.bins);
    fr.echo_exp[r] = fr.exp[r];
    return;
  }
  int16_t* est = fr.w->work;
  vx_move16(low->est_fg, est, fr.l);
  if (fr.f > 1) {
    const int32_t upper = 4 + r;
    const vpb_lec_path_t* high =
        upper < VPB_LEC_MAX_PATHS && r < lec->pair_count ? lec->path[upper] : nullptr;
    if (high != nullptr && high->est_fg != nullptr) {
      vx_move16(high->est_fg, est + fr.l, fr.l);
    } else {
      vx_fill16(est + fr.l, fr.l, 0);
    }
  }
  ef_frame_desc_t d{};
  d.channel_count = 1;
  d.block_count = static_cast<int16_t>(fr.f > 1 ? 2 : 1);
  d.block_len = static_cast<int16_t>(fr.l);
  d.ch[0] = est;
  auto* hist = reinterpret_cast<int16_t(*)[kBand]>(fr.h->work_buffers +
                                                   static_cast<uint32_t>(fr.near) * NearStride(fr));
  Analyse(fr, d, 0, hist, EchoRef(fr, r), &fr.echo_exp[r]);
}

void ReferenceAnalysis(Frame& fr) {
  if (!fr.has_far || !Bit(fr, PROVR_F_LEC)) return;
  provr_data_hdr_t* h = fr.h;
  if (FdMode(fr) && h->far_delay[0][0] != nullptr) {
    // The far side lags by the positive reference delay, band by band.
    const int32_t d = Rd16(fr, PROVR_T_REF_DELAY);
    const int32_t bands = fr.f < PROVR_MAX_BANDS ? fr.f : PROVR_MAX_BANDS;
    for (int32_t k = 0; k < fr.fd.channel_count; ++k) {
      for (int32_t b = 0; b < bands; ++b) {
        int16_t* line = h->far_delay[k][b];
        if (line == nullptr) continue;
        int16_t* x = Band(fr.fd, k, b);
        vx_move16(x, line + d, fr.l);
        vx_move16(line, x, fr.l);
        vx_move16(line + fr.l, line, d);
      }
    }
  }
  if (!Bit(fr, PROVR_F_LEC_FD)) EchoEstimate(fr);
  if (h->far_spectra[0] == nullptr) return;
  for (int32_t k = 0; k < fr.fd.channel_count; ++k) {
    Analyse(fr, fr.fd, k, FarHist(fr, k), FarSpectrum(fr, k), &fr.far_exp[k]);
    vx_power_spectrum(FarSpectrum(fr, k), FarPower(fr, k), fr.bins);
  }
}

void FrequencyDomainCanceller(Frame& fr) {
  provr_data_hdr_t* h = fr.h;
  if (!fr.has_far || !FdMode(fr)) {
    // Outside FD mode the echo reference takes channel r's calibration.
    if (Calib(fr, 0) != 0 || Calib(fr, 1) != 0) {
      int32_t* e = EchoRef(fr, fr.r);
      vx_cscale16(e, e, fr.bins, h->calib[fr.r].mantissa, 0);
      fr.echo_exp[fr.r] = static_cast<int16_t>(fr.echo_exp[fr.r] + h->calib[fr.r].exponent);
    }
    return;
  }
  int32_t* spec[VPB_FDAF_MAX_CHANNELS] = {};
  const int32_t* pow[VPB_FDAF_MAX_CHANNELS] = {};
  int32_t* est[VPB_FDAF_MAX_CHANNELS] = {};
  const int32_t slots = fr.near < VPB_FDAF_MAX_CHANNELS ? fr.near : VPB_FDAF_MAX_CHANNELS;
  for (int32_t c = 0; c < slots; ++c) {
    spec[c] = Packed(fr, c);
    vx_power_spectrum(spec[c], fr.w->power[c], fr.bins);
    pow[c] = fr.w->power[c];
    est[c] = EchoRef(fr, c);
  }
  if (h->lec_fd != nullptr && h->far_spectra[0] != nullptr) {
    vx_echo_cancel_fd(&h->fdaf_cfg, h->lec_fd, fr.w->scratch,
                      static_cast<int32_t>(sizeof(fr.w->scratch)), FarSpectrum(fr, 0),
                      FarPower(fr, 0), fr.far_exp[0], spec, pow, fr.exp, est, fr.echo_exp, slots,
                      fr.r);
  }
  for (int32_t c = 0; c < fr.near; ++c) WorkCopy(fr, c);
  if (EchoOutput(fr) >= 0) {
    vx_move32(Packed(fr, fr.r), Slot(fr, kEchoOutSlot), fr.bins);
    fr.echo_out_exp = fr.exp[fr.r];
  }
}

// The echo state value of the frame: the canceller's state flag with a far
// signal and echo cancellation, else 0.
int16_t EchoState(const Frame& fr) {
  if (!fr.has_far || !Bit(fr, PROVR_F_LEC)) return 0;
  if (FdMode(fr)) return fr.h->lec_fd != nullptr ? fr.h->lec_fd->low_flag : 0;
  return fr.h->lec_td != nullptr ? fr.h->lec_td->main_flag : 0;
}

// Hold of the direction, once the estimator has run the direction
// estimator's start count of frames (its value 120) and holds a direction
// (its primary sector one of one to three enabled sectors): the primary
// sector's update flag of this frame clears the hold counter; without it, a
// frame with no selected channel (echo state 0) counts the hold up to the
// estimator's hold limit (value 52) and leaves the activity decision alone;
// past the limit, or with a channel selected, the frame is not active.
void DirectionHold(Frame& fr) {
  provr_data_hdr_t* h = fr.h;
  const mm_doa_state_t* doa = h->doa;
  if (h->doa_frames < provr_rd16(fr.t, PROVR_T_DOA + 2 * 120)) return;
  const int32_t sector = doa->primary;
  if (sector < 0 || sector >= 4 || doa->sector_enable[sector] != 1 || doa->enabled_count > 3) {
    return;
  }
  if (doa->sector_flag[sector] == 1) {
    h->doa_hold = 0;
    return;
  }
  if (fr.echo_state == 0 && h->doa_hold < provr_rd16(fr.t, PROVR_T_DOA + 2 * 52)) {
    ++h->doa_hold;
    return;
  }
  if (h->activity != nullptr) h->activity->active = 0;
}

// The direction estimator of the spatial core: its frame count, the
// activity gate, the phase scoring of the near spectra (pairwise with bit 25
// of the estimator's flag word, else over the matrix) and the direction
// search; the activity decision gates the scoring.
void Direction(Frame& fr) {
  provr_data_hdr_t* h = fr.h;
  int32_t active = 1;
  if (h->activity != nullptr) {
    mm_activity_gate(static_cast<uint32_t>(provr_rd32(fr.t, PROVR_T_DIRECTION)), h->activity);
    active = h->activity->active;
  }
  if (h->doa == nullptr || h->doa_work == nullptr) {
    h->doa_hold = 0;
    return;
  }
  if (h->doa_frames < 32767) ++h->doa_frames;
  const auto* dt = reinterpret_cast<const mm_doa_tuning_t*>(fr.t + PROVR_T_DOA);
  const int32_t* spectra[8] = {};
  for (int32_t c = 0; c < fr.near; ++c) spectra[c] = Packed(fr, c);
  for (int32_t c = fr.near; c < 8; ++c) spectra[c] = Packed(fr, 0);
  if ((dt->mode_word & MM_DOA_BIT_PAIRWISE) != 0) {
    mm_doa_score_pairs(dt, h->doa, h->doa_work, active, spectra);
  } else {
    mm_doa_score_matrix(dt, h->doa, h->doa_work, active, spectra);
  }
  mm_doa_search(dt, h->doa, h->doa_work, active, 0, 0);
  DirectionHold(fr);
}

bool MicBreakOn(const Frame& fr);

// The spatial core: the steered-beam stage on the near spectra; its
// enhanced spectrum replaces the first channel's.
void SpatialCore(Frame& fr) {
  provr_data_hdr_t* h = fr.h;
  if (!Bit(fr, PROVR_F_NOISE) || !Bit(fr, PROVR_F_SPATIAL) || h->beam == nullptr) return;
  const uint32_t control = static_cast<uint32_t>(provr_rd32(fr.t, kCoreControl));
  provr_frame_work_t* w = fr.w;
  int32_t first_bin = 0;
  int16_t first_exp = 0;
  bool keep_first = false;
  for (int32_t k = 0; k < 2; ++k) {
    if ((control & (1u << (7 + k))) != 0 && k < fr.near) {
      first_bin = Packed(fr, k)[0];
      first_exp = fr.exp[k];
      keep_first = true;
    }
  }
  // The near channels' magnitude spectra; the band energy of the first
  // channel for the activity detector's band-level detector, or the
  // activity pre-stage; then the direction estimator.
  int16_t* mags = w->work;
  static_assert(PROVR_MAX_NEAR * PROVR_SPEC_WORDS <= PROVR_SPLIT_WORK, "the magnitudes fit");
  for (int32_t c = 0; c < fr.near && c < static_cast<int32_t>(PROVR_MAX_NEAR); ++c) {
    vx_power_spectrum(Packed(fr, c), w->power[c], fr.bins);
    vx_magnitude(w->power[c], mags + c * PROVR_SPEC_WORDS, fr.bins);
  }
  const uint32_t activity = static_cast<uint32_t>(provr_rd32(fr.t, PROVR_T_DIRECTION));
  if ((activity & (1u << 21)) != 0 && (activity & (1u << 4)) == 0) {
    provr_band_energy_update(fr.t, h, w->power[0], fr.exp[0], fr.near, nullptr);
  }
  if ((activity & (1u << 4)) != 0) vx_activity_prestage(h->activity, mags, fr.exp, fr.bins);
  Direction(fr);
  const int16_t mic_exp = fr.exp[0];
  // A broken microphone once reported stays muted for the stage.
  if (MicBreakOn(fr) && h->beam->mute == 0) {
    h->beam->mute = h->mic_break->user[MM_BREAK_BROKEN];
  }
  const int32_t* channels[PROVR_BEAM_MICS] = {};
  int16_t exps[PROVR_BEAM_MICS] = {};
  for (int32_t c = 0; c < PROVR_BEAM_MICS && c < fr.near; ++c) {
    channels[c] = Packed(fr, c);
    exps[c] = fr.exp[c];
  }
  const auto* params = reinterpret_cast<const provr_beam_params_t*>(fr.t + PROVR_T_BEAM);
  // The echo state value is the stage's mode argument.
  const int32_t mode = fr.echo_state;
  int16_t out_exp = 0;
  int32_t* out = Packed(fr, 0);
  provr_beam_process(params, h->beam, mode, channels, fr.bins, exps, w->wide, out, &out_exp);
  fr.exp[0] = static_cast<int16_t>(31 - out_exp);
  // The spectral gain state's gains on the enhanced spectrum.
  provr_core_io_t io{};
  io.spectrum = out;
  io.exp = &fr.exp[0];
  io.wide = w->wide;
  io.wide_exp = out_exp;
  io.bins = fr.bins;
  io.mic_mag = mags;
  io.mic_exp = mic_exp;
  io.power = w->power[PROVR_MAX_NEAR - 1];
  provr_core_gains(fr.t, h, &io);
  if (keep_first) {
    out[0] = first_bin;
    fr.exp[0] = first_exp;
  }
}

// The direction estimator's active value: a source present in its last
// search; without an estimator in the data memory no direction is active.
int32_t DirectionActive(const Frame& fr) {
  return fr.h->doa != nullptr && fr.h->doa->present != 0 ? 1 : 0;
}

// The band noise floor's mean-power shift for a transform size: its bin
// amplitudes squared read at this exponent land on the band statistics'
// scale of the same powers.
int32_t FloorExponent(int32_t fft) { return fft == 256 ? 16 : 13; }
// A packed spectrum's exponent as its power spectrum's.
int32_t PowerExponent(int32_t e) { return 2 * (e + 16) - 40 - 2; }

// The suppression chain on channel r's spectrum: activity, the band noise
// floor, band statistics against that floor and the canceller's echo
// estimate, the ceiling, the spatial gains as a floor;
// the gains then shape the spectrum and the gate's comfort noise fills it.
void Suppression(Frame& fr) {
  provr_data_hdr_t* h = fr.h;
  if (!fr.has_far || !Bit(fr, PROVR_F_LEC) || !Bit(fr, PROVR_F_SUPPRESS) ||
      h->sup_stats == nullptr) {
    return;
  }
  const vpb_band_layout_t* layout = h->sup_layout;
  vpb_band_stats_state_t* stats = h->sup_stats;
  vpb_band_floor_state_t* gate = h->sup_gate;
  const int32_t* pow = Slot(fr, kRefPowerSlot);
  const int32_t e = PowerExponent(fr.exp[fr.r]);
  const int32_t bands = fr.f > 1 ? 2 : 1;
  if (h->level1 != nullptr) vx_sup_level(h->level1, pow, e, fr.bins, fr.fft);
  const auto* gate_params = reinterpret_cast<const int16_t*>(fr.t + PROVR_T_SUPPRESS + 40u);
  const bool gated = Bit(fr, PROVR_F_SUP_GATE) && gate != nullptr;
  if (gated) vx_sup_gate(gate_params, gate, layout, pow, e, 0, 0, fr.fft);
  // The echo estimate's power: the canceller's estimate of channel r.
  int32_t* echo_pow = fr.w->power[PROVR_MAX_NEAR - 1];
  vx_power_spectrum(EchoRef(fr, fr.r), echo_pow, fr.bins);
  // Without the gate there is no noise estimate: the gains stay at unity.
  if (!gated) return;
  const int32_t words = fr.bins < VPB_BAND_MAX ? fr.bins : VPB_BAND_MAX;
  for (int32_t i = 0; i < words; ++i) {
    const int32_t a = gate->bin_amp[i];
    stats->pow_a[i] = a * a;
  }
  stats->e_pow_a = static_cast<int16_t>(FloorExponent(fr.fft) + 3);
  vx_move32(echo_pow, stats->pow_b, words);
  stats->e_pow_b = static_cast<int16_t>(PowerExponent(fr.echo_exp[fr.r]));
  std::memset(stats->target, 0, sizeof(stats->target));
  int16_t* gains = h->sup_gains;
  vx_sup_estimate(&h->band_record, stats, layout, gains, pow, e, 1, 0, 0, fr.fft);
  // The estimate's gains are Q15; their floor is the band block's own lowest
  // gain per band. The first suppression values are the band layout's warp
  // corner and scale and the first weight base, not gain limits: read as
  // lowest gains and a start-up length they held every bin at -16 dB or more
  // for the first 8192 frames.
  if (h->sup_ceiling != nullptr) vx_sup_limit(32767, h->sup_ceiling, gains, 0, 0, bands, fr.fft);
  // The spatial gains (Q14) already shape the spectrum: the chain keeps
  // only what it takes beyond them.
  if (Bit(fr, PROVR_F_NOISE) && h->spec != nullptr) {
    int16_t* floor = h->sup_floor;
    floor[0] = 32767;
    for (int32_t i = 1; i < fr.bins; ++i) floor[i] = vxf_sat16(2 * h->spec->gain[i]);
    vx_sup_floor(gains, floor, fr.bins);
  }
  fr.sup_upper[0] = fr.sup_upper[1] = gains[fr.bins - 1];
  // Halved for the Q14 application; the lowest bins doubled instead while
  // the canceller reports echo and no direction is active.
  const int32_t low = fr.fft == 256 ? 80 : 160;
  const bool boost = fr.echo_state == 1 && Bit(fr, PROVR_F_SPATIAL) && DirectionActive(fr) == 0;
  int16_t* applied = h->sup_floor;
  for (int32_t i = 0; i < fr.bins; ++i) {
    applied[i] = boost && i < low ? vxf_sat16(2 * gains[i]) : static_cast<int16_t>(gains[i] >> 1);
  }
  int32_t* spec = Packed(fr, fr.r);
  vx_spec_gain_vec(spec, spec, fr.bins, applied, 1);
  vx_sup_post(gate_params, gate, spec, fr.exp[fr.r], gains, 1, 0, 0, fr.bins, fr.fft);
}

bool MicBreakOn(const Frame& fr) {
  return Rd16(fr, PROVR_T_MIC_BREAK) != 0 && fr.h->mic_break != nullptr;
}
const vpb_actgate_prm_t* MicBreakParams(const Frame& fr) {
  return reinterpret_cast<const vpb_actgate_prm_t*>(fr.t + PROVR_T_MIC_BREAK);
}

// The frame energy of the reference channel's two lowest bands into the
// second level tracker; with spatial processing the frame-energy gate on
// the reference channel's lowest band. The gate's value is kept for its
// second run.
void FrameLevels(Frame& fr) {
  const bool level2 = Bit(fr, PROVR_F_LEVEL2) || MicBreakOn(fr);
  if (!level2 && !(Bit(fr, PROVR_F_NOISE) && !FdMode(fr))) return;
  int32_t e = vx_energy_scaled(Band(fr.nd, fr.r, 0), Band(fr.nd, fr.r, 0), fr.l, 204);
  if (fr.f > 1) {
    const int32_t e1 = vx_energy_scaled(Band(fr.nd, fr.r, 1), Band(fr.nd, fr.r, 1), fr.l, 204);
    e = vxf_sat32(static_cast<int64_t>(e) + e1);
  }
  if (level2 && fr.h->level2 != nullptr) vx_level_track(fr.h->level2, e);
  if (Bit(fr, PROVR_F_SPATIAL)) {
    provr_gate_update(fr.t, fr.h, Band(fr.nd, fr.r, 0), fr.l, 0, 0, &fr.gate_energy);
  }
}

// Microphone-break detection: the record's gate takes the canceller's two
// state values (0 and 1 without a far signal) and the second level
// tracker's activity; then the reference channel against another one.
void MicBreakDetect(const Frame& fr) {
  if (!MicBreakOn(fr)) return;
  provr_data_hdr_t* h = fr.h;
  vpb_actgate_gate_t& g = h->mic_break->gate;
  g.use = 0;
  g.mask = 1;
  if (fr.has_far && Bit(fr, PROVR_F_LEC)) {
    if (FdMode(fr) && h->lec_fd != nullptr) {
      g.use = h->lec_fd->far_a.flag;
      g.mask = h->lec_fd->low_flag;
    } else if (h->lec_td != nullptr) {
      g.use = h->lec_td->main_flag;
      g.mask = h->lec_td->second_flag;
    }
  }
  g.enable = h->level2 != nullptr ? h->level2->active : 0;
  const int32_t other = fr.r == 0 ? 1 : 0;
  mm_mic_break_detect(MicBreakParams(fr), h->mic_break, Band(fr.nd, fr.r, 0), Band(fr.nd, other, 0),
                      fr.l);
}

// The break record's gate over output 0's bands.
void MicBreakApply(const Frame& fr) {
  if (!MicBreakOn(fr)) return;
  for (int32_t j = 0; j < fr.f; ++j) {
    vx_mic_break_apply(MicBreakParams(fr), fr.h->mic_break, fr.w->out_bands[0] + j * kBand, kBand);
  }
}

void Synthesise(const Frame& fr, const int32_t* spec, int32_t e, int32_t k, int16_t* out) {
  vx::SynthesiseLowBands(fr.f, spec, e, Overlap(fr, k, 0), Overlap(fr, k, 1), out, kBand, fr.fft,
                         fr.w->scratch);
}

// Output k's bands in the work area: the synthesis of its source channel's
// spectrum; at 32 kHz the upper bands pass beside the transform with the
// upper-band gain pair.
void BuildOutput(Frame& fr, int32_t k, int32_t echo_out) {
  int16_t* out = fr.w->out_bands[k];
  const int32_t c = Source(fr, k);
  if (k == echo_out) {
    if (FdMode(fr)) {
      Synthesise(fr, Slot(fr, kEchoOutSlot), fr.echo_out_exp, k, out);
      if (fr.f > 2) vx_fill16(out + 2 * kBand, (fr.f - 2) * kBand, 0);
    }
    return;  // else filled by the front stage's output
  }
  Synthesise(fr, Packed(fr, c), fr.exp[c], k, out);
  // The upper-band gain pair from the spatial core's gains (bit 9 of the
  // core control word clear, noise analysis and spatial processing on).
  const uint32_t control = static_cast<uint32_t>(provr_rd32(fr.t, kCoreControl));
  if ((control & (1u << 9)) == 0 && Bit(fr, PROVR_F_NOISE) && Bit(fr, PROVR_F_SPATIAL)) {
    provr_out_gain(fr.t, fr.h, fr.upper_gain, fr.bins);
  }
  if (fr.f != 4 || fr.l != kBand) {
    if (fr.f > 2) vx_fill16(out + 2 * kBand, (fr.f - 2) * kBand, 0);
    return;
  }
  const bool chain = k == fr.r && fr.has_far && Bit(fr, PROVR_F_LEC) && Bit(fr, PROVR_F_SUPPRESS);
  for (int32_t j = 2; j < 4; ++j) {
    int32_t g = fr.upper_gain[j - 2];
    if (chain && fr.sup_upper[j - 2] < g) g = fr.sup_upper[j - 2];
    int32_t shift = 0;
    const int32_t cal = Calib(fr, k);
    if (cal != 0 && !FdMode(fr)) {
      g = static_cast<int32_t>((2 * static_cast<int64_t>(g) * cal + 0x8000) >> 16);
      shift = 4;
    }
    vx_upper_bands4(NearHist(fr, k)[j], Band(fr.nd, c, j), kBand, g, shift, Overlap(fr, k, j),
                    out + j * kBand, fr.fft, fr.w->scratch);
  }
}

void MergeOutput(const Frame& fr, int32_t k) {
  if (fr.f == 1) return;
  const ef_frame_desc_t od = vx::OutputFrame(fr.w->out_bands, fr.outs, fr.f, kBand);
  int16_t& saved = fr.m->merge_shift[k];
  void* st = MergeState(fr, k);
  if (fr.f == 6) {
    // Outputs of the reference channel merge with its band above 8 kHz.
    int16_t* up = Source(fr, k) == fr.r && k < fr.near ? fr.w->upper6 : nullptr;
    vx::MergeSixBands(st, k, od, up, vx::BandsHeadroom(od, k, 2), saved, fr.w->work);
    return;
  }
  const int32_t s = vx::BandsHeadroom(od, k, fr.f) - (fr.f == 2 ? 2 : 3);
  vx::MergeBands(fr.f, Bit(fr, PROVR_F_DELAY_ALT), st, k, od, s, saved, fr.m->out_bank_state,
                 fr.w->work);
}

bool GainOutput(const Frame& fr, int32_t k) { return Source(fr, k) == fr.r; }

// The growth record's gain moves toward its target; the gain outputs take
// it while it is not unity.
void SmoothedGain(const Frame& fr) {
  mm_growth_t* g = fr.h->growth;
  if (!Bit(fr, 1u << 30) || g == nullptr) return;
  mm_growth_tuning_t gt;
  provr_growth_tuning(fr.t, &gt);
  if ((gt.enable & 1) == 0) return;
  const int32_t c =
      static_cast<int16_t>(g->target > g->gain ? (gt.ramp & 0xFFFF) : (gt.ramp >> 16));
  const int64_t d = static_cast<int64_t>(g->gain - g->target) * c;
  g->gain = vxf_sat32(g->target + ((2 * d + 0x8000) >> 16));
  if (g->gain == 0x8000) return;
  const int32_t total = fr.f * kBand;
  for (int32_t k = 0; k < fr.outs; ++k) {
    if (!GainOutput(fr, k)) continue;
    int16_t* x = fr.w->out_bands[k];
    for (int32_t i = 0; i < total; ++i) {
      x[i] = vxf_sat16((static_cast<int64_t>(x[i]) * g->gain) >> 15);
    }
  }
}

}  // namespace

extern "C" int32_t provr_gate_update(const uint8_t* t, provr_data_hdr_t* h, const int16_t* band,
                                     int32_t len, int32_t energy, int32_t reuse,
                                     int32_t* energy_out) {
  if (t == nullptr || h == nullptr) return 1;
  const uint32_t flags = static_cast<uint32_t>(provr_rd32(t, PROVR_T_FLAGS));
  if ((flags & PROVR_F_SPATIAL) == 0 && h->near_channels < 3) return 1;
  if (reuse != 1) {
    if (band == nullptr || len <= 0) return 1;
    energy = vx_energy_shr(band, band, len, 9);
  }
  if (energy_out != nullptr) *energy_out = energy;
  mm_activity_state_t* act = h->activity;
  const auto* at = reinterpret_cast<const mm_activity_tuning_t*>(t + PROVR_T_DIRECTION);
  if (act != nullptr && (static_cast<uint32_t>(provr_rd32(t, PROVR_T_DIRECTION)) & 1u) != 0) {
    mm_activity_update(at, act, energy);
  }
  if (h->analysis != nullptr) h->analysis->words[0] = energy;
  if (act != nullptr) act->loud = provr_rd32(t, kLevelThreshold) < energy ? 1 : 0;
  return 0;
}

extern "C" int32_t provr_process_frame(provr_lib_t* lib, void* out_desc, void* in_desc) {
  provr_lib_fields_t& lf = lib->f;
  auto* h = static_cast<provr_data_hdr_t*>(lf.data);
  if (h == nullptr || h->work_buffers == nullptr || h->band_split == nullptr) return 1;
  sonvyre_in_desc_t in;
  std::memcpy(&in, in_desc, sizeof(in));
  sonvyre_out_desc_t outs;
  std::memcpy(&outs, out_desc, sizeof(outs));

  Frame fr{};
  fr.lib = lib;
  fr.h = h;
  fr.m = &h->frame;
  fr.w = reinterpret_cast<provr_frame_work_t*>(h->work);
  fr.t = lf.tuning;
  fr.f0 = static_cast<uint32_t>(provr_rd32(lf.tuning, PROVR_T_FLAGS));
  fr.f = h->rate_factor < 1 ? 1 : h->rate_factor;
  fr.near = h->near_channels;
  fr.outs = static_cast<int32_t>(lf.io.output_ports);
  if (fr.outs < 1 || fr.outs > 3) return 1;
  fr.r = Rd16(fr, PROVR_T_REF_OUT);
  if (fr.r < 0 || fr.r >= fr.near) fr.r = 0;
  fr.fft = h->transform_len;
  fr.bins = h->bins;
  // 1. Descriptors; frames longer than 20 ms at the rate are cut.
  const uint32_t max_n = static_cast<uint32_t>(fr.f * kBand);
  fr.n = static_cast<int32_t>(in.samples > max_n ? max_n : in.samples);
  fr.l = static_cast<int32_t>(static_cast<uint32_t>(fr.n) / static_cast<uint32_t>(fr.f));
  if (fr.l <= 0) return 1;
  fr.n = fr.l * fr.f;
  if (!vx::ChannelFrame(in.ptrs, fr.near, fr.f, fr.l, &fr.nd)) return 1;
  fr.port[0] = outs.primary;
  fr.port[1] = outs.lec;
  fr.port[2] = outs.nr;
  fr.has_far = in.ptrs[SONVYRE_MAX_NEAR_PTRS] != nullptr;
  if (fr.has_far) {
    fr.has_far =
        vx::ChannelFrame(in.ptrs + SONVYRE_MAX_NEAR_PTRS, h->effective_far, fr.f, fr.l, &fr.fd);
  }
  if (!fr.has_far) fr.fd.channel_count = 0;
  fr.upper_gain[0] = fr.upper_gain[1] = 32767;
  fr.sup_upper[0] = fr.sup_upper[1] = 32767;
  if (!BuffersFit(fr) || !SplitFits(fr)) return 1;

  // 3. Input gains; 4. near delay; 5. full-band front stage; 6. band split
  // and the sub-band front stage.
  ScaleChannels(fr, PROVR_T_INPUT_GAINS, fr.n, 2);
  NearDelay(fr);
  const bool full = FullBandFront(fr);
  BandSplit(fr);
  if (!full) {
    PreFilter(fr, fr.nd, fr.f);
    FarHighPass(fr, fr.fd, fr.f);
    if (TimeDomainCanceller(fr)) RunCanceller(fr, fr.nd, fr.fd, fr.f, fr.l, false);
  }
  // The time-domain echo output takes channel r's bands as the canceller
  // left them.
  const int32_t echo_out = EchoOutput(fr);
  if (echo_out >= 0 && !FdMode(fr)) {
    for (int32_t j = fr.f - 1; j >= 0; --j) {
      vx_block_copy(Band(fr.nd, fr.r, j), fr.w->out_bands[echo_out] + j * kBand, fr.l, kBand);
    }
  }
  // 7. Frame levels; 8. calibration gains on the lowest two bands; 9.
  // microphone-break detection.
  FrameLevels(fr);
  if (!FdMode(fr)) ScaleChannels(fr, PROVR_T_CALIB_VALUES, fr.l * (fr.f < 2 ? fr.f : 2), 4);
  MicBreakDetect(fr);
  // 10. - 12. Spectra and the frequency-domain canceller.
  NearAnalysis(fr);
  ReferenceAnalysis(fr);
  FrequencyDomainCanceller(fr);
  fr.echo_state = EchoState(fr);
  // 13. Noise analysis: the frame counter; outside the frequency-domain
  // mode the frame-energy gate again, on the value it measured.
  if (Bit(fr, PROVR_F_NOISE)) {
    if (fr.m->frame_count < 32767) ++fr.m->frame_count;
    if (!FdMode(fr) && Bit(fr, PROVR_F_SPATIAL)) {
      provr_gate_update(fr.t, fr.h, nullptr, 0, fr.gate_energy, 1, nullptr);
    }
  }
  // 14. Spatial core; 15. the reference channel's power.
  SpatialCore(fr);
  vx_power_spectrum(Packed(fr, fr.r), Slot(fr, kRefPowerSlot), fr.bins);
  // 16. Suppression chain.
  Suppression(fr);
  // 17. - 18. Spectral synthesis.
  for (int32_t k = 0; k < fr.outs; ++k) BuildOutput(fr, k, echo_out);
  // 20. The break record's gate; 21. band merge; 22. smoothed gain; 23.
  // makeup gain; the ports.
  MicBreakApply(fr);
  for (int32_t k = 0; k < fr.outs; ++k) MergeOutput(fr, k);
  SmoothedGain(fr);
  const int32_t makeup = Rd16(fr, PROVR_T_MAKEUP);
  const int32_t total = fr.f * kBand;
  for (int32_t k = 0; k < fr.outs; ++k) {
    if (makeup != 0 && GainOutput(fr, k)) {
      vx_scale16(fr.w->out_bands[k], fr.w->out_bands[k], total, makeup, 4);
    }
    if (fr.port[k] != nullptr) vx_move16(fr.w->out_bands[k], fr.port[k], fr.n);
  }
  return 0;
}
