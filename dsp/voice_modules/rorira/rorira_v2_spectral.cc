// The spectral stage of the RORIRA V2 chain on the primary channel: noise
// suppression on the shared suppressor blocks in their order under the
// switches of the noise-suppression record, the echo post-filter with comfort
// noise, and the output level control driven by the suppressor's speech
// decision.
//
// The blocks see the spectrum in frequency order: at 8 kHz the 65 bins of
// band 0; above it the 129 bins of 0 to 8 kHz, band 0's bins followed by band
// 1's, whose spectrum lies mirrored in its slots (band 1 slot k holds
// 8000 - 62.5 k Hz).
#include <cstring>

#include "rorira_v2_chain.h"
#include "vpb_nr_chain.h"

namespace {

constexpr uint32_t kSpectralEcho = 1u << 0;
constexpr uint32_t kEchoControl = 1u << 3;
constexpr uint32_t kPostFilter = 1u << 8;
constexpr uint32_t kComfortNoise = 1u << 9;
constexpr uint32_t kNoiseSuppression = 1u << 23;
// Switch word A and halfword B.
constexpr uint32_t kPowerSmooth = 1u << 6;
constexpr uint32_t kNoiseTrack = 1u << 9;
constexpr uint32_t kGainAdjust = 1u << 12;
constexpr uint32_t kLowBins = 1u << 26;
constexpr uint32_t kFreqSmooth = 1u << 31;
constexpr uint32_t kTaper = 1u << 13;
constexpr uint32_t kFrameAnalysis = 1u << 14;
// Bit 6 of the noise-suppression setting at record 17 bytes 64-65: the frame
// analysis runs on the squares of the suppressor's magnitude spectrum.
constexpr int16_t kAnalysisOnMagnitudes = 1 << 6;
constexpr int32_t kLowBinWeight = 15565;      // 0.95 in Q14
constexpr int32_t kAmpFrac = 12;              // the level control's amplitude gain
constexpr int32_t kLimitPeak = 16423;         // -6 dBFS, the limiter's ceiling
constexpr uint16_t kFirstFrameScale = 26214;  // 6.4 in Q12

int32_t Sat32(int64_t v) {
  return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

int16_t Sat16(int64_t v) {
  return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

// v * 2^s for a 64-bit v, saturated to 2^62.
int64_t Shift64(int64_t v, int32_t s) {
  if (s <= 0) return s <= -63 ? 0 : v >> -s;
  if (s >= 62) return v == 0 ? 0 : INT64_C(1) << 62;
  const int64_t lim = (INT64_C(1) << 62) >> s;
  return v >= lim ? INT64_C(1) << 62 : v << s;
}

void Unpack(int32_t w, int32_t* re, int32_t* im) {
  *re = static_cast<int16_t>(static_cast<uint32_t>(w) & 0xFFFFu);
  *im = static_cast<int16_t>(static_cast<uint32_t>(w) >> 16);
}

int32_t Pack(int32_t re, int32_t im) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(Sat16(re)))) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(Sat16(im))) << 16));
}

void Put32(int16_t* f, int32_t at, uint32_t v) {
  f[at] = static_cast<int16_t>(v & 0xFFFFu);
  f[at + 1] = static_cast<int16_t>(v >> 16);
}

// The chain's slot of frequency bin j (see the file comment).
int32_t Slot(int32_t j, int32_t bins) {
  return bins <= kRoriraBandBins || j < kRoriraBandBins ? j : 2 * kRoriraBandBins - 1 - (j - 64);
}

// A packed spectrum in the chain's slots into frequency order, and back.
void ToFrequency(const int32_t* packed, int32_t* freq, int32_t bins) {
  for (int32_t j = 0; j < bins; ++j) freq[j] = packed == nullptr ? 0 : packed[Slot(j, bins)];
}
void FromFrequency(const int32_t* freq, int32_t* packed, int32_t bins) {
  for (int32_t j = 0; j < bins; ++j) packed[Slot(j, bins)] = freq[j];
}

// The frequency bins of a chain spectrum of `slots` slots (65 or 130).
int32_t FrequencyBins(int32_t slots) { return slots > kRoriraBandBins ? kRoriraMaxBins : slots; }

}  // namespace

int16_t rorira_v2_low_bin_gain(int16_t gain) {
  return Sat16((gain * kLowBinWeight + 8192) / 16384 + (16384 - kLowBinWeight));
}

bool rorira_v2_keeps_copy(const rorira_v2_tuning_t& t) {
  return (t.featureFlags & kNoiseSuppression) != 0 &&
         (t.spectrumCopy & (kRoriraCopyPrimary | kRoriraCopySecond)) != 0;
}

const int32_t* rorira_v2_second_spectrum(const rorira_v2_data_t* d) {
  return reinterpret_cast<const int32_t*>(d->packed[1]);
}

