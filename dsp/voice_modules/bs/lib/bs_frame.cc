// BS frame processing: one frame of the two microphones and the far-end
// reference through the input gains, the microphones' reference delay, the
// band split, the pre-filter, the far-end high-pass, the time-domain echo
// canceller, the microphone correlation, the frame level and the band gains;
// then either each output taken from the microphone its channel map names
// (processing off) or the spectra of the two lowest bands, the
// multi-microphone analysis with the per-frame core, the suppression chain
// and their synthesis; every output is merged back to the output rate
// and given the output level ramp and gain.
#include <string.h>

#include "bs_core.h"
#include "bs_data.h"
#include "bs_lib_impl.h"
#include "voice/sonvyre_lib_api.h"
#include "vpb_blocks.h"
#include "vx_compat.h"
#include "vx_fixed.h"
#include "vx_fixed_ops.h"
#include "vx_frame_stages.h"

namespace {

constexpr int32_t kBand = BS_BAND_LEN;  // samples of an 8 kHz band in a full frame
constexpr uint32_t kOutputsMax = 3;
constexpr uint32_t kRamp = 1u << 30;
// A merge state's slot holds the block's previous headroom behind it.
constexpr uint32_t kMergeSlot = 128;
static_assert(sizeof(vpb_fir_merge2_state_t) + sizeof(int16_t) <= kMergeSlot, "slot");
static_assert(2 * sizeof(vpb_fir_merge4_state_t) + sizeof(int16_t) <= 640, "32 kHz slot");
static_assert(sizeof(vpb_fir_split4_state_t) <= 640, "32 kHz split slot");
static_assert(3 * sizeof(vpb_qmf_state_t) <= 136, "32 kHz allpass slot");

// The frame's work in the data memory's arena: nothing of it outlives the
// call.
struct Arena {
  int16_t work[(VPB_FIR_SPLIT6_WORK(kBand) + 1) & ~1];  // split, merge and canceller work
  int16_t residual[BS_BANDS_MAX * kBand];               // 48 kHz: the primary's band above 8 kHz
  int16_t upper[BS_BANDS_MAX * kBand];                  // that band as an output's merge takes it
  int16_t mic[2][BS_BANDS_MAX * kBand];
  int16_t far[BS_FAR_MAX][BS_BANDS_MAX * kBand];
  int16_t block[2][kBand];  // one band's synthesis before a short call's count is taken
  int32_t scratch[VPB_SYNTHESIS_PAIR_SCRATCH_WORDS];
  int32_t far_power[BS_FAR_MAX][514];
  int16_t gains[516];
  int32_t echo_spec[514];  // the primary's spectrum after that canceller only
};
static_assert(sizeof(Arena) <= BS_DATA_ARENA_SIZE, "the frame's work fits the arena");
static_assert(VPB_ANALYSIS_PAIR_SCRATCH_WORDS <= VPB_SYNTHESIS_PAIR_SCRATCH_WORDS, "scratch");
static_assert(VPB_FIR_MERGE6_WORK(kBand) <= VPB_FIR_SPLIT6_WORK(kBand), "48 kHz merge work");
static_assert(8 * kBand <= VPB_FIR_SPLIT6_WORK(kBand), "32 kHz work");

struct Frame {
  const uint8_t* cfg;
  void* data;
  bs_data_fixed_t* fx;
  bs_data_hdr_t* hdr;
  bs_frame_state_t* st;
  Arena* a;
  uint32_t flags;
  int32_t rf;  // bands
  int32_t n;   // samples per band
  int32_t primary;
  int32_t fft;
  int32_t bins;
  int32_t far_count;  // far channels taken in this call (0 without far-end data)
  int16_t* mic[2];
  int16_t* far[BS_FAR_MAX];
  int16_t* work;
  int16_t exp[2];
  int16_t far_exp[BS_FAR_MAX];
  int16_t est_exp[2];
  int16_t echo_exp;
  bool fd_echo;  // the frequency-domain canceller ran: echo_spec holds its primary
  bool mute;     // mute detection: its settings and the microphone-break record
  vpb_actgate_prm_t mute_prm;
};

bool Bit(const Frame& fr, uint32_t bit) { return (fr.flags & bit) != 0; }

ef_frame_desc_t Desc(int16_t* x, int32_t blocks, int32_t len) {
  ef_frame_desc_t d{};
  d.channel_count = 1;
  d.block_count = static_cast<int16_t>(blocks);
  d.block_len = static_cast<int16_t>(len);
  d.ch[0] = x;
  return d;
}

// Microphones behind the reference: each channel's samples go behind the
// ones its delay line holds and come out |d| bands' samples later.
void MicDelay(const Frame& fr) {
  const int32_t d = fr.hdr->ref_delay;  // |d| of a negative delay, else 0
  if ((fr.flags & BS_F_LEC) == 0 || d <= 0) return;
  const int32_t held = fr.rf * d, count = fr.rf * fr.n;
  for (int32_t c = 0; c < 2; ++c) {
    int16_t* line = fr.fx->near_delay[c];
    if (line == nullptr) continue;
    vx::DelayThrough(line, fr.mic[c], count, held);
  }
}

// One channel split into its bands in place, between a normalisation to
// the headroom of its blocks and its undo for the allpass banks. `upper` is
// the 32 kHz FIR split's state of the channel's upper half: only the
// primary microphone keeps it, the other channels' upper bands are silent.
void Split(const Frame& fr, int16_t* x, void* st, void* upper) {
  if (fr.rf == 1 || st == nullptr || x == nullptr) return;
  const ef_frame_desc_t d = Desc(x, fr.rf, fr.n);
  vx::SplitBands(fr.rf, Bit(fr, BS_F_DELAY_ALT), d, 0, fr.rf * fr.n, st, upper,
                 static_cast<int16_t*>(upper), fr.work);
}

// The microphones, then the far channels, into their bands; the split
// states follow the layout: the microphones', at 32 kHz with the FIR bank
// the primary's upper half, then the far channels'.
void BandSplit(const Frame& fr) {
  if (fr.rf == 6) {
    // Only the primary keeps its band above 8 kHz.
    auto* bank = fr.st->u.bank6.split;
    for (int32_t c = 0; c < 2; ++c) {
      Split(fr, fr.mic[c], &bank[c], c == fr.primary ? fr.a->residual : nullptr);
    }
    for (int32_t r = 0; r < fr.far_count; ++r) Split(fr, fr.far[r], &bank[2 + r], nullptr);
    return;
  }
  const bool fir4 = fr.rf == 4 && !Bit(fr, BS_F_DELAY_ALT);
  for (int32_t c = 0; c < 2; ++c) {
    Split(fr, fr.mic[c], fr.fx->split_in[c],
          fir4 && c == fr.primary ? fr.fx->split_in[2] : nullptr);
  }
  const int32_t first = fir4 ? 3 : 2;
  for (int32_t r = 0; r < fr.far_count && first + r < 5; ++r) {
    Split(fr, fr.far[r], fr.fx->split_in[first + r], nullptr);
  }
}

// A positive reference delay d holds each far band back by d samples in
// its delay line (laid out for the frequency-domain canceller).
void FarDelay(const Frame& fr) {
  const int32_t d = bs_cfg_rd16(fr.cfg, BS_T_REF_DELAY);
  if (d <= 0) return;
  for (int32_t r = 0; r < fr.far_count && r < BS_FAR_MAX; ++r) {
    for (int32_t b = 0; b < fr.rf && b < BS_BANDS_MAX; ++b) {
      int16_t* line = fr.fx->far_delay[r][b];
      if (line == nullptr) continue;
      vx::DelayThrough(line, fr.far[r] + b * fr.n, fr.n, d);
    }
  }
}

// The microphone pre-filter on each microphone's `blocks` blocks of `len`
// samples (its bands, or the whole 16 kHz frame in wide-band mode), at the
// headroom of all its blocks less one.
void PreFilter(const Frame& fr, int32_t blocks, int32_t len) {
  if (!Bit(fr, BS_F_PREFILTER)) return;
  vpb_biquad_bank_t bank;
  static_assert(sizeof(bank) == BS_PREFILTER_SIZE, "the pre-filter record is a bank");
  static_assert(BS_PREFILTER_SECTIONS_MAX == VPB_BIQUAD_MAX_SECTIONS, "the bank's sections");
  if (!vx::LoadBank(fr.fx->prefilter_cfg, &bank)) return;
  const int32_t bands = blocks < BS_BANDS_MAX ? blocks : BS_BANDS_MAX;
  for (int32_t c = 0; c < 2; ++c) {
    auto* states = static_cast<int32_t*>(fr.fx->prefilter[c]);
    if (states == nullptr) continue;
    vx::FilterBandsAtHeadroom(bank, Desc(fr.mic[c], blocks, len), 0, bands, states,
                              fr.st->band_filter[c]);
  }
}

// The far-end high-pass on each far channel's blocks, each band with its
// own states.
void FarHighPass(const Frame& fr, int32_t blocks, int32_t len) {
  if (bs_cfg_rd16(fr.cfg, BS_T_FAR_HPF) == 0 || fr.fx->far_hpf == nullptr) return;
  const int32_t bands = blocks < BS_BANDS_MAX ? blocks : BS_BANDS_MAX;
  for (int32_t r = 0; r < fr.far_count && r < BS_FAR_MAX; ++r) {
    vx::FilterBands(*fr.fx->far_hpf_bank, Desc(fr.far[r], blocks, len), 0, bands,
                    fr.fx->far_hpf + VPB_BIQUAD_STATE_WORDS * r, fr.st->band_filter[2 + r], 0);
  }
}

// The time-domain echo canceller over the bands (or, `full` in wide-band
// mode, the whole 16 kHz frame as one band): the microphone samples are
// replaced by their echo-cancelled signal.
void EchoCancelTd(const Frame& fr, int32_t blocks, int32_t len, bool full) {
  if (!Bit(fr, BS_F_LEC) || Bit(fr, BS_F_LEC_LINEAR) || fr.far_count == 0 ||
      fr.fx->lec_td == nullptr) {
    return;
  }
  ef_frame_desc_t nd{};
  ef_frame_desc_t fd{};
  vx::ChannelFrame(fr.mic, 2, blocks, len, &nd);
  vx::ChannelFrame(fr.far, fr.far_count, blocks, len, &fd);
  vpb_lec_frame_t mic;
  vpb_lec_frame_t ref;
  vx::CancellerFrames(nd, 2, fd, blocks, len, &mic, &ref);
  vx_echo_cancel_td(&fr.fx->lec_cfg, fr.fx->lec_td, &mic, &ref, fr.primary, full ? 1 : 0, fr.work);
}

// Inter-microphone correlation on the first bands, then the steered
// high-pass on them, its cut-off following the primary's uncorrelated level.
void MicCorrelation(const Frame& fr) {
  if (!Bit(fr, BS_F_MIC_CORR) || fr.fx->mic_corr == nullptr || fr.fx->steered_hpf == nullptr) {
    return;
  }
  ef_frame_desc_t d{};
  d.channel_count = 2;
  d.block_count = 1;
  d.block_len = static_cast<int16_t>(fr.n);
  d.ch[0] = fr.mic[0];
  d.ch[1] = fr.mic[1];
  mm_mic_corr_process(reinterpret_cast<const mm_mic_corr_params_t*>(fr.cfg + BS_T_MIC_CORR),
                      fr.fx->mic_corr, &d);
  mm_steered_hpf_process(reinterpret_cast<const mm_steered_hpf_params_t*>(fr.cfg + BS_T_SHPF),
                         fr.fx->steered_hpf, &d, fr.fx->mic_corr->level_smooth[fr.primary]);
}

// The frame level of the primary microphone's two lowest bands (1/160 of
// their energy) into the second level tracker.
void FrameLevel(const Frame& fr, void* data) {
  const int16_t* x = fr.mic[fr.primary];
  // With the spectral canceller the activity comes from the multi-microphone
  // analysis instead, unless the level is tracked anyway.
  const bool fd = Bit(fr, BS_F_LEC) && Bit(fr, BS_F_LEC_LINEAR);
  if (Bit(fr, BS_F_MM_EXTRA) && (!fd || Bit(fr, BS_F_MUTE_ALWAYS) || fr.mute)) {
    int32_t energy = 0;
    bs_frame_energy(fr.cfg, data, x, fr.n, 0, &energy, 0);
  }
  if ((!Bit(fr, BS_F_MUTE_ALWAYS) && !fr.mute) || fr.fx->level2 == nullptr) return;
  int32_t e = vx_energy_scaled(x, x, fr.n, 204);
  if (fr.rf > 1) {
    e = vxf_sat32(static_cast<int64_t>(e) + vx_energy_scaled(x + fr.n, x + fr.n, fr.n, 204));
  }
  vx_level_track(fr.fx->level2, e);
}

// The packed spectrum of the two lowest bands of a channel (one band at
// 8 kHz, else both bands' bins side by side) and its exponent.
void Analyse(const Frame& fr, const int16_t* x, int16_t (*hist)[kBand], int32_t* packed,
             int16_t* exp) {
  int32_t* s = fr.a->scratch;
  int32_t* wide = fr.fx->spec_c;  // 32-bit pairs of every bin
  if (fr.rf == 1) {
    vx_stft_analysis(hist[0], x, fr.n, wide, exp, fr.fft, 1, s);
  } else {
    vx_stft_analysis_2band(hist[0], hist[1], x, x + fr.n, fr.n, wide, exp, fr.fft, s);
  }
  for (int32_t i = 0; i < fr.bins; ++i) packed[i] = vx_pack_q15x2(wide[2 * i], wide[2 * i + 1]);
}

int32_t* MicSpectrum(const Frame& fr, int32_t c) { return fr.fx->spec_a + 514 * c; }
int32_t* MicPower(const Frame& fr, int32_t c) { return fr.fx->spec_b + 514 * c; }

// Both microphones' spectra rescaled to the larger of their exponents.
void CommonExponent(Frame& fr) {
  const int32_t top = fr.exp[0] > fr.exp[1] ? fr.exp[0] : fr.exp[1];
  for (int32_t c = 0; c < 2; ++c) {
    if (fr.exp[c] == top) continue;
    vx_cscale16(MicSpectrum(fr, c), MicSpectrum(fr, c), fr.bins, 16384, 1 - (top - fr.exp[c]));
    fr.exp[c] = static_cast<int16_t>(top);
  }
}

// Both microphones' spectra on their common exponent, and with the
// suppression chain the far channels' spectra with their powers.
void Spectra(Frame& fr) {
  for (int32_t c = 0; c < 2; ++c) {
    Analyse(fr, fr.mic[c], fr.st->near_hist[c], MicSpectrum(fr, c), &fr.exp[c]);
  }
  CommonExponent(fr);
  if (!Bit(fr, BS_F_LEC) || (!Bit(fr, BS_F_LEC_LINEAR) && !Bit(fr, BS_F_SUPPRESS)) ||
      fr.fx->spec_far == nullptr) {
    return;
  }
  for (int32_t r = 0; r < fr.far_count; ++r) {
    int32_t* spec = fr.fx->spec_far + 514 * r;
    Analyse(fr, fr.far[r], fr.st->far_hist[r], spec, &fr.far_exp[r]);
    vx_power_spectrum(spec, fr.a->far_power[r], fr.bins);
  }
}

// The frequency-domain echo canceller on both microphones' spectra and
// powers against the first far channel; its spectra replace the
// microphones', back on their common exponent, and the primary's is kept
// for the echo-cancelled output.
void EchoCancelFd(Frame& fr) {
  bs_data_fixed_t* fx = fr.fx;
  if (!Bit(fr, BS_F_LEC) || !Bit(fr, BS_F_LEC_LINEAR) || fr.far_count == 0 ||
      fr.hdr->lec == nullptr || fx->spec_far == nullptr) {
    return;
  }
  int32_t* spec[2];
  const int32_t* pow[2];
  int32_t* est[2];
  for (int32_t c = 0; c < 2; ++c) {
    spec[c] = MicSpectrum(fr, c);
    vx_power_spectrum(spec[c], MicPower(fr, c), fr.bins);
    pow[c] = MicPower(fr, c);
    est[c] = fx->spec_c + 1028 * c;  // free once the spectra are analysed
  }
  vx_echo_cancel_fd(&fx->fdaf_cfg, static_cast<vpb_fdaf_state_t*>(fr.hdr->lec), fr.a->scratch,
                    static_cast<int32_t>(sizeof(fr.a->scratch)), fx->spec_far, fr.a->far_power[0],
                    fr.far_exp[0], spec, pow, fr.exp, est, fr.est_exp, 2, fr.primary);
  CommonExponent(fr);
  vx_move32(MicSpectrum(fr, fr.primary), fr.a->echo_spec, fr.bins);
  fr.echo_exp = fr.exp[fr.primary];
  fr.fd_echo = true;
}

// The multi-microphone analysis and the per-frame core: the microphones'
// powers, the frame counted, the echo canceller's echo value and activity
// flag taken, and the core's output spectrum in place of the primary's.
void MultiMic(Frame& fr, void* data) {
  bs_data_fixed_t* fx = fr.fx;
  if (!Bit(fr, BS_F_MM)) return;
  for (int32_t c = 0; c < 2; ++c) vx_power_spectrum(MicSpectrum(fr, c), MicPower(fr, c), fr.bins);
  if (fr.st->frames < 32767) ++fr.st->frames;
  int32_t echo = 0, echo_flag = 0;
  if (Bit(fr, BS_F_LEC) && fr.far_count > 0) {
    if (Bit(fr, BS_F_LEC_LINEAR) && fr.hdr->lec != nullptr) {
      const auto* v = static_cast<const int16_t*>(fr.hdr->lec);
      echo = v[94];
      echo_flag = v[108];
    } else if (!Bit(fr, BS_F_LEC_LINEAR) && fx->lec_td != nullptr) {
      const auto* v = reinterpret_cast<const int16_t*>(fx->lec_td);
      echo = v[3];
      echo_flag = v[58] >= bs_cfg_rd16(fr.cfg, 784) ? 1 : 0;
    }
  }
  if (!Bit(fr, BS_F_MM_EXTRA)) return;
  bs_core_frame_t cf{};
  const int32_t p = fr.primary, o = 1 - fr.primary;
  cf.spectra[0] = MicSpectrum(fr, p);
  cf.spectra[1] = MicSpectrum(fr, o);
  cf.powers[0] = MicPower(fr, p);
  cf.powers[1] = MicPower(fr, o);
  // The analysis' wide buffer is free once the spectra are packed.
  cf.copy = fx->spec_c;
  cf.scratch = fx->spec_c + 514;
  cf.mags[0] = reinterpret_cast<int16_t*>(fx->spec_c + 1028);
  cf.mags[1] = cf.mags[0] + 513;
  for (int32_t i = 0; i < 4; ++i) {
    cf.exps[i] = fr.exp[p];
    cf.exps[4 + i] = fr.exp[o];
  }
  cf.bins = fr.bins;
  cf.echo = echo;
  cf.echo_flag = echo_flag;
  cf.out = MicSpectrum(fr, p);
  cf.band_len = fr.n;
  if (bs_core(fr.cfg, data, &cf) == 0) fr.exp[p] = cf.out_exp;
}

// The exponent of the primary power spectrum as the suppression blocks read
// it (the power times 2^e, which puts a full-scale bin near 2^30 in their
// band means): the packed bins keep the upper 16 bits of the analysis output
// and the power is twice their squares, 40 below twice the analysis
// exponent. Twice the block exponent alone sits 2^10 too high: the floor's
// amplitudes then saturate on speech and loud noise, and the comfort noise
// on them comes out far above the noise it replaces.
int32_t PowerExponent(int32_t x) { return 2 * (x + 16) - 40 - 2; }

// The band noise floor's mean-power shift by transform length: its bin
// amplitudes squared read at this exponent land on the band statistics'
// scale of the same powers.
int32_t FloorShift(int32_t fft) { return fft == 128 ? 18 : fft == 256 ? 16 : 13; }

// The suppression chain on the primary spectrum: band activity, the band
// noise floor (the gate), band statistics of the primary power against
// that floor, the gain ceiling, the per-bin gains and the comfort noise on
// the floor. Without the gate there is no noise estimate and the gains stay
// unity.
void Suppression(const Frame& fr) {
  bs_data_fixed_t* fx = fr.fx;
  if (!Bit(fr, BS_F_LEC) || !Bit(fr, BS_F_SUPPRESS) || fr.far_count == 0 ||
      fx->sup_gain == nullptr || fx->sup_layout == nullptr) {
    return;
  }
  int32_t* spec = MicSpectrum(fr, fr.primary);
  int32_t* pow = MicPower(fr, fr.primary);
  vx_power_spectrum(spec, pow, fr.bins);
  const int32_t e = PowerExponent(fr.exp[fr.primary]);
  const int32_t bands = fr.rf > 1 ? 2 : 1;
  if (fx->level1 != nullptr) vx_sup_level(fx->level1, pow, e, fx->bins, fr.fft);
  if (!Bit(fr, BS_F_GATE) || fx->sup_gate == nullptr) return;
  const auto* gate_params = reinterpret_cast<const int16_t*>(fr.cfg + BS_T_SUP_GATE);
  vx_sup_gate(gate_params, fx->sup_gate, fx->sup_layout, pow, e, 0, 0, fr.fft);
  // The floor's bin amplitudes squared are the noise of the first
  // statistics set, read one step (3 dB) above the powers they match, as the
  // single-channel suppressor reads them: the floor is the minimum of the
  // smoothed band power and lies under the mean of the noise.
  vpb_band_stats_state_t* stats = fx->sup_gain;
  const int32_t words = fr.bins < VPB_BAND_MAX ? fr.bins : VPB_BAND_MAX;
  for (int32_t i = 0; i < words; ++i) {
    const int32_t amp = fx->sup_gate->bin_amp[i];
    stats->pow_a[i] = amp * amp;
  }
  stats->e_pow_a = static_cast<int16_t>(FloorShift(fr.fft) + 3);
  // The second set is the far end's: its powers summed on the largest far
  // exponent, one more per doubling of the far count (none without the far
  // spectra).
  int32_t ef = -32768;
  for (int32_t r = 0; r < fr.far_count; ++r) {
    if (2 * fr.far_exp[r] > ef) ef = 2 * fr.far_exp[r];
  }
  for (int32_t c = 1; c < fr.far_count; c *= 2) ++ef;
  for (int32_t i = 0; i < words; ++i) stats->pow_b[i] = 0;
  const int32_t fars = fx->spec_far != nullptr ? fr.far_count : 0;
  for (int32_t r = 0; r < fars; ++r) {
    const int32_t sh = ef - 2 * fr.far_exp[r];
    for (int32_t i = 0; i < words; ++i) {
      const int32_t v = sh >= 31 ? 0 : fr.a->far_power[r][i] >> sh;
      stats->pow_b[i] = vxf_sat32(static_cast<int64_t>(stats->pow_b[i]) + v);
    }
  }
  stats->e_pow_b = static_cast<int16_t>(ef);
  int16_t* gains = fr.a->gains;
  const auto* bcfg = reinterpret_cast<const vpb_band_cfg_t*>(fr.cfg + BS_T_SUP_GAIN);
  vx_sup_estimate(bcfg, stats, fx->sup_layout, gains, pow, e, 1, 0, 0, fr.fft);
  // The estimate's gains are Q15 (32767 passes a bin); their floor is the
  // band block's own lowest gain per band. The first suppression values
  // (716, 5120, 8192 at the start of the settings) are the band layout's
  // warp corner and scale and the first weight base, not gain limits: read
  // as lowest gains and a start-up length (vx_sup_gain) they would hold
  // every gain at -16 dB for the first 164 s and at -33 dB after.
  if (fx->sup_ceiling != nullptr) vx_sup_limit(32767, fx->sup_ceiling, gains, 0, 0, bands, fr.fft);
  vx_spec_gain_vec(spec, spec, fr.bins, gains, 0);  // Q15 gains
  vx_sup_post(gate_params, fx->sup_gate, spec, fr.exp[fr.primary], gains, 1, 0, 0, fr.bins, fr.fft);
}

// The gain pair of upper band `band` from the multi-microphone core, unless
// bit 9 of the switch word at tuning byte 14192 keeps it off; the pair stays
// as it is otherwise.
void UpperGain(const Frame& fr, int32_t* pair, int32_t band) {
  if (!Bit(fr, BS_F_MM) || (bs_cfg_rd32(fr.cfg, 14192) & (1 << 9)) != 0) return;
  bs_output_gain(fr.cfg, fr.data, pair, band);
}

// Output k's bands from the spectrum of microphone c: the two lowest bands
// synthesised, at 32 kHz the primary's upper bands beside the transform,
// delayed as it delays the lower ones (the other microphone's are silent).
void Synthesise(const Frame& fr, uint32_t k, int32_t c, int16_t* x, const int32_t* spec,
                int32_t e) {
  bs_frame_state_t* st = fr.st;
  int16_t* b0 = fr.a->block[0];
  int16_t* b1 = fr.a->block[1];
  if (fr.rf == 1) {
    vx_stft_synthesis(b0, spec, e, st->overlap[k][0], fr.n, fr.fft, 1, fr.a->scratch);
  } else {
    vx_stft_synthesis_2band(st->overlap[k][0], st->overlap[k][1], spec, e, b0, b1, fr.n, fr.fft,
                            fr.a->scratch);
  }
  vx_move16(b0, x, fr.n);
  if (fr.rf > 1) vx_move16(b1, x + fr.n, fr.n);
  if (fr.rf == 6) vx_fill16(x + 2 * fr.n, 4 * fr.n, 0);  // the merge adds the band above
  if (fr.rf != 4) return;
  for (int32_t j = 2; j < 4; ++j) {
    int32_t pair[2] = {32767, 32767};
    if (c == fr.primary) UpperGain(fr, pair, j);
    vx_upper_bands4(st->u.upper.hist[k][j - 2], fr.mic[c] + j * fr.n, fr.n, pair[0], 0,
                    st->u.upper.overlap[k][j - 2], b0, fr.fft, fr.a->scratch);
    vx_move16(b0, x + j * fr.n, fr.n);
  }
}

// Output k's bands merged back in place, between the normalisation to their
// headroom and its undo; the FIR banks keep the headroom of the frame before
// behind their states.
// 48 kHz: output k's two lowest bands merged back to the full rate with the
// primary's band above 8 kHz added when the primary feeds the output, at
// the smaller headroom of both.
void Merge6(const Frame& fr, uint32_t k, int16_t* x, bool primary_fed) {
  const int32_t count = 6 * fr.n;
  int16_t* up = nullptr;
  ef_frame_desc_t d = Desc(x, 6, fr.n);
  int32_t h = vx::BandsHeadroom(d, 0, 6);
  if (primary_fed) {
    up = fr.a->residual;  // the copy the merge takes, normalised with the bands
    vx_move16(fr.a->upper, up, count);
    const int32_t hu = vx_headroom16(up, count);
    if (hu < h) h = hu;
  }
  h -= 3;
  vx_shift16(x, x, count, h);
  if (up != nullptr) vx_shift16(up, up, count, h);
  int16_t& before = fr.st->merge_shift[k];
  vpb_fir_merge6(&fr.st->u.bank6.merge[k], 0, &d, &d, up, h, before, fr.work);
  before = static_cast<int16_t>(h);
  vx_shift16(x, x, count, -h);
}

void Merge(const Frame& fr, uint32_t k, int16_t* x, bool primary_fed) {
  if (fr.rf == 6) {
    Merge6(fr, k, x, primary_fed);
    return;
  }
  if (fr.rf != 2 && fr.rf != 4) return;
  void* st = fr.fx->merge[k];
  if (st == nullptr) return;
  // The first output's merged frame goes through the fixed eight-pole bank
  // after the FIR merge, with its section states of the output's record.
  auto* post = static_cast<int32_t*>(fr.fx->out_state[k]);
  ef_frame_desc_t d = Desc(x, fr.rf, fr.n);
  const int32_t count = fr.rf * fr.n;
  const int32_t h = vx::BandsHeadroom(d, 0, fr.rf) - (fr.rf == 2 ? 2 : 3);
  vx_shift16(x, x, count, h);
  if ((fr.flags & BS_F_DELAY_ALT) != 0) {
    auto* q = static_cast<vpb_qmf_state_t*>(st);
    if (fr.rf == 2) {
      vpb_qmf_merge2(q, 0, &d, &d, fr.work, h);
    } else {
      vpb_qmf_merge4(q, q + 1, q + 2, 0, &d, &d, fr.work, h);
    }
  } else if (fr.rf == 2) {
    auto* m = static_cast<vpb_fir_merge2_state_t*>(st);
    int16_t* before = reinterpret_cast<int16_t*>(m + 1);
    vpb_fir_merge2(m, 0, &d, &d, h, *before, fr.work);
    *before = static_cast<int16_t>(h);
    if (k == 0 && post != nullptr) vx_band_post2(&d, &d, post, 0, h);
  } else {
    auto* m = static_cast<vpb_fir_merge4_state_t*>(st);
    int16_t* before = reinterpret_cast<int16_t*>(m + 2);
    vpb_fir_merge4(m, m + 1, 0, &d, &d, h, *before, fr.work);
    *before = static_cast<int16_t>(h);
    if (k == 0 && post != nullptr) vx_band_post4(&d, &d, post, 0, h);
  }
  vx_shift16(x, x, count, -h);
}

// The output level ramp of the primary microphone's outputs: the applied
// gain moves towards its target by the tuned coefficient of its side.
int32_t RampGain(const Frame& fr) {
  mm_growth_t* g = fr.fx->growth;
  if ((fr.flags & kRamp) == 0 || g == nullptr || (bs_cfg_rd32(fr.cfg, BS_T_GROWTH) & 1) == 0) {
    return 32768;
  }
  const int32_t c = bs_cfg_rd16(fr.cfg, g->gain < g->target ? 14980u : 14982u);
  const int64_t step = ((static_cast<int64_t>(g->gain) - g->target) * c * 2 + 32768) >> 16;
  g->gain = vxf_sat32(static_cast<int64_t>(g->target) + step);
  return g->gain;
}

}  // namespace

