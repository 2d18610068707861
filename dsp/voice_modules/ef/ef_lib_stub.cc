// Stand-in EF library: the table contract with its sizes and ids, audio
// passed through on the primary output; the echo-canceller (LEC) output runs
// the DC filter bank, the time-domain echo canceller and the frequency-domain
// adaptive filter on near channel 0 against far channel 0 (16 kHz, 20 ms
// frames), and the noise reduction (NR) output runs noise suppression and
// level control on the LEC output, until the EF frame process lands. The
// suppression chain's states live in the data memory behind the stub's own
// part of it, and so do the rate paths: at 8000 Hz near and far are converted
// to 16000 Hz and both outputs back (the sample-rate converter); at 48000 Hz
// the FIR split takes 0 .. 8 kHz into two 8 kHz bands, the 32 kHz merge of
// the low half joins them (its band pair is the 48 kHz split's) and the
// converter takes them to 16 kHz; on the way back the converter, the 32 kHz
// split of the low half and the 48 kHz merge, which adds the microphone's
// band above 8 kHz back unprocessed. 32000 Hz frames keep near channel 0 on
// both outputs. Beside the outputs the detection stage runs on each 10 ms
// half of the 16 kHz stage: the energy activity detector on the half's mean
// power, at 16000 Hz ports the two-microphone mute detector and the
// microphone gain calibrator (noise-floor mode) on near channels 0 and 1,
// the minimum-statistics noise tracker, the minima-controlled update, the
// noise reference with the noise magnitude and the per-bin logarithmic SNR
// on the spectrum the frequency-domain filter leaves, and the level gate on
// the NR output in the mute detector's record. Their results are
// read back through the summary monitor (PID 8) and the mute-detection
// values (0x1012).
#include <cstddef>
#include <cstring>

#include "mmb_calib.h"
#include "voice/ef_lib.h"
#include "voice/vx_stub_lib.h"
#include "vpb_blocks.h"
#include "vpb_echo.h"
#include "vpb_level.h"
#include "vpb_noise.h"
#include "vpb_nr_chain.h"
#include "vx_fixed.h"