void rorira_v2_spectrum_override(const rorira_v2_data_t* d, const rorira_v2_tuning_t& t,
                                 int32_t* packed, int16_t* exponent, int32_t bins) {
  if ((t.spectrumCopy & kRoriraCopyOverride) == 0) return;
  const int32_t* from = rorira_v2_second_spectrum(d);
  int16_t e = kRoriraEmptyExponent;
  if ((t.spectrumCopy & (kRoriraCopyPrimary | kRoriraCopySecond)) != 0) {
    // The kept copy; without noise suppression none was taken, and the empty
    // copy (zeros) stands.
    const auto* kept = static_cast<const rorira_v2_copy_t*>(d->spectrumCopy);
    from = kept != nullptr ? kept->packed : nullptr;
    if (kept != nullptr) e = kept->exponent;
  }
  if (from == nullptr) {
    std::memset(packed, 0, sizeof(int32_t) * static_cast<size_t>(bins));
  } else {
    std::memcpy(packed, from, sizeof(int32_t) * static_cast<size_t>(bins));
  }
  *exponent = e;
}

// ---- Settings ---------------------------------------------------------------

void rorira_v2_ns_settings(const rorira_v2_tuning_t& t, int32_t bins, rorira_v2_ns_settings_t* s) {
  std::memset(s, 0, sizeof(*s));
  int16_t* f = s->cfg.f;
  // The switch words: A is the suppressor's feature word (bits 6, 9 and 12
  // switch its power smoothing, noise-floor tracking and secondary gain), B
  // its option halfword (bit 14: the minima-controlled noise feeds the
  // reference).
  Put32(f, 0, t.switchA);
  f[2] = static_cast<int16_t>(t.switchB);
  // The minima-controlled update on its block defaults, its bands at 1 and
  // 3 kHz for the 62.5 Hz bins, its minimum windows growing by 20 frames to
  // 2 s of 10 ms frames; its noise is the reference (option bit 0).
  vpb_mcra_defaults(&s->cfg);
  f[127] = 200;
  f[128] = 20;
  f[132] = 16;
  f[136] = 48;
  f[124] = static_cast<int16_t>((f[124] & ~0xFF) | 0x01);
  // The smoothed spectra: a start-up of record 17 bytes 8-9 frames, then
  // 0.9 and 0.98 of the old values (0.7 and 0.9 in start-up), the input at
  // unity, half of the fast copy kept on speech frames.
  f[16] = t.nsHead[2];
  f[21] = f[17] = 22938;
  f[22] = f[18] = 29491;
  f[23] = f[19] = 29491;
  f[24] = f[20] = 32112;
  f[25] = 0;
  f[26] = 32767;
  f[27] = 16384;
  // The noise-floor tracking: start-up of record 17 bytes 10-11 frames, the
  // mean keeping 0.95 (0.7 in start-up), the deviation 0.9, the ceiling at
  // the mean plus the deviation, decaying by 0.98 on speech frames.
  f[31] = t.nsHead[3];
  f[32] = 29491;
  f[33] = 31130;
  f[34] = 22938;
  f[35] = 8192;
  f[36] = 32112;
  // The secondary gain with fixed factors (the frame state's mode is 0):
  // the regions at record 17 bytes 40-45, the factor 0.5 (the block's ratio
  // is a quarter of the input over the noise magnitude, at most 1), gain 0
  // at twice the noise and 1 from 4 times on, floored at g (bytes 52-53).
  f[37] = t.nsSettings[9];
  f[38] = t.nsSettings[10];
  f[39] = t.nsSettings[11] > t.nsSettings[10] ? t.nsSettings[11]
                                              : static_cast<int16_t>(t.nsSettings[10] + 1);
  f[118] = f[119] = f[120] = 16384;
  f[52] = f[121] = t.nsSettings[15];
  f[49] = 0;
  f[50] = 8192;
  f[51] = 16384;
  // Its time smoothing: an instant rise, half of the old value on a fall.
  f[54] = 0;
  f[55] = 16384;
  // The logarithmic SNR: its minimum over record 17 bytes 68-71.
  f[77] = 16384;
  f[78] = 22938;
  f[79] = -8192;
  f[80] = t.nsSettings[23];
  f[81] = t.nsSettings[24];
  f[93] = 22938;
  // The taper: the offset o (record 17 bytes 88-89) as its gain, its bin
  // ranges and step from record 24.
  f[163] = t.nsSecond[0];
  f[164] = t.nsTail[2];
  f[165] = t.nsSecond[1];
  f[166] = t.nsSecond[2];
  f[167] = t.nsSecond[3];
  // The noise magnitude keeps half of its old value.
  f[746] = 16384;

  // The frame state: its moded detector (bit 0) on the frame energy with a
  // floor of 1, no smoothing, threshold 2.0 and five frames of hang-over in
  // either mode; the plain detectors' trackers as its own; the frames at
  // 10 ms.
  int16_t* c = s->frameCfg.f;
  c[0] = 1;
  Put32(c, 42, 1);
  c[44] = 0;
  c[45] = c[46] = 512;
  c[47] = c[48] = 5;
  const vpb_minstat_cfg_t one = vpb_minstat_defaults(0, 0);
  std::memcpy(c + 49, &one, sizeof(one));
  c[154] = 0;
  c[155] = 512;
  c[156] = 5;
  std::memcpy(c + 157, &one, sizeof(one));

  // The gain shaping of record 24: rise and fall of the time smoothing and
  // of the released copy (bytes 8-15), the floor's start and decay (the
  // word at bytes 16-19); the band smoothing keeps a quarter of each
  // neighbour and half of the band, bin 0 left alone.
  vpb_shape_cfg_t& sh = s->shape;
  sh.c_rise = t.nsSecond[4];
  sh.c_fall = t.nsSecond[5];
  sh.k_rise = t.nsSecond[6];
  sh.k_fall = t.nsSecond[7];
  sh.floor_start = static_cast<int16_t>(t.nsSecondWord & 0xFFFFu);
  sh.floor_decay = static_cast<int16_t>(t.nsSecondWord >> 16);
  for (int16_t& v : sh.s) v = 8192;
  sh.k_keep = 1;
  // Its bands: the 20-band tables of the tuning block, 19 bands over the
  // 129 bins, 16 over the 65.
  vpb_shape_bands_t& b = s->bands;
  b.sel0 = static_cast<int16_t>(bins > kRoriraBandBins ? 1 : 0);
  b.sel1 = 0;
  for (int i = 0; i < 20; ++i) b.e[i] = t.bandEdges[i] < bins ? t.bandEdges[i] : bins;
  for (int i = 0; i < 19; ++i) b.w[i] = t.bandWeights[i];
}

