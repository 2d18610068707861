// The built-in core configuration, the rate profile and the short-filter
// decision.
//
// The default image describes a two-microphone, one-reference, three-output
// set-up at 16000 Hz with 20 ms frames and the full-resolution spectrum:
// first flag word: the time-domain echo canceller (bit 3), run full band up
// to 16000 Hz (bit 6), and the far high-pass filter (bit 8, at 100 Hz);
// second flag word: 16000 Hz (bit 0). Microphone gains are unity (8192 in
// Q13), the near biquad banks are one pass-through section each, and the
// echo canceller runs one path per near channel of 576 taps with the short
// filter requested (the fifth path, the second band's where the canceller
// runs on the bands, is 576 taps too). The neural detector is off
// (decision mask 0, output-gain word 0), runs its model at 16000 Hz on
// 160-sample blocks resampled from 8000 Hz, and holds every decision for 10
// blocks; thresholds are 838860 (0.8 in Q20) for decisions 1, 3 and 4 and
// 314572 (0.3) for decisions 2, 5 and 6. The band blocks' fields of the bin
// record (PID 0x1001's shape) give 32 bands above a 700 Hz corner, unity
// weights with a Nyquist weight of 1.0 (4096 in Q12), and a band noise floor
// smoothing by 0.9 (29491 in Q15) over a 100-frame window of 8 sub-windows;
// the per-band tables stay 0. The rate-dependent fields are those that
// ef_cfg_set_rate_profile gives for this rate; the per-bin gain shapes fall
// and rise linearly between their fixed points.
#include <cstring>

#include "ef_core_cfg.h"
#include "vpb_blocks.h"
#include "vpb_echo.h"