namespace {

constexpr vx::stub::MonitorAnswer kMonitors[] = {
    {0x8, 0x2000},    {0x1015, 0x2001}, {0x1011, 0x2002}, {0x1012, 0x2003}, {0x1014, 0x2004},
    {0x1013, 0x2005}, {0x9, 0x2012},    {0x1022, 0x2011}, {0xC, 0x2010},    {0x10, 0x2018},
    {0x1C, 0x201F},   {0x15, 0x2020},   {0x1023, 0x2021},
};

constexpr vx::stub::Config kConfig{
    EF_LIB_MEM_SIZE,         false,           0, 0, false, 4, 3, kMonitors, std::size(kMonitors),
    EF_LIB_PID_ACCEL_HANDLE, EF_LIB_PID_MODEL};

// ---- The echo stage in the instance memory behind the stub's state -----------
constexpr int32_t kTaps = 640;
constexpr int32_t kHalf = 160;  // the cancellers' frame: half of a 20 ms frame
constexpr int32_t kN = 256;     // framing of the frequency-domain filter
constexpr int32_t kBins = kN / 2 + 1;

struct EchoStage {
  vpb_lec_cfg_t lec_cfg;
  vpb_fdaf_cfg_t fdaf_cfg;
  vpb_lec_state_t* lec;
  vpb_fdaf_state_t* fdaf;
  int16_t far_hist[kHalf];
  int16_t mic_hist[kHalf];
  int32_t ola[kHalf];
  int32_t spec[2 * kBins];
  int32_t far_bins[kBins], far_pow[kBins], mic_bins[kBins], mic_pow[kBins], est[kBins];
  int16_t lec_scratch[VPB_LEC_FRAME_MAX];
  alignas(8) uint8_t fdaf_work[20 * kBins];  // int32 arrays inside
  int32_t scratch[VPB_SYNTHESIS_SCRATCH_WORDS];
  vpb_biquad_bank_t dc;  // DC filter bank: a 50 Hz high-pass
  int32_t dc_state[VPB_BIQUAD_STATE_WORDS];
  vpb_nr_chain_t* nr;      // in the data memory; null until it is installed
  struct RateStage* rate;  // in the data memory, beside the chain
  struct DetectStage* detect;  // in the data memory, after the rate paths
};

constexpr int32_t kDcCutoffHz = 50;
constexpr int32_t kFrame16 = 2 * kHalf;  // a 20 ms frame at 16 kHz
constexpr int32_t kBlock = 160;          // the 8 kHz block of the band splits
constexpr int32_t kFrame48 = 6 * kBlock;
constexpr int32_t kFrame32 = 4 * kBlock;
constexpr int32_t kConverterBytes = 3072;
// What the 48 kHz bands pass through beyond the split and merge that the
// residual is timed for (579 samples): the 32 kHz merge and split of the low
// half, the converters to 16 kHz and back and the stage's framing, together
// 739 samples at 48 kHz (the LEC output follows the microphone by 1318).
constexpr int32_t kResidualDelay = 739;
constexpr int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
constexpr int32_t kFirWork = Max(Max(VPB_FIR_SPLIT6_WORK(kBlock), VPB_FIR_MERGE6_WORK(kBlock)),
                                 Max(VPB_FIR_SPLIT4_WORK(kBlock), VPB_FIR_MERGE4_WORK(kBlock)));

// The paths that bring 8000 and 48000 Hz frames to the 16 kHz stage and back.
// Index 0 of each pair serves near channel 0 (then the LEC output), index 1
// far channel 0 (then the NR output).
struct RateStage {
  uint32_t rate;  // the port rate the paths were laid out for
  // Converters to 16 kHz (near, far) and back (LEC, NR output): 8000 Hz
  // frames directly, 48000 Hz frames from and to the 32 kHz low half.
  vpb_resamp_state_t up8_cfg, down8_cfg, down32_cfg, up32_cfg;
  alignas(8) uint8_t to16_mem[2][kConverterBytes];
  alignas(8) uint8_t from16_mem[2][kConverterBytes];
  // 48000 Hz: near and far split to bands and merged to the low half at
  // 32 kHz; LEC and NR output split again and merged to 48 kHz with the
  // microphone's residual.
  vpb_fir_split6_state_t split6[2];
  vpb_fir_merge4_state_t merge4[2];
  vpb_fir_split4_state_t split4[2];
  vpb_fir_merge6_state_t merge6[2];
  int16_t residual[kResidualDelay + kFrame48];  // delay line, newest frame last
  int16_t far_residual[kFrame48];               // not used
  int16_t far[kFrame48];
  int16_t work[kFirWork];
  // The 16 kHz frames of the stage.
  int16_t lec16[kFrame16], far16[kFrame16], nr16[kFrame16];
};

constexpr size_t Round8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// ---- The detection stage ------------------------------------------------------
// Four 500 Hz bands of the 129-bin spectrum (62.5 Hz a bin) whose noise
// levels the summary monitor reports: 500-1000, 1500-2000, 3500-4000 and
// 6500-7000 Hz.
constexpr int32_t kReportBands[4] = {8, 24, 56, 104};
constexpr int32_t kReportBandBins = 8;
constexpr int32_t kTrackerSplit = 8;  // adaptive smoothing from 500 Hz up
constexpr int32_t kCalBins = 257;     // the calibrator reads bins 0 .. 256

struct DetectStage {
  vpb_minstat_cfg_t trk_cfg;
  vpb_vad_cfg_t vad_cfg;
  vpb_vad_state_t vad;
  vpb_ns_cfg_t ns_cfg;
  vpb_nsctl_cfg_t ctl_cfg;
  vpb_actgate_prm_t mute_prm;
  vpb_actgate_state_t mute;
  mmb_cfg_t cal_cfg;
  mmb_state_t* cal;
  vpb_minstat_state_t* trk;
  vpb_ns_state_t* ns;
  vpb_nsctl_state_t* ctl;
  int32_t halves;
  int16_t cal_gain;  // the calibrator's gain of microphone 1, Q13
  int16_t pad;
  int16_t hist[2][kN];  // analysis histories of near channels 0 and 1
  int32_t spec[2 * kBins];
  int32_t packed[kBins];
  int32_t pow[kBins];
  int32_t cal_pow[2][kCalBins];
  int32_t scratch[VPB_ANALYSIS_SCRATCH_WORDS];
};

// The stand-in's tuning of the mute detector, for 160-sample calls (10 ms):
// floor blocks of 50 calls, a 4-call decision window, the done flag after
// 50 calls (0.5 s) with near channel 0 far weaker than channel 1 or under
// the mute threshold, the energy of a 160-sample block at about -60 dBFS.
vpb_actgate_prm_t MutePrm() {
  vpb_actgate_prm_t p{};
  p.block_len = 50;
  p.act_scale = 32767;
  p.ratio_shift = 4;
  p.window = 4;
  p.hold_len = 50;
  p.floor_thr = 1200;
  p.mute_thr = 1300;
  return p;
}

// The calibrator in noise-floor mode for two microphones over 250 .. 8000 Hz
// of the 129-bin spectrum, levels within 2^3 of each other compared, with
// the hold option: it pauses while the mute detector finds one microphone
// far weaker than the other (a muted or covered microphone is no measure).
mmb_cfg_t CalCfg() {
  mmb_cfg_t c{};
  c.mics = 2;
  c.mode = 0;
  c.check = 32;
  c.hold = 1;
  c.tail.floor.count = 2;
  c.tail.floor.shift = 3;
  c.tail.floor.bands[0][0] = 4;
  c.tail.floor.bands[0][1] = 64;
  c.tail.floor.bands[1][0] = 65;
  c.tail.floor.bands[1][1] = kBins - 1;
  return c;
}

// The stand-in's tuning of the other suppression-stage blocks: dual-rate
// smoothing with 5 start-up frames following the input, then weights 0.9 and
// 0.5 on the old copies; deviation tracking over 3 frames (weights 0.9 and
// 0.95); the noise reference's source weights (fields 742, 743) 0.25 and its
// magnitude weight 0.9; secondary-gain regions at bins 40, 80, 160 with
// floors 3000 to 5000.
// These are not fitted to a scene (the secondary gain sits at unity on
// stationary noise with them); the tracker's, the minima-controlled update's
// and the activity detector's tunings are their blocks' defaults.
void NsTuning(vpb_ns_cfg_t* c) {
  int16_t* f = c->f;
  f[16] = 5, f[21] = f[22] = 0, f[23] = 29491, f[24] = 16384, f[26] = 32767;
  f[31] = 3, f[32] = 29491, f[33] = 31130, f[34] = 16384, f[35] = 8192, f[36] = 32767;
  f[37] = 40, f[38] = 80, f[39] = 160;
  f[40] = 100, f[41] = 3000, f[42] = 50, f[43] = 2;
  f[44] = 100, f[45] = 3000, f[46] = 40, f[47] = 100, f[48] = 60;
  f[49] = 16384, f[50] = 0, f[51] = 16384, f[52] = 3000, f[168] = 5000;
  f[118] = 1000, f[119] = 2000, f[120] = 3000, f[121] = 4000;
  f[742] = 8192, f[743] = 8192, f[746] = 29491;
}

// Lays the detection stage out in `size` bytes at `mem` (8-byte aligned);
// null when a block's size query fails or the area is short.
DetectStage* InitDetect(void* mem, size_t size) {
  auto* d = static_cast<DetectStage*>(mem);
  size_t at = Round8(sizeof(DetectStage));
  if (at > size) return nullptr;
  std::memset(d, 0, sizeof(*d));
  d->trk_cfg = vpb_minstat_defaults(0, kBins - 1);
  d->vad_cfg = vpb_vad_defaults();
  vpb_mcra_defaults(&d->ns_cfg);
  NsTuning(&d->ns_cfg);
  d->mute_prm = MutePrm();
  d->cal_cfg = CalCfg();
  mmb_mem_size_t cal_size{};
  const size_t sizes[5] = {vpb_minstat_init(&d->trk_cfg, nullptr),
                           vpb_minstat_init(&d->vad_cfg.tracker_cfg, nullptr),
                           vpb_ns_init(&d->ns_cfg, nullptr, nullptr, 0, kN, 0),
                           vpb_nsctl_init(&d->ctl_cfg, nullptr, 0, kN),
                           mmb_get_mem_size(&d->cal_cfg, &cal_size) == 0 ? cal_size.size : 0};
  void* areas[5];
  uint8_t* base = static_cast<uint8_t*>(mem);
  for (int32_t i = 0; i < 5; ++i) {
    if (sizes[i] == 0 || at + Round8(sizes[i]) > size) return nullptr;
    areas[i] = base + at;
    std::memset(areas[i], 0, sizes[i]);
    at += Round8(sizes[i]);
  }
  if (vpb_minstat_init(&d->trk_cfg, areas[0]) != 0 ||
      vpb_ns_init(&d->ns_cfg, areas[2], nullptr, 0, kN, 0) != 0 ||
      vpb_nsctl_init(&d->ctl_cfg, areas[3], 0, kN) != 0 ||
      mmb_init(&d->cal, &d->cal_cfg, areas[4], (uint32_t)sizes[4]) != 0) {
    return nullptr;
  }
  d->trk = static_cast<vpb_minstat_state_t*>(areas[0]);
  vpb_vad_init(&d->vad_cfg, &d->vad, areas[1]);
  d->ns = static_cast<vpb_ns_state_t*>(areas[2]);
  d->ctl = static_cast<vpb_nsctl_state_t*>(areas[3]);
  vpb_level_track_init(&d->mute_prm, &d->mute);
  d->cal_gain = 8192;
  return d;
}

// The 16-bit magnitude of a power mantissa m over 2^E, over 2^MagnitudeExp(E):
// an even E first halves the mantissa (one exponent step down).
int16_t Magnitude(int32_t m, int32_t e_odd) {
  const int32_t v = e_odd != 0 ? m : m >> 1;
  return (int16_t)(vx_sqrt_q32(v > 0 ? v : 0, 0, 0) >> 16);
}
int16_t MagnitudeExp(int32_t e) {
  const int32_t odd = (e & 1) != 0 ? e : e - 1;
  return (int16_t)(15 - (31 - odd) / 2);
}

// Noise estimation on one half's spectrum (packed, exponent e), in the order
// of the suppression stage: the tracker, the minima-controlled update, the
// dual-rate smoothing, the mean and deviation tracking, the noise reference
// with the noise magnitude, the logarithmic SNR and the secondary gain.
void NoiseHalf(DetectStage* d, const int32_t* packed, int16_t e) {
  vx_cpow16_q31(packed, d->pow, kBins);
  // Bin powers as mantissas over 2^e_pow: a packed value m stands for
  // m 2^(e - 15), its power for pow 2^(2 e - 31).
  const int16_t e_pow = (int16_t)(31 - 2 * e);
  vpb_minstat_process(&d->trk_cfg, d->trk, d->pow, e_pow, 0, d->halves == 0, kTrackerSplit);
  vpb_ns_state_t* ns = d->ns;
  auto* mcra = reinterpret_cast<vpb_mcra_state_t*>(ns->mcra);
  vpb_mcra_update(&d->ns_cfg, mcra, d->pow, e_pow, 0, kBins, 0, 0);
  // Magnitudes: the spectrum's, the tracker's noise (the noise reference's
  // bin source) and the minima-controlled noise.
  for (int32_t k = 0; k < kBins; ++k) ns->ps_in[k] = Magnitude(d->pow[k], e_pow & 1);
  ns->e_ps_in = MagnitudeExp(e_pow);
  for (int32_t k = 0; k < kBins; ++k) {
    ns->ns_src_b[k] = Magnitude(d->trk->noise[k], d->trk->e_noise & 1);
    ns->ns_mcra_mag[k] = Magnitude(mcra->noise_psd[k], mcra->e_noise_psd & 1);
  }
  ns->e_ns_src_b = MagnitudeExp(d->trk->e_noise);
  ns->e_ns_mcra_mag = MagnitudeExp(mcra->e_noise_psd);
  vpb_psd_smooth_update(&d->ns_cfg, ns, 0, 0);
  vpb_noise_track_update(&d->ns_cfg, ns, d->ctl);
  vpb_noise_ref_update(nullptr, &d->ns_cfg, ns, d->ctl_cfg.f, d->ctl, ns->ps_in, ns->e_ps_in, 32767,
                       15, 0);
  d->ctl->frame_flag = 1;
  vpb_snr_log_update(&d->ns_cfg, ns, d->ctl);
  vpb_gain2_update(&d->ns_cfg, ns, 0, 1);
  if (d->halves < 0x7FFFFFFF) ++d->halves;
}

// The calibrator on one half of near channels 0 and 1: their power spectra
// in noise-floor mode, then its gain of microphone 1.
void CalibrateHalf(DetectStage* d, const int16_t* mic0, const int16_t* mic1) {
  const int16_t* mics[2] = {mic0, mic1};
  int16_t exps[2];
  for (int32_t m = 0; m < 2; ++m) {
    vpb_frame_analysis(d->hist[m], mics[m], kHalf, d->spec, &exps[m], kN, 1, d->scratch);
    for (int32_t b = 0; b < kBins; ++b)
      d->packed[b] = vx_pack_q15x2(d->spec[2 * b], d->spec[2 * b + 1]);
    vx_cpow16_q31(d->packed, d->cal_pow[m], kBins);
    // The calibrator scales each power by 2^(2 exponent): 12 below the
    // analysis exponent puts speech and noise levels between its floor and
    // the 32-bit limit.
    exps[m] = (int16_t)(exps[m] - 12);
  }
  const void* signals[2] = {d->cal_pow[0], d->cal_pow[1]};
  const int32_t hold = d->mute.user[0] != 0 || d->mute.user[1] != 0 ? 1 : 0;
  if (mmb_process(d->cal, signals, exps, hold) != 0) return;
  int16_t info[2];
  int32_t len = 0;
  if (mmb_get_info(d->cal, 1, info, (int32_t)sizeof(info), &len) == 0 && info[0] == 2) {
    d->cal_gain = info[1];
  }
}

// A report band's power: the sum of its bins (at exponent e) as a mantissa
// of at most 31 bits over 2^exponent.
void BandPower(const int32_t* v, int16_t e, int32_t b0, int32_t out[2]) {
  int64_t sum = 0;
  for (int32_t k = b0; k < b0 + kReportBandBins; ++k) sum += v[k] > 0 ? v[k] : 0;
  int32_t sh = 0;
  while ((sum >> sh) > 0x7FFFFFFF) ++sh;
  out[0] = (int32_t)(sum >> sh);
  out[1] = e - sh;
}

// The summary monitor's detection fields (PID 8, 336 bytes; the stub's
// frame counters stay in bytes 0 .. 7): byte 8 the activity decision, byte
// 10 the level gate's window decision, byte 12 the smallest noise-magnitude
// mantissa and bytes 14 and 80 the smallest and largest secondary gain of
// bins 1 .. 128 (int16 each); bytes 16 .. 47 the tracker's and bytes 48 .. 79
// the minima-controlled update's noise power in the four report bands, each
// a pair of int32 (mantissa, exponent: the power is mantissa / 2^exponent);
// half-word 115 the calibrator's gain of microphone 1 (Q13).
constexpr uint32_t kSummaryBytes = 336;
void WriteSummary(const DetectStage* d, uint8_t* out) {
  const int16_t active = d->vad.active;
  std::memcpy(out + 8, &active, 2);
  std::memcpy(out + 10, &d->mute.gate.decision, 2);
  int16_t mag_min = 32767, g_min = 32767, g_max = -32768;
  for (int32_t k = 1; k < kBins; ++k) {
    mag_min = d->ns->ns_mag[k] < mag_min ? d->ns->ns_mag[k] : mag_min;
    g_min = d->ns->gain2_raw[k] < g_min ? d->ns->gain2_raw[k] : g_min;
    g_max = d->ns->gain2_raw[k] > g_max ? d->ns->gain2_raw[k] : g_max;
  }
  std::memcpy(out + 12, &mag_min, 2);
  std::memcpy(out + 14, &g_min, 2);
  std::memcpy(out + 80, &g_max, 2);
  const auto* mcra = reinterpret_cast<const vpb_mcra_state_t*>(d->ns->mcra);
  for (int32_t b = 0; b < 4; ++b) {
    int32_t v[2];
    BandPower(d->trk->noise, d->trk->e_noise, kReportBands[b], v);
    std::memcpy(out + 16 + 8 * b, v, 8);
    BandPower(mcra->noise_psd, mcra->e_noise_psd, kReportBands[b], v);
    std::memcpy(out + 48 + 8 * b, v, 8);
  }
  std::memcpy(out + 2 * 115, &d->cal_gain, 2);
}

// The mute-detection values (0x1012, six int16): no microphone-break
// detector (0, 0, 0), then the first and second flags and the done flag of
// the two-microphone mute detector.
void WriteMuteValues(const DetectStage* d, uint8_t* out) {
  const int16_t v[6] = {0, 0, 0, d->mute.user[0], d->mute.user[1], d->mute.user[3]};
  std::memcpy(out, v, sizeof(v));
}

constexpr size_t kStageAt = Round8(sizeof(vx::stub::State));
// Data memory: the stub's part, then the suppression chain (its layout,
// band statistics and band floor for 129 bins fit in this).
constexpr uint32_t kNrAt = (uint32_t)Round8(vx::stub::kDataSize);
constexpr uint32_t kNrBytes = 131072;
constexpr uint32_t kRateAt = kNrAt + kNrBytes;
constexpr uint32_t kDetectAt = kRateAt + (uint32_t)Round8(sizeof(RateStage));
constexpr uint32_t kDetectBytes = 262144;
constexpr uint32_t kEfDataSize = kDetectAt + kDetectBytes;

EchoStage* StageOf(void* handle) {
  return reinterpret_cast<EchoStage*>(static_cast<uint8_t*>(handle) + kStageAt);
}

// Lays the stage out after the stub state; false when the memory is short.
bool InitStage(void* memory, uint32_t size) {
  auto* st = StageOf(memory);
  size_t at = kStageAt + Round8(sizeof(EchoStage));
  if (at > size) return false;
  std::memset(st, 0, sizeof(*st));
  vpb_lec_default_cfg(&st->lec_cfg, kTaps);
  vpb_fdaf_default_cfg(&st->fdaf_cfg);
  const int32_t lec_size = vpb_lec_init(&st->lec_cfg, nullptr, 1, 1, 0, 1, 0, 2, kHalf, 0);
  const int32_t fdaf_size = vpb_fdaf_init(&st->fdaf_cfg, nullptr, 1, 1, kBins, kBins);
  if (lec_size <= 0 || fdaf_size <= 0 ||
      at + Round8((size_t)lec_size) + Round8((size_t)fdaf_size) > size) {
    return false;
  }
  uint8_t* base = static_cast<uint8_t*>(memory);
  st->lec = reinterpret_cast<vpb_lec_state_t*>(base + at);
  at += Round8((size_t)lec_size);
  st->fdaf = reinterpret_cast<vpb_fdaf_state_t*>(base + at);
  std::memset(st->fdaf, 0, (size_t)fdaf_size);
  int32_t dc[5];
  vpb_biquad_coef_interp(kDcCutoffHz, dc);
  vpb_biquad_bank_init(&st->dc, dc);
  return vpb_lec_init(&st->lec_cfg, st->lec, 1, 1, 0, 1, 0, 2, kHalf, 0) == 0 &&
         vpb_fdaf_init(&st->fdaf_cfg, st->fdaf, 1, 1, kBins, kBins) == 0;
}

int16_t Analyse(EchoStage* st, int16_t* hist, const int16_t* x, int32_t* packed) {
  int16_t e = 0;
  vpb_frame_analysis(hist, x, kHalf, st->spec, &e, kN, 1, st->scratch);
  for (int32_t b = 0; b < kBins; ++b)
    packed[b] = vx_pack_q15x2(st->spec[2 * b], st->spec[2 * b + 1]);
  return e;
}

// The DC filter bank on one 16 kHz frame in place, at full precision: the
// frame is shifted up by its headroom less one for the filter and back after.
void DcFilter(EchoStage* st, int16_t* x) {
  const int32_t h = vx_headroom16(x, kFrame16);
  vx_shift16(x, x, kFrame16, h - 1);
  ef_frame_desc_t f{};
  f.channel_count = 1;
  f.block_count = 1;
  f.block_len = (int16_t)kFrame16;
  f.ch[0] = x;
  vpb_biquad_bank_run(&st->dc, &f, &f, st->dc_state, 0, 0, 1, h - 1);
  vx_shift16(x, x, kFrame16, 1 - h);
}

// One 160-sample half: the activity detector, the mute detector on the
// microphones (when given),
// the time-domain canceller in place on `lec`, the frequency-domain filter
// through analysis and synthesis, and between the two the calibrator (with
// the microphones) and the noise estimation on the filter's spectrum.
void RunHalf(EchoStage* st, int16_t* lec, const int16_t* far, const int16_t* mic0,
             const int16_t* mic1) {
  DetectStage* d = st->detect;
  const bool mics = d != nullptr && mic0 != nullptr && mic1 != nullptr;
  // The activity detector on the half's mean power, then the mute detector,
  // whose gate takes the decision (no echo-activity fields: use 0, mask 1).
  if (d != nullptr) vpb_vad_update(&d->vad_cfg, &d->vad, vx_dot16_q31(lec, lec, kHalf, 204), 1);
  if (mics) {
    d->mute.gate.use = 0;
    d->mute.gate.mask = 1;
    d->mute.gate.enable = d->vad.active;
    ef_mute_detect_update(&d->mute_prm, &d->mute, mic0, mic1, kHalf);
  }
  vpb_lec_frame_t mf = {1, 1, kHalf, {lec}};
  vpb_lec_frame_t rf = {0, 1, kHalf, {const_cast<int16_t*>(far)}};
  vpb_lec_process(&st->lec_cfg, st->lec, &mf, &rf, 0, 0, st->lec_scratch);
  const int16_t ef = Analyse(st, st->far_hist, far, st->far_bins);
  int16_t em = Analyse(st, st->mic_hist, lec, st->mic_bins);
  vx_cpow16_q31(st->far_bins, st->far_pow, kBins);
  vx_cpow16_q31(st->mic_bins, st->mic_pow, kBins);
  int32_t* spec[1] = {st->mic_bins};
  const int32_t* pow[1] = {st->mic_pow};
  int32_t* est[1] = {st->est};
  int16_t est_exp = 0;
  vpb_fdaf_process(&st->fdaf_cfg, st->fdaf, st->fdaf_work, (int32_t)sizeof(st->fdaf_work),
                   st->far_bins, st->far_pow, ef, spec, pow, &em, est, &est_exp, 1, 0);
  if (mics) CalibrateHalf(d, mic0, mic1);
  if (d != nullptr) NoiseHalf(d, st->mic_bins, em);
  vpb_frame_synthesis(st->ola, st->mic_bins, em, lec, kHalf, kN, 1, st->scratch);
}

// One 20 ms frame at 16 kHz: DC filter, both echo cancellers in place on
// `lec`, then (when the chain is laid out) suppression into `nr`. The
// microphones (null at other port rates) feed the mute detector and the
// calibrator.
void RunFrame16(EchoStage* st, int16_t* lec, const int16_t* far, int16_t* nr,
                const int16_t* mic0 = nullptr, const int16_t* mic1 = nullptr) {
  DcFilter(st, lec);
  for (int32_t h = 0; h < 2; ++h) {
    RunHalf(st, lec + h * kHalf, far + h * kHalf, mic0 != nullptr ? mic0 + h * kHalf : nullptr,
            mic1 != nullptr ? mic1 + h * kHalf : nullptr);
  }
  if (st->nr != nullptr && nr != nullptr) {
    for (int32_t h = 0; h < 2; ++h) {
      vpb_nr_chain_frame(st->nr, lec + h * kHalf, nr + h * kHalf);
      // The level gate on the output, beside the mute detector's record.
      if (mic0 != nullptr && st->detect != nullptr) {
        vpb_level_gate_update(&st->detect->mute_prm, &st->detect->mute, nr + h * kHalf, kHalf);
      }
    }
  }
}

ef_frame_desc_t Frame(int16_t* x, int32_t blocks) {
  ef_frame_desc_t f{};
  f.channel_count = 1;
  f.block_count = (int16_t)blocks;
  f.block_len = (int16_t)kBlock;
  f.ch[0] = x;
  return f;
}

// 48 kHz to the 16 kHz stage: 0 .. 8 kHz split into two 8 kHz bands in place
// (channel k's state; the near channel's band above 8 kHz goes into the
// residual delay line), merged to the low half at 32 kHz and converted into
// x16. Near and far both take the split's residual form: without a residual
// buffer the split low-passes with another filter, and the cancellers would
// see the two through different paths.
void Down48(RateStage* r, int32_t k, int16_t* x, bool keep_residual, int16_t* x16) {
  const ef_frame_desc_t f6 = Frame(x, 6), f4 = Frame(x, 4);
  int16_t* residual = r->far_residual;
  if (keep_residual) {
    std::memmove(r->residual, r->residual + kFrame48, sizeof(int16_t) * kResidualDelay);
    residual = r->residual + kResidualDelay;
  }
  vpb_fir_split6(&r->split6[k], 0, &f6, &f6, residual, r->work);
  vpb_fir_merge4(&r->merge4[k], nullptr, 0, &f4, &f4, 0, 0, r->work);
  vpb_resamp_process(&r->down32_cfg, r->to16_mem[k], x, kFrame32, x16, kFrame16);
}

// A 16 kHz frame back to 48 kHz: converted to the low half at 32 kHz, split
// into its two bands, merged with the residual of as many samples ago as the
// bands took.
void Up48(RateStage* r, int32_t k, const int16_t* x16, int16_t* out) {
  vpb_resamp_process(&r->up32_cfg, r->from16_mem[k], x16, kFrame16, out, kFrame32);
  const ef_frame_desc_t f4 = Frame(out, 4), f6 = Frame(out, 6);
  vpb_fir_split4(&r->split4[k], nullptr, 0, &f4, &f4, r->work);
  vpb_fir_merge6(&r->merge6[k], 0, &f6, &f6, r->residual, 0, 0, r->work);
}

// Lays the rate paths out for the port rate; false when a converter does not
// fit its area. Other rates than 8000 and 48000 Hz need none.
bool InitRate(RateStage* r, uint32_t rate) {
  std::memset(r, 0, sizeof(*r));
  r->rate = rate;
  const vpb_resamp_state_t* to16 = nullptr;
  const vpb_resamp_state_t* from16 = nullptr;
  int32_t len = 0, size = 0;
  if (rate == 8000) {
    if (vpb_resamp_config(&r->up8_cfg, 8000, 16000, 16, kFrame16 / 2, &len) != 0 ||
        len != kFrame16 || vpb_resamp_config(&r->down8_cfg, 16000, 8000, 16, kFrame16, &len) != 0 ||
        len != kFrame16 / 2) {
      return false;
    }
    to16 = &r->up8_cfg;
    from16 = &r->down8_cfg;
  } else if (rate == 48000) {
    if (vpb_resamp_config(&r->down32_cfg, 32000, 16000, 16, kFrame32, &len) != 0 ||
        len != kFrame16 || vpb_resamp_config(&r->up32_cfg, 16000, 32000, 16, kFrame16, &len) != 0 ||
        len != kFrame32) {
      return false;
    }
    to16 = &r->down32_cfg;
    from16 = &r->up32_cfg;
  } else {
    return true;
  }
  for (const vpb_resamp_state_t* cfg : {to16, from16}) {
    if (vpb_resamp_get_mem_size(cfg, &size) != 0 || size > kConverterBytes) return false;
  }
  for (int32_t k = 0; k < 2; ++k) {
    if (vpb_resamp_init(to16, r->to16_mem[k], kConverterBytes) != 0 ||
        vpb_resamp_init(from16, r->from16_mem[k], kConverterBytes) != 0) {
      return false;
    }
  }
  return true;
}

// Lays the suppression chain and the rate paths out in the installed data
// memory; they stay off when the memory is short or not 8-byte aligned.
void InitNr(void* handle) {
  const vx::stub::State* s = vx::stub::StateOf(handle);
  EchoStage* st = StageOf(handle);
  st->nr = nullptr;
  st->rate = nullptr;
  st->detect = nullptr;
  if (s == nullptr || s->installed == 0 || s->data == nullptr || s->data_size < kEfDataSize ||
      (reinterpret_cast<uintptr_t>(s->data) & 7) != 0) {
    return;
  }
  auto* rate = reinterpret_cast<RateStage*>(static_cast<uint8_t*>(s->data) + kRateAt);
  if (InitRate(rate, s->io.sample_rate)) st->rate = rate;
  st->detect = InitDetect(static_cast<uint8_t*>(s->data) + kDetectAt, kDetectBytes);
  vpb_nr_tuning_t t;
  vpb_nr_default_tuning(&t);
  t.level_control = 1;
  t.level_gate = 1;
  t.level.release_w = 30310;  // 0.925: the held level follows the gated speech
  void* at = static_cast<uint8_t*>(s->data) + kNrAt;
  if (vpb_nr_chain_init(&t, at, (int32_t)kNrBytes) == 0) st->nr = static_cast<vpb_nr_chain_t*>(at);
}

}  // namespace