extern "C" {

int32_t bs_process_frame(bs_lib_t* lib, void* out_desc, void* in_desc) {
  bs_lib_fields_t& f = lib->f;
  if (f.data == nullptr || f.data_ready != 1) return 1;
  sonvyre_in_desc_t in{};
  memcpy(&in, in_desc, SONVYRE_IN_DESC_SIZE(2));
  sonvyre_out_desc_t out{};
  memcpy(&out, out_desc, sizeof(out));
  Frame fr{};
  fr.cfg = f.cfg;
  fr.data = f.data;
  fr.fx = bs_data_fixed(f.data);
  fr.hdr = bs_data_header(f.data);
  fr.st = &fr.fx->frame;
  fr.a = reinterpret_cast<Arena*>(static_cast<uint8_t*>(f.data) + BS_DATA_ARENA_OFFSET);
  fr.work = fr.a->work;
  fr.flags = static_cast<uint32_t>(bs_cfg_rd32(f.cfg, BS_T_FLAGS));
  fr.rf = fr.hdr->rate_factor;
  fr.fft = fr.fx->fft_len;
  fr.bins = fr.fx->wide_bins;
  if (in.ptrs[0] == nullptr || in.ptrs[1] == nullptr) return 1;
  // Far-end data: word 4 set, at most two channels, each one given.
  const int32_t far_cfg = fr.hdr->far_channels;
  if (in.ptrs[2] != nullptr && far_cfg >= 1 && far_cfg <= BS_FAR_MAX) {
    fr.far_count = fr.hdr->far_mixed != 0 ? far_cfg : fr.hdr->far_used;
    for (int32_t r = 0; r < fr.far_count; ++r) {
      if (in.ptrs[2 + r] == nullptr) fr.far_count = 0;
    }
  }
  const bool processing = Bit(fr, BS_F_SPLIT_PATH);
  const bool wide = fr.rf == 2 && Bit(fr, BS_F_LEC) && Bit(fr, BS_F_WIDE16);
  // A longer call than the frame buffers hold is cut to a full frame.
  fr.n = static_cast<int32_t>(in.samples / static_cast<uint32_t>(fr.rf));
  if (fr.n > kBand) fr.n = kBand;
  if (fr.n <= 0) return 0;
  const int32_t count = fr.rf * fr.n;
  fr.primary = bs_cfg_rd16(f.cfg, BS_T_MODE) == 1 ? 1 : 0;
  for (int32_t c = 0; c < 2; ++c) {
    fr.mic[c] = fr.a->mic[c];
    vx_move16(in.ptrs[c], fr.mic[c], count);
    const int32_t g = bs_cfg_rd16(f.cfg, 36u + 2u * static_cast<uint32_t>(c));
    if (g != 0) vx_scale16(fr.mic[c], fr.mic[c], count, g, 2);
  }
  for (int32_t r = 0; r < fr.far_count; ++r) {
    fr.far[r] = fr.a->far[r];
    vx_move16(in.ptrs[2 + r], fr.far[r], count);
  }
  fr.mute = bs_cfg_rd16(f.cfg, BS_T_MUTE_ENABLE) != 0 && fr.fx->mic_break != nullptr;
  if (fr.mute) memcpy(&fr.mute_prm, f.cfg + BS_T_MUTE_ENABLE, sizeof(fr.mute_prm));
  MicDelay(fr);
  // 16 kHz wide-band mode: the pre-filter, the far-end high-pass and the
  // canceller on the whole frame as one band, before the band split.
  if (wide) {
    PreFilter(fr, 1, count);
    FarHighPass(fr, 1, count);
    EchoCancelTd(fr, 1, count, true);
  }
  BandSplit(fr);
  FarDelay(fr);
  if (!wide) {
    PreFilter(fr, fr.rf, fr.n);
    FarHighPass(fr, fr.rf, fr.n);
    EchoCancelTd(fr, fr.rf, fr.n, false);
  }
  MicCorrelation(fr);
  FrameLevel(fr, f.data);
  // Band gains of the microphones' first bands.
  if (!Bit(fr, BS_F_LEC) || !Bit(fr, BS_F_LEC_LINEAR)) {
    for (int32_t c = 0; c < 2; ++c) {
      const int32_t g = bs_cfg_rd16(f.cfg, 44u + 2u * static_cast<uint32_t>(c));
      if (g != 0) vx_scale16(fr.mic[c], fr.mic[c], fr.n * (fr.rf < 2 ? fr.rf : 2), g, 4);
    }
  }
  // Mute detection on the first bands of the primary and the other
  // microphone.
  if (fr.mute) {
    mm_mic_break_detect(&fr.mute_prm, fr.fx->mic_break, fr.mic[fr.primary], fr.mic[1 - fr.primary],
                        fr.n);
  }
  if (processing) {
    Spectra(fr);
    EchoCancelFd(fr);
    if (Bit(fr, BS_F_MM)) {
      MultiMic(fr, f.data);
    } else if (fr.st->frames < 32767) {
      ++fr.st->frames;
    }
    Suppression(fr);
  }
  // 48 kHz: the primary's band above 8 kHz, delayed as the transform delays
  // the bands below when processing is on, with the core's gain of band 2.
  if (fr.rf == 6) {
    if (processing && fr.fx->upper6_hist != nullptr) {
      int32_t pair[2] = {32767, 32767};
      UpperGain(fr, pair, 2);
      vx_upper_bands6(fr.fx->upper6_hist, fr.a->residual, fr.n, pair[0], 0, fr.fx->upper6_overlap,
                      fr.a->upper, fr.fft);
    } else {
      vx_move16(fr.a->residual, fr.a->upper, count);
    }
  }
  // Outputs: each from the microphone its channel map names; the one of the
  // output mode is the primary's, and with far-end data and echo
  // cancellation the primary after the canceller only. Output k goes to the
  // k-th pointer of the output record, whatever it carries: the adapter
  // hands over its primary, LEC and NR ports in that order with output mode
  // 2, so its LEC port receives the second microphone's output and its NR
  // port the echo-cancelled primary, where the module's callers read them.
  int16_t* ports[kOutputsMax] = {out.primary, out.lec, out.nr};
  uint32_t outputs = static_cast<uint32_t>(bs_cfg_rd16(f.cfg, BS_T_OUTPUTS));
  if (outputs < 1) outputs = 1;
  if (outputs > kOutputsMax) outputs = kOutputsMax;
  const int32_t out_mode = bs_cfg_rd16(f.cfg, BS_T_OUT_MODE);
  const int32_t ramp = RampGain(fr);
  const int32_t out_gain = bs_cfg_rd16(f.cfg, 34);
  for (uint32_t k = 0; k < outputs; ++k) {
    int16_t* x = ports[k];
    if (x == nullptr) continue;
    int32_t m = bs_cfg_rd16(f.cfg, 24u + 2u * k);
    if (m != 0 && m != 1) m = fr.primary;
    const bool mode_out = static_cast<int32_t>(k) == out_mode;
    if (!processing) {
      if (mode_out) m = fr.primary;
      vx_move16(fr.mic[m], x, count);
    } else if (mode_out && Bit(fr, BS_F_LEC) && fr.far_count > 0) {
      m = fr.primary;
      if (fr.fd_echo) {
        Synthesise(fr, k, m, x, fr.a->echo_spec, fr.echo_exp);
      } else {
        vx_move16(fr.mic[m], x, count);
      }
    } else {
      Synthesise(fr, k, m, x, MicSpectrum(fr, m), fr.exp[m]);
    }
    // The level gate of mute detection on the primary output's first band.
    if (k == 0 && fr.mute) vx_mic_break_apply(&fr.mute_prm, fr.fx->mic_break, x, fr.n);
    Merge(fr, k, x, m == fr.primary);
    if (m != fr.primary) continue;
    if (ramp != 32768) {
      for (int32_t i = 0; i < count; ++i) {
        x[i] = vxf_sat16((static_cast<int64_t>(x[i]) * ramp) >> 15);
      }
    }
    if (out_gain != 0) vx_scale16(x, x, count, out_gain, 4);
  }
  return 0;
}

}  // extern "C"