uint32_t rorira_v2_ns_frame_size(const rorira_v2_ns_settings_t& s, int32_t bins) {
  return vx_ns_frame_state_init(&s.frameCfg, nullptr, bins > kRoriraBandBins ? 1 : 0, kRoriraFft);
}

uint32_t rorira_v2_ns_main_size(const rorira_v2_ns_settings_t& s, int32_t bins) {
  return vx_ns_init(&s.cfg, nullptr, &s.frameCfg, bins > kRoriraBandBins ? 1 : 0, kRoriraFft, 2);
}

void rorira_v2_pf_settings(const rorira_v2_tuning_t& t, rorira_v2_pf_t* pf) {
  std::memset(&pf->cfg, 0, sizeof(pf->cfg));
  const rorira_v2_postfilter_t& p = t.pf;
  int16_t* f = pf->cfg.f;
  // The band powers' rise and fall smoothing and the gains' crossfade
  // (record 0x1016 bytes 100-105); curve A the band gain floors, curve B the
  // noise-window factors; the triangular weights' shape (bytes 174-177); the
  // band-gain tables: both sets at record 15 bytes 86-87, the exponent base
  // at bytes 88-89 (0x1016 bytes 178-179 beside them), no tilt.
  for (int i = 0; i < 3; ++i) f[i] = p.settings[i];
  for (int i = 0; i < p.bins && i < 513; ++i) {
    f[3 + i] = p.curveA[i];
    f[1540 + i] = p.curveB[i];
  }
  f[6152] = p.tail[0];
  f[6153] = p.tail[1];
  f[6154] = p.more[0];
  f[6155] = p.more[0];
  f[6156] = p.tail[2];
  f[6158] = 4096;
  // The start-up ceiling: the level setting's bins ... the first post-filter
  // setting (record 15 bytes 0-1) for the count of bytes 110-111, unity after
  // it; the smoothed cap's target the second (bytes 2-3).
  pf->clamp[0] = 32767;
  pf->clamp[1] = p.head[0];
  pf->clamp[2] = p.count;
  pf->capTarget = static_cast<uint16_t>(p.head[1]);
  // Comfort noise: the band floor's smoothing (record 0x1016 bytes 194-195),
  // its window (the count of bytes 184-185, in frames) in sub-windows (the
  // second count, bytes 186-187, at most the floor's 40); the fill's level
  // (bytes 188-189), shift and scale (bytes 190-193).
  pf->cnPrm[0] = p.extra[2];
  pf->cnPrm[1] = p.count;
  pf->cnPrm[2] = p.second_count < 1 ? 1 : p.second_count > 40 ? 40 : p.second_count;
  pf->cnPrm[3] = p.first_limit;
  pf->cnPrm[4] = p.extra[0];
  pf->cnPrm[5] = p.extra[1];
}

// ---- Set-up after a layout ------------------------------------------------

