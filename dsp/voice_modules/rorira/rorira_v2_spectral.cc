// The spectral stage of the RORIRA V2 chain on the primary channel: noise
// suppression (a minimum-statistics noise floor and decision-directed Wiener
// gains), the gain shaping the tuning block switches on, and the output level
// control driven by the suppressor's speech decision.
#include <cstring>

#include "rorira_v2_chain.h"
#include "vpb_nr_chain.h"

namespace {

constexpr uint32_t kComfortNoise = 1u << 9;
constexpr uint32_t kNoiseSuppression = 1u << 23;
constexpr int32_t kUnity = 16384;         // gains are Q14
constexpr int32_t kGainFloor = 1638;      // -20 dB
constexpr int32_t kSnrWeight = 32113;     // 0.98 (Q15) of the last frame's estimate
constexpr int32_t kLowBinWeight = 15565;  // 0.95 in Q14
constexpr int32_t kSnrMax = 1 << 24;      // Q8
constexpr int32_t kAmpFrac = 12;          // the level control's amplitude gain
constexpr int32_t kPfShare = 1024;        // residual echo: 1/16 of the estimate (Q14)
constexpr int32_t kPfFloor = 1638;        // -20 dB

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

}  // namespace

int16_t rorira_v2_low_bin_gain(int16_t gain) {
  return Sat16((gain * kLowBinWeight + 8192) / 16384 + (16384 - kLowBinWeight));
}