namespace {

// The canceller path entry field whose value is the high half of the
// step regulariser (the low half is field 16).
constexpr int kLecRegulariserHigh = 17;

constexpr int16_t kBandEdges[EF_BAND_EDGES] = {1,  7,  10, 13, 17, 21,  25,  30,  35,  41,
                                               48, 56, 65, 75, 87, 101, 129, 170, 205, 256};
constexpr int16_t kBandRecip[EF_BAND_EDGES - 1] = {10923, 21845, 21845, 16384, 16384, 16384, 13107,
                                                   13107, 10923, 9362,  8192,  7282,  6554,  5461,
                                                   4681,  2341,  1598,  1872,  1285};

// Straight line from (x0, y0) to (x1, y1), rounded towards y0.
constexpr int16_t Line(int x, int x0, int y0, int x1, int y1) {
  return static_cast<int16_t>(y0 + (y1 - y0) * (x - x0) / (x1 - x0));
}

struct GainShapes {
  int16_t down[EF_GAIN_SHAPE_BINS];
  int16_t up[EF_GAIN_SHAPE_BINS];
};

constexpr GainShapes MakeGainShapes() {
  GainShapes g{};
  constexpr int16_t kUpHead[6] = {0, 4850, 8633, 11159, 12756, 13771};
  for (int k = 0; k < EF_GAIN_SHAPE_BINS; ++k) {
    if (k <= 3) {
      g.down[k] = 16384;
    } else if (k <= 60) {
      g.down[k] = Line(k, 3, 16384, 60, 4547);
    } else if (k < 128) {
      g.down[k] = Line(k, 60, 4547, 128, 1);
    } else {
      g.down[k] = 1;
    }
    if (k <= 5) {
      g.up[k] = kUpHead[k];
    } else if (k <= 60) {
      g.up[k] = Line(k, 5, 13771, 60, 16368);
    } else if (k < 128) {
      g.up[k] = Line(k, 60, 16368, 128, 16384);
    } else {
      g.up[k] = 16384;
    }
  }
  return g;
}

constexpr GainShapes kGainShapes = MakeGainShapes();

// The feature bits of the noise-suppression path, and where the
// suppression record's fields start in the main tuning.
constexpr uint32_t kSpectralPath = 1u << 5;
constexpr uint32_t kNsGroupPath = 1u << 23;
constexpr uint32_t kMicPairPath = 1u << 24;
constexpr size_t kNsRecordAt = 456;

ef_core_cfg_t MakeDefaults() {
  ef_core_cfg_t c;
  std::memset(&c, 0, sizeof(c));
  ef_core_named_t& f = c.f;
  // The canceller full band at 16000 Hz: on the two 8000 Hz bands each
  // band's echo folds into the other from 3.7 to 4.3 kHz (the split filters'
  // transition), which no canceller on one band can model; far noise keeps
  // 17.6 dB there against 21.6 dB full band. At 8000 Hz the bit runs the
  // canceller at 16000 Hz through the resampler bank, at 32000 and 48000 Hz
  // it is not read (the canceller runs on the bands).
  f.flags0 = EF_F0_LEC_TD | EF_F0_LEC_FULL_BAND | EF_F0_FAR_HPF;
  f.flags1 = EF_F1_RATE_16K;
  f.near_channels = 2;
  f.out_channels = 3;
  f.far_channels = 1;
  f.primary_mic = 0;
  for (int i = 0; i < EF_MAX_NEAR; ++i) {
    // Outputs map to the two microphones of the default set-up.
    f.in_map[i] = static_cast<int16_t>(i);
    f.out_map[i] = static_cast<int16_t>(i < 2 ? i : 0);
    f.mic_gain_q13[i] = 8192;
  }
  // The near filter banks start as one high-pass section, the DC filter of
  // bit 2: the 178 Hz row, whose numerator sums to exactly zero (the 50 Hz
  // row's sums to one and lets a twelfth of an offset through).
  int32_t hp[5];
  vpb_biquad_coef_interp(178, hp);
  vpb_biquad_bank_t dc;
  vpb_biquad_bank_init(&dc, hp);
  static_assert(sizeof(dc) == sizeof(f.near_biquad[0]), "bank record is the bank descriptor");
  for (auto& bank : f.near_biquad) std::memcpy(&bank, &dc, sizeof(dc));
  f.fe_mode = 0;
  f.frame_ms = 20;
  // The microphone stage: no extra gains, selection by level (a partner
  // twice as loud for 40 of 50 frames switches), the two-microphone level
  // calibration, second spectra as the spectra.
  f.mic_break_switch = 0;
  f.switch_gain = 0;
  f.calib_ctl = 1u << 9;
  f.echo_gain = 32767;
  f.mic_select = {512, 128, 512, 50, 40};
  f.lec.ref_mode = 0;
  f.lec.short_req = 1;
  // The canceller's own settings and its path records start from the
  // canceller's defaults: a record of zeros never adapts.
  vpb_lec_cfg_t lec;
  vpb_lec_default_cfg(&lec, 320);
  static_assert(sizeof(f.tun.lec) <= sizeof(lec.f), "own fields lead the canceller's record");
  std::memcpy(f.tun.lec, lec.f, sizeof(f.tun.lec));
  static_assert(sizeof(f.lec.paths) == sizeof(lec.path), "path entries of 40 fields");
  std::memcpy(f.lec.paths, lec.path, sizeof(f.lec.paths));
  // The same path record at every rate: 576 taps, 36 ms at the full 16000
  // Hz rate (and at 8000 Hz, which runs at 16000 Hz) and 72 ms of an 8000 Hz
  // band at 32000 and 48000 Hz; a normalised step four times the canceller's
  // default and a regulariser of 2^29 (field 17 the high half), so that a far
  // speech onset after a pause (a window energy near 0) does not throw the
  // taps off. The step is normalised by the reference energy over the taps,
  // so more taps on a band converge more slowly: 640 taps at twice the
  // default step left 16.2 and 15.9 dB at 32000 and 48000 Hz after 5 s
  // (19.0 and 17.8 dB with 320 taps on the bands), four times the step 17.7
  // and 16.7 dB. Fewer taps lose the path of a room with a 20 ms delay: 480
  // taps keep 0.9 dB of it, 576 taps 5.7 dB. The regulariser enters shifted
  // by the tap-length bits (10 here, 9 for 320 taps): 2^29 keeps the weight
  // 2^28 had on 320 taps.
  for (auto& p : f.lec.paths) {
    p.taps = 576;
    p.step_shift = 16;
    p.params[kLecRegulariserHigh - 2] = 8192;
  }
  // The frequency-domain filter's tuning starts from its own defaults too.
  vpb_fdaf_cfg_t fdaf;
  vpb_fdaf_default_cfg(&fdaf);
  static_assert(sizeof(f.tun.fdaf) <= sizeof(fdaf.w), "tuning leads the filter's record");
  std::memcpy(f.tun.fdaf, fdaf.w, sizeof(f.tun.fdaf));
  // The far high-pass is off: it filters the canceller's reference alone,
  // so what the microphones pick up of the echo below its corner (and the
  // phase it turns above) could no longer be cancelled.
  f.far_hpf_enable = 0;
  f.far_hpf_hz = 100;
  f.calib.enable_word = EF_CALIB_ENABLE;
  f.calib.rec.mics = 2;
  f.calib.rec.mode = 0;  // noise-floor mode on one band of bins
  f.calib.rec.check = 32;
  f.calib.rec.tail.floor.count = 1;
  // Frames whose band levels lie within 4x of each other count, as in the
  // two-microphone calibration; with 0 only exactly equal levels would.
  f.calib.rec.tail.floor.shift = 2;
  f.nd.model_rate = 16000;
  f.nd.resamp_frame = 160;
  f.nd.input_rate = 8000;
  for (int d = 0; d < 4; ++d) {
    f.nd.decisions[d].hold = 10;
    f.nd.decisions[d].threshold = d == 1 ? 314572 : 838860;
  }
  for (auto& d : f.nd.gain_decisions) {
    d.hold = 10;
    d.threshold = 314572;
  }
  std::memcpy(f.nsctl.band_edges, kBandEdges, sizeof(kBandEdges));
  std::memcpy(f.nsctl.band_recip, kBandRecip, sizeof(kBandRecip));
  std::memcpy(f.ns.gain_shape_down, kGainShapes.down, sizeof(kGainShapes.down));
  std::memcpy(f.ns.gain_shape_up, kGainShapes.up, sizeof(kGainShapes.up));
  struct BinField {
    uint16_t pos;
    int16_t value;
  };
  static constexpr BinField kBinDefaults[] = {
      {158, 32},   {160, 700}, {240, 6554},  {242, 29491}, {244, 16384}, {246, 700}, {248, 4096},
      {250, 8192}, {252, 512}, {254, 16384}, {256, 16384}, {260, 29491}, {262, 100}, {264, 8},
  };
  for (const BinField& b : kBinDefaults) std::memcpy(f.tun.bins + b.pos, &b.value, 2);
  // Noise suppression on the primary: the spectral path, the suppression
  // group and the microphone pair's blocks; in the suppression record the
  // gains on the noise estimate (word 0 bit 12) and the estimate itself
  // (word 1 bit 14). The middle region from bin 1 to 80, the ramp to 160
  // (bin indices, rescaled with the spectrum), each subtracting the noise
  // once (Q14): the low region's bounds share their fields with bin indices
  // of the payload and would clamp its factor to a bin count. The raw gain
  // less a quarter with no memory, floored at 1600 (-20.2 dB), smoothed by
  // a half both ways: the noise drops 15-17.5 dB, the near speech of double
  // talk 2.2 dB (at 3000, -14.7 dB, 13-14 dB and 2.0 dB; lower floors take
  // less than a decibel more). Twice the noise takes 4 dB more noise off but
  // the near speech 5 dB down.
  f.flags0 |= kSpectralPath | kNsGroupPath | kMicPairPath;
  static constexpr BinField kNsDefaults[] = {
      {0, 1 << 12}, {4, 1 << 14}, {74, 1},      {76, 80},     {78, 160},
      {82, 16384},  {88, 16384},  {94, 16384},  {98, 0},      {100, 4096},
      {102, 16384}, {104, 1600},  {108, 16384}, {110, 16384},
  };
  for (const BinField& b : kNsDefaults) std::memcpy(f.tun.main + kNsRecordAt + b.pos, &b.value, 2);
  const sonvyre_io_cfg_t io = {20, 16, 16000, 2, 1, 3, 0};
  ef_cfg_set_rate_profile(&c, &io, f.flags0);
  ef_cfg_update_short_mode(&c);
  return c;
}

const ef_core_cfg_t kDefaults = MakeDefaults();

}  // namespace