extern "C" int32_t ef_lib_get_mem_req(uint32_t query_id, void* mem_req, int32_t static_cfg_id,
                                      void* static_cfg, uint32_t rec_size, uint32_t* alignment) {
  return vx::stub::GetMemReq(kConfig, query_id, mem_req, static_cfg_id, static_cfg, rec_size,
                             alignment);
}

extern "C" int32_t ef_lib_init(void** handle, void* memory, uint32_t size, void* static_cfg) {
  const int32_t rc = vx::stub::Init(kConfig, handle, memory, size, static_cfg);
  if (rc != 0) return rc;
  return InitStage(memory, size) ? 0 : 1;
}

extern "C" int32_t ef_lib_set_param(void* handle, uint32_t param_id, void* payload, uint32_t size) {
  const int32_t rc = vx::stub::SetParam(kConfig, handle, param_id, payload, size);
  if (rc == 0 && param_id == SONVYRE_PID_DATA_MEM) InitNr(handle);
  return rc;
}

extern "C" int32_t ef_lib_get_param(void* handle, uint32_t param_id, void* buffer,
                                    uint32_t buffer_size, uint32_t* actual_size) {
  const int32_t rc =
      vx::stub::GetParam(kConfig, handle, param_id, buffer, buffer_size, actual_size);
  if (rc == 0 && param_id == SONVYRE_PID_DATA_SIZE) {
    // The data memory is asked for anew: the chain waits for its installation.
    StageOf(handle)->nr = nullptr;
    StageOf(handle)->rate = nullptr;
    StageOf(handle)->detect = nullptr;
    std::memcpy(buffer, &kEfDataSize, sizeof(kEfDataSize));
  }
  const DetectStage* d = rc == 0 ? StageOf(handle)->detect : nullptr;
  if (d != nullptr && buffer != nullptr) {
    if (param_id == 0x8 && buffer_size >= kSummaryBytes) {
      WriteSummary(d, static_cast<uint8_t*>(buffer));
    } else if (param_id == SONVYRE_PID_MUTE_DET_PARAMS && buffer_size >= 12) {
      WriteMuteValues(d, static_cast<uint8_t*>(buffer));
    }
  }
  return rc;
}