void rorira_v2_spectral_init(rorira_v2_data_t* d, const rorira_v2_tuning_t& t, int32_t bins) {
  const int32_t freq_bins = FrequencyBins(bins);
  const int32_t wide = freq_bins > kRoriraBandBins ? 1 : 0;
  if (d->ns != nullptr) {
    auto* ns = static_cast<rorira_v2_ns_t*>(d->ns);
    rorira_v2_ns_settings(t, freq_bins, &ns->set);
    ns->trackerCfg = vpb_minstat_defaults(0, static_cast<int16_t>(freq_bins - 1));
    vx_ns_frame_state_init(&ns->set.frameCfg, d->nsFrame, wide, kRoriraFft);
    vx_ns_init(&ns->set.cfg, d->nsMain, &ns->set.frameCfg, wide, kRoriraFft, 2);
    ns->bins = static_cast<int16_t>(freq_bins);
    ns->shape.n = static_cast<int16_t>(freq_bins);
    ns->shape.m = kRoriraBandBins;
    for (int32_t k = 0; k < freq_bins; ++k) {
      ns->gains[k] = 16384;
      ns->shape.x[k] = ns->shape.a[k] = 16384;
    }
  }
  if (d->levelCtl != nullptr) {
    auto* lc = static_cast<rorira_v2_level_t*>(d->levelCtl);
    vpb_nr_default_level(&lc->cfg);
    vx_blk_init(&lc->cfg, &lc->state);
    lc->lastPeak = 0;
  }
  if (d->spectralVad != nullptr) {
    // Record 0x1016 bytes 0-27 in the detector's order of its settings.
    vpb_actdet_cfg_t c{};
    for (int i = 0; i < 5; ++i) c.c[i] = t.vad[i];
    c.c[11] = t.vad[5];
    c.c[12] = t.vad[6];
    for (int i = 0; i < 6; ++i) c.c[5 + i] = t.vad[7 + i];
    c.c[13] = t.vad[13];
    vx_vad_energy_init(&c, reinterpret_cast<vpb_actdet_state_t*>(d->spectralVad));
  }
}

namespace {

// ---- Output level control -------------------------------------------------

// The output level control (bit 0 of its first word): the mean square of the
// primary spectrum feeds the level control while the suppressor finds speech
// and no far-end sound plays (bit 1); its gain scales the spectrum.
void LevelControl(rorira_v2_data_t* d, const rorira_v2_tuning_t& t, int32_t* packed,
                  int16_t exponent, int32_t bins, int32_t bands, bool far_active,
                  int32_t near_peak) {
  auto* lc = static_cast<rorira_v2_level_t*>(d->levelCtl);
  const auto* ns = static_cast<const rorira_v2_ns_t*>(d->ns);
  if (lc == nullptr || (t.agcWords[0] & 1u) == 0) return;
  // Mean square of the frame in Q31 from its spectrum: per band the bins'
  // power sum is 1.25 times the band's mean square (the analysis window).
  int64_t sum = 0;
  for (int32_t k = 0; k + 1 < bins; ++k) {
    int32_t re, im;
    Unpack(packed[k], &re, &im);
    sum += static_cast<int64_t>(re) * re + static_cast<int64_t>(im) * im;
  }
  const int64_t e = Shift64(sum * 13107 / (8192 * bands), 2 * exponent - 30);
  // Gated by the suppressor's speech decision once its floor has settled.
  const int32_t window =
      static_cast<int32_t>(ns->trackerCfg.n_sub) * static_cast<int32_t>(ns->trackerCfg.sub_len);
  const bool gated = (t.agcWords[0] & 2u) != 0;
  const bool update =
      !gated || (ns->speech != 0 && !far_active && static_cast<int32_t>(ns->frames) > window);
  if (update) {
    if (lc->frames < 0x7FFFFFFFu) ++lc->frames;
    vx_level_control(&lc->cfg, &lc->state, Sat32(e), 31, static_cast<int32_t>(lc->frames));
  }
  if (lc->frames == 0) return;  // unity until the first update
  // Energy gain to amplitude gain.
  int32_t g = vx_sqrt_q32(lc->state.gain, 31 - lc->state.e8, 31 - kAmpFrac);
  // The limiter: a lift never takes the microphone's peak of the frame (or
  // of the one before, which the synthesis overlaps) over -6 dBFS, which
  // leaves room for what the band merge and the suppression's own shaping
  // add on top (the output then peaks at -2.5 dBFS at most on speech from
  // -36 to -10 dBFS). A gain at or under unity is left as it is.
  const int32_t peak = near_peak > lc->lastPeak ? near_peak : lc->lastPeak;
  lc->lastPeak = near_peak;
  constexpr int32_t kUnity = 1 << kAmpFrac;
  if (g > kUnity && peak > 0) {
    const int64_t cap = (static_cast<int64_t>(kLimitPeak) << kAmpFrac) / peak;
    if (g > cap) g = cap > kUnity ? static_cast<int32_t>(cap) : kUnity;
  }
  for (int32_t k = 0; k < bins; ++k) {
    int32_t re, im;
    Unpack(packed[k], &re, &im);
    const int64_t half = INT64_C(1) << (kAmpFrac - 1);
    packed[k] = Pack(Sat32((static_cast<int64_t>(re) * g + half) >> kAmpFrac),
                     Sat32((static_cast<int64_t>(im) * g + half) >> kAmpFrac));
  }
}

// ---- Noise suppression ----------------------------------------------------

// The frame's frequency-ordered spectra and their work, in the suppressor's
// record.
struct Stage {
  rorira_v2_data_t* d;
  const rorira_v2_tuning_t* t;
  rorira_v2_ns_t* ns;
  vpb_ns_state_t* st;
  vpb_nsctl_state_t* ctl;
  int32_t bins;  // frequency bins
  int32_t bands;
};

// Magnitudes (Q15, exponent 15 - e) of a Q31 power spectrum of exponent
// 31 - 2e.
void Magnitudes(const int32_t* power, int16_t* mag, int32_t n) { vx_sqrt32_to16(power, mag, n); }

// Step 6: the magnitudes of the minima-controlled noise, its powers first
// brought to an exponent of at most 31 and made odd, so that the square
// root's exponent is whole.
void NoiseMagnitudes(vpb_ns_state_t* st, int32_t n) {
  auto* mcra = reinterpret_cast<vpb_mcra_state_t*>(st->mcra);
  int32_t e = mcra->e_noise_psd;
  int32_t down = e > 31 ? e - 31 : 0;
  if (((e - down) & 1) == 0) ++down;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t v = down >= 31 ? 0 : mcra->noise_psd[k] >> down;
    st->ns_mcra_mag[k] = static_cast<int16_t>(vx_sqrt_q32(v > 0 ? v : 0, 0, 16));
  }
  e -= down;
  // sqrt(m / 2^e) = sqrt(m / 2^31) 2^((31 - e) / 2): Q15 with 15 - (31 - e) / 2
  // fraction bits.
  st->e_ns_mcra_mag = static_cast<int16_t>(15 - (31 - e) / 2);
}