extern "C" const ef_core_cfg_t* ef_cfg_defaults(void) { return &kDefaults; }

extern "C" void ef_cfg_load_defaults(ef_core_cfg_t* cfg) {
  std::memcpy(cfg, &kDefaults, sizeof(*cfg));
}

extern "C" void ef_cfg_set_rate_profile(ef_core_cfg_t* cfg, const sonvyre_io_cfg_t* io,
                                        uint32_t flags0) {
  ef_core_named_t& f = cfg->f;
  const bool half = (flags0 & EF_F0_HALF_RES) != 0;
  const bool narrow = io->sample_rate == 8000;
  f.ns.bin_limit = static_cast<int16_t>(narrow ? (half ? 127 : 255) : (half ? 255 : 511));
  f.ns.shift = static_cast<int16_t>(narrow ? (half ? 7 : 8) : (half ? 8 : 9));
  for (auto& s : f.nsctl.sub) {
    s.first = static_cast<int16_t>(narrow ? 15 : 18);
    s.second = static_cast<int16_t>(narrow ? (half ? 3 : 4) : (half ? 4 : 5));
  }
  f.lre.fields[2] = static_cast<int16_t>(narrow ? 1000 : 700);
  f.lre_pre[0] = 32;
  // The calibrator's first band of bins: 2 to 52, halved with the spectrum.
  const uint32_t band = half ? 0x001A0001u : 0x00340002u;
  std::memcpy(f.calib.rec.tail.floor.bands[0], &band, sizeof(band));
  if (half) {
    f.ns.floor_bin = 8;
    f.ns.floor_span = 80;
    std::memcpy(f.nsctl.band_edges, kBandEdges, sizeof(kBandEdges));
    std::memcpy(f.nsctl.band_recip, kBandRecip, sizeof(kBandRecip));
    std::memcpy(f.ns.gain_shape_down, kGainShapes.down, sizeof(kGainShapes.down));
    std::memcpy(f.ns.gain_shape_up, kGainShapes.up, sizeof(kGainShapes.up));
  }
  f.calib.rec.mics = static_cast<int16_t>(io->near_channels == 3 ? 4 : f.near_channels);
}