extern "C" int32_t ef_lib_process(void* handle, void* out_desc, uint32_t out_desc_size,
                                  void* in_desc, uint32_t in_desc_size) {
  const int32_t rc =
      vx::stub::Process(kConfig, handle, out_desc, out_desc_size, in_desc, in_desc_size);
  if (rc != 0) return rc;
  const vx::stub::State* s = vx::stub::StateOf(handle);
  sonvyre_out_desc_t out;
  std::memcpy(&out, out_desc, sizeof(out));
  sonvyre_in_desc_t in{};
  std::memcpy(&in, in_desc, in_desc_size);
  const int16_t* far = in.ptrs[kConfig.near_ptrs];
  if (s == nullptr || out.lec == nullptr || far == nullptr || in.ptrs[0] == nullptr ||
      in.samples != out.frame_len || in.samples != s->io.sample_rate / 50) {
    return 0;  // the LEC output keeps near channel 0
  }
  EchoStage* st = StageOf(handle);
  RateStage* r = st->rate != nullptr && st->rate->rate == s->io.sample_rate ? st->rate : nullptr;
  switch (s->io.sample_rate) {
    case 16000:
      RunFrame16(st, out.lec, far, out.nr, in.ptrs[0], in.ptrs[1]);
      break;
    case 8000:
      if (r == nullptr) break;
      vpb_resamp_process(&r->up8_cfg, r->to16_mem[0], out.lec, kFrame16 / 2, r->lec16, kFrame16);
      vpb_resamp_process(&r->up8_cfg, r->to16_mem[1], far, kFrame16 / 2, r->far16, kFrame16);
      RunFrame16(st, r->lec16, r->far16, out.nr != nullptr ? r->nr16 : nullptr);
      vpb_resamp_process(&r->down8_cfg, r->from16_mem[0], r->lec16, kFrame16, out.lec,
                         kFrame16 / 2);
      if (st->nr != nullptr && out.nr != nullptr) {
        vpb_resamp_process(&r->down8_cfg, r->from16_mem[1], r->nr16, kFrame16, out.nr,
                           kFrame16 / 2);
      }
      break;
    case 48000:
      if (r == nullptr) break;
      std::memcpy(r->far, far, sizeof(r->far));
      Down48(r, 0, out.lec, true, r->lec16);
      Down48(r, 1, r->far, false, r->far16);
      RunFrame16(st, r->lec16, r->far16, out.nr != nullptr ? r->nr16 : nullptr);
      Up48(r, 0, r->lec16, out.lec);
      if (st->nr != nullptr && out.nr != nullptr) Up48(r, 1, r->nr16, out.nr);
      break;
    default:
      break;  // 32000 Hz: both outputs keep near channel 0
  }
  return 0;
}