// The speech flag of the frame: the noise-level tracker's threshold (its
// floor times its ratio threshold) below the energy.
bool AboveThreshold(const rorira_v2_ns_t* ns, const vpb_nsctl_state_t* ctl, int32_t energy) {
  const vpb_minstat_state_t* trk = ctl->vad_tracker;
  if (trk == nullptr) return false;
  const int32_t e = trk->e_noise;
  const int64_t floor = e >= 0 ? static_cast<int64_t>(trk->noise[0]) >> (e > 62 ? 62 : e)
                               : static_cast<int64_t>(trk->noise[0]) << (-e > 30 ? 30 : -e);
  const int64_t thr = (floor * ns->set.frameCfg.f[46]) >> 8;
  return thr < energy;
}

// Step 1, with spectral echo suppression: the band energies of the pair's
// powers, the tracker on the primary's, the speech flag from both.
void EchoSuppressedSpeech(Stage& s, bool first) {
  rorira_v2_ns_t* ns = s.ns;
  const int16_t q = static_cast<int16_t>(31 - 2 * ns->pairExponent);
  const int32_t split = s.t->bandLimitTotal;
  const int32_t e0 =
      vx_band_energy(ns->pair[0], 0, s.bins, q, first ? 1 : 0, kFirstFrameScale, split);
  const int32_t e1 =
      vx_band_energy(ns->pair[1], 0, s.bins, q, first ? 1 : 0, kFirstFrameScale, split);
  if ((s.t->nsControl & 1u) != 0) {
    vx_noise_level_track(&ns->set.frameCfg, s.ctl, e0, s.ctl->ctl_mode);
  }
  s.ctl->frame_flag =
      static_cast<int16_t>(AboveThreshold(ns, s.ctl, e0) && AboveThreshold(ns, s.ctl, e1) ? 1 : 0);
}