extern "C" void ef_cfg_update_short_mode(ef_core_cfg_t* cfg) {
  ef_lec_cfg_t& lec = cfg->f.lec;
  if (lec.short_req != 1) {
    lec.short_flag = 0;
    return;
  }
  lec.short_flag = 1;
  for (const auto& p : lec.paths) {
    if (p.taps > 640) lec.short_flag = 0;
  }
  if (cfg->f.near_channels == 3 ||
      lec.paths[0].step_shift != lec.paths[EF_LEC_PATHS - 1].step_shift) {
    lec.short_flag = 0;
  }
}

extern "C" void ef_cfg_io_params(const ef_core_cfg_t* cfg, sonvyre_io_cfg_t* io) {
  const ef_core_named_t& f = cfg->f;
  uint32_t rate = 8000;
  if ((f.flags1 & EF_F1_RATE_16K) != 0) {
    rate = 16000;
  } else if ((f.flags1 & EF_F1_RATE_32K) != 0) {
    rate = 32000;
  } else if ((f.flags1 & EF_F1_RATE_48K) != 0) {
    rate = 48000;
  }
  io->frame_ms = static_cast<uint32_t>(f.frame_ms);
  io->bits_per_sample = 16;
  io->sample_rate = rate;
  io->near_channels = static_cast<uint32_t>(f.near_channels);
  io->far_channels = static_cast<uint32_t>(f.far_channels);
  io->output_ports = static_cast<uint32_t>(f.out_channels);
  io->mode = f.fe_mode;
}