uint32_t rorira_v2_ns_tracker_size(int32_t bins) {
  const vpb_minstat_cfg_t cfg = vpb_minstat_defaults(0, static_cast<int16_t>(bins - 1));
  return vpb_minstat_init(&cfg, nullptr);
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

void rorira_v2_spectral_init(rorira_v2_data_t* d, const rorira_v2_tuning_t& t, int32_t bins) {
  if (d->ns != nullptr) {
    auto* ns = static_cast<rorira_v2_ns_t*>(d->ns);
    ns->trackerCfg = vpb_minstat_defaults(0, static_cast<int16_t>(bins - 1));
    vpb_minstat_init(&ns->trackerCfg, d->nsTracker);
    ns->bins = static_cast<int16_t>(bins);
    ns->seed = 12345u;
    for (int32_t k = 0; k < bins; ++k) ns->gains[k] = kUnity;
  }
  if (d->levelCtl != nullptr) {
    auto* lc = static_cast<rorira_v2_level_t*>(d->levelCtl);
    vpb_nr_default_level(&lc->cfg);
    vx_blk_init(&lc->cfg, &lc->state);
  }
}

namespace {

// The output level control (bit 0 of its first word): the mean square of the
// primary spectrum feeds the level control while the suppressor finds speech
// and no far-end sound plays (bit 1); its gain scales the spectrum.
void LevelControl(rorira_v2_data_t* d, const rorira_v2_tuning_t& t, int32_t* packed,
                  int16_t exponent, int32_t bins, int32_t bands, bool far_active) {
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
  const int32_t g = vx_sqrt_q32(lc->state.gain, 31 - lc->state.e8, 31 - kAmpFrac);
  for (int32_t k = 0; k < bins; ++k) {
    int32_t re, im;
    Unpack(packed[k], &re, &im);
    const int64_t half = INT64_C(1) << (kAmpFrac - 1);
    packed[k] = Pack(Sat32((static_cast<int64_t>(re) * g + half) >> kAmpFrac),
                     Sat32((static_cast<int64_t>(im) * g + half) >> kAmpFrac));
  }
}

}  // namespace

namespace {

// The post-filter: per bin, the residual echo is taken as a fixed share of
// the canceller's echo estimate, and the bin keeps what remains of its power
// before noise suppression (at least the floor). Returns the gain of the
// highest bin.
// Integer square root.
int64_t Isqrt64(int64_t v) {
  if (v <= 0) return 0;
  int64_t r = 0;
  int64_t bit = INT64_C(1) << 62;
  while (bit > v) bit >>= 2;
  while (bit != 0) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return r;
}

// Uniform in [-32768, 32767].
int32_t Random(uint32_t* seed) {
  *seed = *seed * 1664525u + 1013904223u;
  return static_cast<int16_t>(*seed >> 16);
}

int32_t PostFilter(rorira_v2_ns_t* ns, int32_t* packed, const int32_t* echo, int16_t e_power,
                   int16_t echo_exponent, int32_t bins, int32_t bands, bool comfort) {
  const int32_t e_echo = 31 - 2 * echo_exponent;
  int32_t high = kUnity;
  const int32_t highest = bands > 1 ? kRoriraBandBins : bins - 1;
  for (int32_t k = 0; k < bins; ++k) {
    int32_t re, im;
    Unpack(echo[k], &re, &im);
    const int64_t pe = (static_cast<int64_t>(re) * re + static_cast<int64_t>(im) * im) >> 1;
    const int64_t py = ns->power[k] > 0 ? ns->power[k] : 1;
    // Echo share over power (Q14), both at the power's scale.
    const int64_t q = Shift64(pe * kPfShare, e_power - e_echo) / py;
    int64_t g = kUnity - (q > kUnity ? kUnity : q);
    if (g < kPfFloor) g = kPfFloor;
    if (k == highest) high = static_cast<int32_t>(g);
    if (g >= kUnity) continue;
    Unpack(packed[k], &re, &im);
    re = static_cast<int32_t>((re * g + 8192) >> 14);
    im = static_cast<int32_t>((im * g + 8192) >> 14);
    if (comfort) {
      // Comfort noise: what the post-filter took of the suppressed noise
      // floor, with random phase (uniform parts carry 2/3 of the square).
      const int64_t gn = ns->gains[k];
      const int64_t kept = kUnity * kUnity - g * g;                    // Q28
      const int64_t share = (((gn * gn) >> 14) * (kept >> 14)) >> 14;  // Q14
      const int64_t a = Isqrt64((3 * ns->noisePower[k] * share) >> 14);
      re += static_cast<int32_t>((a * Random(&ns->seed)) >> 15);
      im += static_cast<int32_t>((a * Random(&ns->seed)) >> 15);
    }
    packed[k] = Pack(re, im);
  }
  return high;
}

}  // namespace

int16_t rorira_v2_spectral(rorira_v2_data_t* d, const rorira_v2_tuning_t& t, int32_t* packed,
                           int16_t* exponent, int32_t bins, int32_t bands, bool far_active,
                           const int32_t* echo, int16_t echo_exponent, const int32_t* tracked) {
  int32_t high_gain = 32767;
  auto* ns = static_cast<rorira_v2_ns_t*>(d->ns);
  if ((t.featureFlags & kNoiseSuppression) == 0 || ns == nullptr) return 32767;
  // The spectrum as it enters noise suppression, kept for the override after
  // the stage: the primary channel's (bit 7) or the second channel's (bit 8,
  // which wins).
  if (auto* kept = static_cast<rorira_v2_copy_t*>(d->spectrumCopy); kept != nullptr) {
    const bool second = (t.spectrumCopy & kRoriraCopySecond) != 0;
    const int32_t* from = second ? rorira_v2_second_spectrum(d) : packed;
    if (from != nullptr) {
      std::memcpy(kept->packed, from, sizeof(int32_t) * static_cast<size_t>(bins));
    } else {
      std::memset(kept->packed, 0, sizeof(int32_t) * static_cast<size_t>(bins));
    }
    kept->exponent = second ? kRoriraEmptyExponent : *exponent;
  }
  auto* tracker = static_cast<vpb_minstat_state_t*>(d->nsTracker);
  // Powers of the packed bins: value m 2^(e - 15) squared, halved to fit.
  const int16_t e_power = static_cast<int16_t>(31 - 2 * *exponent);
  int64_t total = 0;
  for (int32_t k = 0; k < bins; ++k) {
    int32_t re, im;
    Unpack(packed[k], &re, &im);
    ns->power[k] =
        static_cast<int32_t>((static_cast<int64_t>(re) * re + static_cast<int64_t>(im) * im) >> 1);
    total += ns->power[k];
  }
  if (tracked != nullptr) {
    // The floor follows the microphone's powers from before echo suppression,
    // which took the noise off with the echo.
    for (int32_t k = 0; k < bins; ++k) {
      int32_t re, im;
      Unpack(tracked[k], &re, &im);
      ns->trackedPower[k] = static_cast<int32_t>(
          (static_cast<int64_t>(re) * re + static_cast<int64_t>(im) * im) >> 1);
    }
  }
  vpb_minstat_process(&ns->trackerCfg, tracker, tracked != nullptr ? ns->trackedPower : ns->power,
                      e_power, 0, ns->frames == 0, 0);
  const int32_t* noise = tracker->noise;
  const int32_t shift = e_power - tracker->e_noise;  // noise in the power's scale
  int64_t noise_total = 0;
  const uint32_t gain_frames = ns->frames;
  for (int32_t k = 0; k < bins; ++k) {
    // A-posteriori SNR P / N (Q8), then the decision-directed a-priori SNR.
    const int64_t n = Shift64(noise[k] > 0 ? noise[k] : 1, shift);
    noise_total += n;
    ns->noisePower[k] = n;
    int64_t snr = (static_cast<int64_t>(ns->power[k]) << 8) / (n > 0 ? n : 1);
    if (snr > kSnrMax) snr = kSnrMax;
    const int64_t g_last = ns->gains[k];
    // G^2 (Q28) times the last SNR (Q8, at most 2^24) fits 64 bits.
    const int64_t last = gain_frames == 0 ? 0 : (g_last * g_last * ns->lastSnr[k]) >> 28;
    const int64_t fresh = snr > 256 ? snr - 256 : 0;
    const int64_t prio = (kSnrWeight * last + (32768 - kSnrWeight) * fresh) >> 15;
    int64_t g = (prio << 14) / (prio + 256);
    if (g < kGainFloor) g = kGainFloor;
    if (g > kUnity) g = kUnity;
    ns->lastSnr[k] = static_cast<int32_t>(snr);
    ns->gains[k] = static_cast<int16_t>(g);
  }
  // Drawn towards one half in the lowest bins (switch word A bit 26).
  if ((t.switchA & (1u << 26)) != 0) {
    const int32_t low = t.nsSettings[18] < bins ? t.nsSettings[18] : bins;
    for (int32_t k = 0; k < low; ++k) ns->gains[k] = rorira_v2_low_bin_gain(ns->gains[k]);
  }
  // The floor of the bins above the taper's first range (switch halfword B
  // bit 13) when the frame has more than one band.
  if ((t.switchB & (1u << 13)) != 0 && bands > 1) {
    const int32_t o = 4096 + t.nsTail[2] < 32767 ? 4096 + t.nsTail[2] : 32767;
    const int32_t floor = (t.nsSettings[15] * o + 2048) / 4096;
    for (int32_t k = t.nsSettings[10]; k < bins; ++k) {
      if (ns->gains[k] < floor) ns->gains[k] = Sat16(floor);
    }
  }
  // Application.
  for (int32_t k = 0; k < bins; ++k) {
    int32_t re, im;
    Unpack(packed[k], &re, &im);
    packed[k] = Pack((re * ns->gains[k] + 8192) >> 14, (im * ns->gains[k] + 8192) >> 14);
  }
  ns->speech = static_cast<int16_t>(total > 2 * noise_total ? 1 : 0);
  {
    const int64_t q = noise_total > 0 ? (total << 8) / noise_total : INT32_MAX;
    ns->ratio = static_cast<uint32_t>(q > INT32_MAX ? INT32_MAX : q);
  }
  // The second-highest bin: band 1's spectrum lies mirrored above band 0's.
  const int32_t second = bands > 1 ? kRoriraBandBins + 1 : bins - 2;
  if ((t.spectrumCopy & (1u << 9)) == 0) high_gain = Sat16(2 * ns->gains[second]);
  if (ns->frames < 32767) ++ns->frames;
  if (echo != nullptr) {
    const int32_t pf_high = PostFilter(ns, packed, echo, e_power, echo_exponent, bins, bands,
                                       (t.featureFlags & kComfortNoise) != 0);
    if (pf_high * 2 < high_gain) high_gain = pf_high * 2;
  }
  LevelControl(d, t, packed, *exponent, bins, bands, far_active);
  return static_cast<int16_t>(high_gain);
}