// Steps 2-14 on the frequency-ordered primary spectrum `x` (packed, exponent
// *exponent), in place.
void Suppress(Stage& s, int32_t* x, int16_t* exponent, const rorira_v2_spectral_in_t& in) {
  rorira_v2_ns_t* ns = s.ns;
  vpb_ns_state_t* st = s.st;
  vpb_nsctl_state_t* ctl = s.ctl;
  const vpb_ns_cfg_t* cfg = &ns->set.cfg;
  const rorira_v2_tuning_t& t = *s.t;
  const int32_t n = s.bins;
  // 2. The spectrum copy as it enters noise suppression (in the chain's
  // slots): the primary channel's (bit 7) or the second channel's (bit 8,
  // which wins); with neither the kept exponent is 15.
  if (auto* kept = static_cast<rorira_v2_copy_t*>(s.d->spectrumCopy); kept != nullptr) {
    const bool second = (t.spectrumCopy & kRoriraCopySecond) != 0;
    const int32_t* from = second ? rorira_v2_second_spectrum(s.d) : in.packed;
    if (from != nullptr) {
      std::memcpy(kept->packed, from, sizeof(kept->packed));
    } else {
      std::memset(kept->packed, 0, sizeof(kept->packed));
    }
    kept->exponent = second ? kRoriraEmptyExponent : *exponent;
  }
  // 3. The powers of the working copies of the first two channels (the
  // second is silent with one microphone) and the magnitudes of all four:
  // the pair from before spectral echo suppression, then the copies.
  int32_t second[kRoriraMaxBins];
  ToFrequency(rorira_v2_second_spectrum(s.d), second, n);
  vx_cplx16_power(x, ns->copy[0], n);
  vx_cplx16_power(second, ns->copy[1], n);
  Magnitudes(ns->pair[0], st->ns_src_b, n);
  st->e_ns_src_b = static_cast<int16_t>(15 - ns->pairExponent);
  Magnitudes(ns->pair[1], st->alt_spec, n);
  st->e_alt_spec = st->e_ns_src_b;
  Magnitudes(ns->copy[0], st->ps_in, n);
  st->e_ps_in = static_cast<int16_t>(15 - *exponent);
  Magnitudes(ns->copy[1], st->ns_src_z, n);
  st->e_ns_src_z = static_cast<int16_t>(15 - kRoriraEmptyExponent);
  // The suppressor's spectrum: the bins at 32 bits.
  for (int32_t k = 0; k < n; ++k) {
    int32_t re, im;
    Unpack(x[k], &re, &im);
    st->spec_in[2 * k] = re * 65536;
    st->spec_in[2 * k + 1] = im * 65536;
  }
  st->e_spec_in = static_cast<int16_t>(31 - *exponent);
  // 4. The frame flags of the adaptation decision, then the decision.
  vpb_stage_decision_t& dec = ns->decision;
  dec.a_flag = 0;
  dec.b_flag = 1;
  dec.c_flag = 1;
  dec.d_flag = 0;
  vx_ns_adapt_enable(t.nsControl, &dec);
  const uint32_t a = t.switchA;
  const uint32_t b = t.switchB;
  // 5. The minima-controlled noise update on the primary's powers from
  // before spectral echo suppression, or on the squares of the magnitudes.
  auto* mcra = reinterpret_cast<vpb_mcra_state_t*>(st->mcra);
  if ((b & kFrameAnalysis) != 0) {
    const int32_t* input = ns->pair[0];
    int16_t e_in = static_cast<int16_t>(31 - 2 * ns->pairExponent);
    if ((t.nsSettings[21] & kAnalysisOnMagnitudes) != 0) {
      ns->analysisIn[0] = 0;
      for (int32_t k = 1; k < n; ++k) ns->analysisIn[k] = 2 * st->ps_in[k] * st->ps_in[k];
      input = ns->analysisIn;
      e_in = static_cast<int16_t>(2 * st->e_ps_in + 1);
    }
    vx_ns_frame_analysis(cfg, mcra, input, e_in, ctl->ctl_mode, n, 0, in.echoFlag);
  }
  // 6. Its magnitudes for the reference.
  NoiseMagnitudes(st, n);
  // 7. The smoothed spectra and the noise-floor tracking.
  if ((a & kPowerSmooth) != 0) vx_ns_power_smooth(cfg, st, ctl->frame_flag, ctl->ctl_mode);
  if ((a & kNoiseTrack) != 0) vx_ns_noise_track(cfg, st, ctl);
  // 8. The noise reference and magnitude, the logarithmic SNR.
  vx_ns_gain_compute(nullptr, cfg, st, ns->set.frameCfg.f, ctl, st->ps_in, st->e_ps_in,
                     ctl->ramp_value, 15, in.echoValue);
  vx_ns_snr_estimate(cfg, st, ctl);
  // 9. The secondary gain; bins 0 .. N - 1 drawn towards one half.
  if ((a & kGainAdjust) != 0) vx_ns_gain_adjust(cfg, st, ctl->ctl_level, ctl->ctl_mode);
  if ((a & kLowBins) != 0) {
    const int32_t low = t.nsSettings[18] < n ? t.nsSettings[18] : n;
    for (int32_t k = 0; k < low; ++k) st->gain2_raw[k] = rorira_v2_low_bin_gain(st->gain2_raw[k]);
  }
  // 10. Its attack and release, the time smoothing towards it, the band
  // smoothing, the released copy, the reference spectrum of the second
  // channel.
  vx_ns_smooth_asym(cfg, st);
  vpb_gain_shape_t& sh = ns->shape;
  std::memcpy(sh.z, st->gain2, sizeof(int16_t) * static_cast<size_t>(n));
  vx_ns_gain_time_smooth(&ns->set.shape, &sh);
  if ((a & kFreqSmooth) != 0) vx_ns_gain_freq_smooth(&ns->set.shape, &sh, &ns->set.bands);
  vx_ns_gain_release(&ns->set.shape, &sh, &dec);
  const int16_t e_second = kRoriraEmptyExponent;
  vx_ns_ref_spectrum(second, &e_second, ns->reference, &ns->referenceExponent, st);
  // 11. The final gains; the taper and, above 8 kHz, the floor of the bins
  // from the end of its first range.
  std::memcpy(st->gain_out, sh.a, sizeof(int16_t) * static_cast<size_t>(n));
  if ((b & kTaper) != 0) {
    vx_ns_gain_taper(cfg, st, 16384);
    if (s.bands > 1) {
      const int32_t o = 4096 + t.nsTail[2] < 32767 ? 4096 + t.nsTail[2] : 32767;
      const int16_t floor = Sat16((static_cast<int32_t>(t.nsSettings[15]) * o + 2048) / 4096);
      for (int32_t k = cfg->f[165] > 0 ? cfg->f[165] : 0; k < n; ++k) {
        if (st->gain_out[k] < floor) st->gain_out[k] = floor;
      }
    }
  }
  // 12. The spectral floor on the gained bins: the gains on the shaping
  // record's scale (e_g sets the spectrum's bins at Q31 of full scale).
  std::memcpy(sh.g, st->gain_out, sizeof(int16_t) * static_cast<size_t>(n));
  std::memcpy(sh.s, st->spec_in, sizeof(int32_t) * 2 * static_cast<size_t>(n));
  sh.e_s = st->e_spec_in;
  sh.e_g = static_cast<int16_t>(2 * st->e_spec_in - 31);
  vx_ns_gain_ceiling(&ns->set.shape, &sh);
  std::memcpy(st->gain_out, sh.g, sizeof(int16_t) * static_cast<size_t>(n));
  // 13. Application into the spectrum buffer.
  for (int32_t k = 0; k < n; ++k) {
    const int64_t pair =
        vx_mul_shift_pair(st->spec_in[2 * k], st->spec_in[2 * k + 1], st->gain_out[k], 1);
    x[k] = vx_shift_pack_q15x2(static_cast<int32_t>(pair & 0xFFFFFFFF),
                               static_cast<int32_t>(pair >> 32), 0);
    ns->gains[k] = st->gain_out[k];
  }
  *exponent = static_cast<int16_t>(31 - st->e_spec_in);
  // The frame's power over its noise reference (Q8).
  int64_t p = 0, q = 0;
  for (int32_t k = 1; k < n; ++k) {
    p += static_cast<int64_t>(st->ps_in[k]) * st->ps_in[k];
    q += static_cast<int64_t>(st->ns_mag[k]) * st->ns_mag[k];
  }
  const int32_t de = 2 * (st->e_ns_mag - st->e_ps_in);
  const int64_t qa = Shift64(q, -de);
  const int64_t r = qa > 0 ? (p << 8) / qa : INT32_MAX;
  ns->ratio = static_cast<uint32_t>(r > INT32_MAX ? INT32_MAX : r);
}

// ---- Post-filter ------------------------------------------------------------

// The post-filter on the frequency-ordered primary spectrum `x` (exponent e)
// with the echo estimate's spectrum; returns the gain of the highest bin.
int16_t PostFilter(Stage& s, int32_t* x, int16_t e, const int32_t* echo, int16_t echo_e,
                   const rorira_v2_spectral_in_t& in, const int16_t* ns_gains) {
  rorira_v2_data_t* d = s.d;
  auto* pf = static_cast<rorira_v2_pf_t*>(d->pf);
  auto* map = reinterpret_cast<const vpb_band_layout_t*>(d->binMap);
  auto* bs = static_cast<vpb_band_stats_state_t*>(d->pfState);
  const int32_t n = s.bins;
  const uint32_t ff = s.t->featureFlags;
  // 1. The primary's power, kept in the frame scratch.
  vx_cplx16_power(x, pf->power, n);
  // These blocks count exponents up (a value is its mantissa times 2^e):
  // the powers of packed bins of exponent e have 2 e.
  const int32_t q = 2 * e;
  // 2. The activity detector, then the comfort-noise shape while neither the
  // echo state holds nor the detector finds activity.
  auto* act = reinterpret_cast<vpb_actdet_state_t*>(d->spectralVad);
  vx_vad_band_energy(act, pf->power, q, n, map->fft_len);
  auto* cn = static_cast<vpb_band_floor_state_t*>(d->cnState);
  if ((ff & kComfortNoise) != 0 && cn != nullptr) {
    vx_cn_shape_update(pf->cnPrm, cn, map, pf->power, q, in.echoHold, act->active, map->fft_len);
  }
  // 3. The echo power; the per-bin work cleared.
  vx_cplx16_power(echo, bs->pow_a, n);
  bs->e_pow_a = static_cast<int16_t>(2 * echo_e);
  vx_fill32(bs->pow_b, n, 0);
  bs->e_pow_b = bs->e_pow_a;
  vx_fill32(pf->work, n, 0);
  // 4. The gains, their start-up ceiling and smoothed cap (held down while
  // the far end plays alone); the highest bin's for the high bands; made
  // relative to the suppressor's gains.
  vx_pf_gain_compute(&pf->cfg, bs, map, pf->gains, pf->power, q, 1, 0, 0, map->fft_len);
  const int32_t bands = s.bands > 1 ? 2 : 1;
  vx_gain_clamp_bins(pf->clamp, pf->gains, 1, 1, 1, static_cast<int32_t>(pf->frames), bands,
                     map->fft_len);
  auto* ceiling = reinterpret_cast<int16_t*>(d->unityGain);
  vx_gain_cap_smoothed(pf->capTarget, ceiling, pf->gains, in.echoHold, act->active == 0 ? 1 : 0,
                       bands, map->fft_len);
  if (pf->frames < 0x7FFFFFFFu) ++pf->frames;
  const int16_t high = pf->gains[n - 1];
  if ((ff & kNoiseSuppression) != 0 && ns_gains != nullptr) {
    for (int32_t k = 0; k < n; ++k) pf->refs[k] = Sat16(2 * static_cast<int32_t>(ns_gains[k]));
    vx_gain_ratio_q15(pf->gains, pf->refs, n);
  }
  // 5, 6. Application and comfort noise where the gain is low.
  vx_cplx16_apply_gain(x, x, n, pf->gains, 0);
  if ((ff & kComfortNoise) != 0 && cn != nullptr) {
    vx_cn_fill(pf->cnPrm, cn, x, e, pf->gains, 1, 0, 0, n, map->fft_len);
  }
  return high;
}

}  // namespace

void rorira_v2_spectral_pair(rorira_v2_data_t* d, const int32_t* packed, int16_t exponent,
                             int32_t bins) {
  auto* ns = static_cast<rorira_v2_ns_t*>(d->ns);
  if (ns == nullptr) return;
  const int32_t n = FrequencyBins(bins);
  int32_t x[kRoriraMaxBins];
  ToFrequency(packed, x, n);
  vx_cplx16_power(x, ns->pair[0], n);
  vx_fill32(ns->pair[1], n, 0);
  ns->pairExponent = exponent;
}

void rorira_v2_frame_energy(rorira_v2_data_t* d, const rorira_v2_tuning_t& t, int32_t energy) {
  auto* ns = static_cast<rorira_v2_ns_t*>(d->ns);
  auto* ctl = static_cast<vpb_nsctl_state_t*>(d->nsFrame);
  if (ns == nullptr || ctl == nullptr || (t.nsControl & 1u) == 0) return;
  vx_noise_level_track(&ns->set.frameCfg, ctl, energy, ctl->ctl_mode);
  ctl->frame_flag = static_cast<int16_t>(AboveThreshold(ns, ctl, energy) ? 1 : 0);
}

int16_t rorira_v2_spectral(rorira_v2_data_t* d, const rorira_v2_tuning_t& t, int32_t* packed,
                           int16_t* exponent, int32_t slots, int32_t bands,
                           const rorira_v2_spectral_in_t& in) {
  const uint32_t ff = t.featureFlags;
  auto* ns = static_cast<rorira_v2_ns_t*>(d->ns);
  const bool suppress = (ff & kNoiseSuppression) != 0 && ns != nullptr;
  const bool post = in.echo != nullptr && d->pf != nullptr;
  int16_t high_gain = 32767;
  Stage s{d,
          &t,
          ns,
          static_cast<vpb_ns_state_t*>(d->nsMain),
          static_cast<vpb_nsctl_state_t*>(d->nsFrame),
          FrequencyBins(slots),
          bands};
  int32_t x[kRoriraMaxBins];
  ToFrequency(packed, x, s.bins);
  // The 4 kHz slot of band 1 follows the 4 kHz bin's gains.
  const int32_t twin = slots > kRoriraBandBins ? packed[2 * kRoriraBandBins - 1] : 0;
  int16_t e = *exponent;
  if (suppress) {
    s.ctl->ctl_mode = 0;  // no multi-microphone path in this module
    if (in.spectralEcho) EchoSuppressedSpeech(s, in.first);
    rorira_v2_spectral_in_t args = in;
    args.packed = packed;
    Suppress(s, x, &e, args);
    ns->speech = s.ctl->frame_flag;
    if (ns->frames < 32767) ++ns->frames;
    // 14. The second-highest bin's gain for the high bands.
    if ((t.spectrumCopy & (1u << 9)) == 0) high_gain = Sat16(2 * s.st->gain_out[s.bins - 2]);
  }
  if (post) {
    int32_t echo[kRoriraMaxBins];
    ToFrequency(in.echo, echo, s.bins);
    const int16_t pf_high =
        PostFilter(s, x, e, echo, in.echoExponent, in, suppress ? s.st->gain_out : nullptr);
    if (pf_high < high_gain) high_gain = pf_high;
  }
  if (suppress || post) {
    FromFrequency(x, packed, s.bins);
    if (slots > kRoriraBandBins) {
      // Band 1's 4 kHz slot takes the gains of the 4 kHz bin (the spectrum's
      // exponent is kept by both stages).
      int32_t g = 32767;
      if (suppress) g = Sat16(2 * static_cast<int32_t>(s.st->gain_out[kRoriraBandBins - 1]));
      if (post) {
        const auto* pf = static_cast<const rorira_v2_pf_t*>(d->pf);
        g = (g * pf->gains[kRoriraBandBins - 1] + 16384) >> 15;
      }
      int32_t re, im;
      Unpack(twin, &re, &im);
      packed[2 * kRoriraBandBins - 1] = Pack((re * g + 16384) >> 15, (im * g + 16384) >> 15);
    }
    *exponent = e;
  }
  if (suppress) LevelControl(d, t, packed, *exponent, slots, bands, in.farActive, in.nearPeak);
  return high_gain;
}
