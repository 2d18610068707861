// The gain path of the PRO VR spatial core.
#include "provr_core.h"

#include <cstdint>
#include <cstring>

#include "provr_lib_impl.h"
#include "vx_compat.h"
#include "vx_fixed.h"

namespace {

constexpr int16_t kUnity = 16384;
// The direction tuning's flag word: bit 3 turns the direction-window gains
// on (the spatial check clears it).
constexpr uint32_t kWindowGains = 1u << 3;
// The post-stage flag word's bit 26: the lift of the lowest gains.
constexpr uint32_t kLowBinLift = 1u << 26;
// The post-stage flag word's bit 15 (its low half negative): the band
// smoothing after the time smoothing.
constexpr uint32_t kBandSmooth = 1u << 15;
// The band smoothing's table: no tuning block carries one, so it is the
// suppressor's own, the twenty edges and nineteen sum weights (Q15, the
// reciprocal of each band's width) of a 257-bin spectrum that BS derives for
// the same smoothing. Edges past the frame's bins are cut to them.
constexpr int16_t kBandEdges[MM_SPEC_BANDS + 1] = {1,  7,  10, 13, 17, 21,  25,  30,  35,  41,
                                                   48, 56, 65, 75, 87, 101, 129, 170, 205, 256};
constexpr int16_t kBandWeights[MM_SPEC_BANDS] = {10923, 21845, 21845, 16384, 16384, 16384, 13107,
                                                 13107, 10923, 9362,  8192,  7282,  6554,  5461,
                                                 4681,  2341,  1598,  1872,  1285};
// No bin of the enhanced spectrum is protected from the band smoothing.
constexpr int16_t kNoMask[MM_SPEC_BINS] = {};
// The level threshold of the post-stage: the direction tuning's 16-bit value
// 269 (post-stage byte 194), which the other modules' spectral tuning holds
// at the same byte for the same flag; it is compared in 32 bits.
constexpr uint32_t kPostLevelThreshold = PROVR_T_DIRECTION + 2 * 269;

int32_t Bins(const provr_core_io_t* io) {
  return io->bins < 0 ? 0 : (io->bins > MM_SPEC_BINS ? MM_SPEC_BINS : io->bins);
}

// The enhanced spectrum into the spectral gain state: its 32-bit pairs and
// their exponent, its magnitudes 16 below it.
void TakeSpectrum(mm_spec_state_t* spec, const provr_core_io_t* io, int32_t n) {
  vx_power_spectrum(io->spectrum, io->power, n);
  vx_magnitude(io->power, spec->mag, n);
  for (int32_t k = 0; k < n; ++k) {
    spec->acc[k][0] = io->wide[2 * k];
    spec->acc[k][1] = io->wide[2 * k + 1];
  }
  spec->acc_exp = io->wide_exp;
  spec->mag_exp = static_cast<int16_t>(io->wide_exp - 16);
  *io->exp = static_cast<int16_t>(31 - spec->acc_exp);
}

// The spectral gain state's level: the mean magnitude of the enhanced
// spectrum, raised by 16 bits to the scale of its 32-bit pairs.
int32_t SpectrumLevel(const mm_spec_state_t* spec, int32_t n) {
  if (n <= 0) return 0;
  int64_t sum = 0;
  for (int32_t k = 0; k < n; ++k) sum += spec->mag[k];
  return vxf_sat32((sum / n) * 65536);
}

// The activity detector's level flag: set while the threshold, shifted to the
// state's exponent less 8, is below the state's level.
void LevelFlag(const uint8_t* t, const mm_spec_state_t* spec, mm_activity_state_t* act, int32_t n) {
  if (act == nullptr) return;
  const int32_t shift = spec->acc_exp - 8;
  const int64_t threshold = provr_rd16(t, kPostLevelThreshold);
  int32_t scaled = 0;
  if (shift >= 31) {
    scaled = threshold > 0 ? INT32_MAX : (threshold < 0 ? INT32_MIN : 0);
  } else if (shift >= 0) {
    scaled = vxf_sat32(threshold * (int64_t{1} << shift));
  } else {
    scaled = static_cast<int32_t>(threshold >> (-shift > 31 ? 31 : -shift));
  }
  act->loud = scaled < SpectrumLevel(spec, n) ? 1 : 0;
}

// The amplitudes of the gain curve: for bins 1 .. n - 1 the square root of
// the curve's 32-bit level (exponent v: worth level / 2^v), rounded to 16 bits
// at the amplitude exponent (v - 1) / 2; above v = 31 the level's integer bits
// are capped, which halves the levels above 2^31. They are kept in the
// spectral gain state's ninth auxiliary spectrum.
void CurveAmplitudes(mm_spec_state_t* spec, const int32_t* level, int32_t v, int32_t n) {
  const int32_t e = (v - 1) / 2;
  const int32_t over = v > 31 ? (v - 30) / 2 : 0;
  const int32_t in_bits = 31 - v + 2 * over;
  const int32_t out_bits = 15 - e + over;
  spec->aux_9_exp = static_cast<int16_t>(e);
  if (n > 0) spec->aux_9[0] = 0;
  for (int32_t k = 1; k < n; ++k) {
    const int32_t r = vx_sqrt_q32(level[k], in_bits, out_bits);
    spec->aux_9[k] = static_cast<int16_t>(vxf_sat32(static_cast<int64_t>(r) + 0x8000) >> 16);
  }
}

}  // namespace

extern "C" int32_t provr_band_energy_update(const uint8_t* t, provr_data_hdr_t* h,
                                            const int32_t* power, int32_t exp, int32_t near,
                                            int32_t* energy_out) {
  if (t == nullptr || h == nullptr || power == nullptr) return 1;
  const uint32_t features = static_cast<uint32_t>(provr_rd32(t, PROVR_T_FLAGS));
  if ((features & PROVR_F_SPATIAL) == 0 && near < 3) return 1;
  // The activity detector's band level, on the direction record.
  const int32_t energy = mm_activity_band_level(t + PROVR_T_DIRECTION, h->activity, power, exp);
  if (energy_out != nullptr) *energy_out = energy;
  return 0;
}

extern "C" int32_t provr_core_gains(const uint8_t* t, provr_data_hdr_t* h,
                                    const provr_core_io_t* io) {
  if (t == nullptr || h == nullptr || io == nullptr || h->spec == nullptr) return 1;
  if (io->spectrum == nullptr || io->exp == nullptr || io->wide == nullptr ||
      io->power == nullptr) {
    return 1;
  }
  mm_spec_state_t* spec = h->spec;
  const int32_t n = Bins(io);
  const auto* post = reinterpret_cast<const int16_t*>(t + PROVR_T_POST);
  const auto* spec_tuning = reinterpret_cast<const mm_spec_tuning_t*>(t + PROVR_T_POST);
  const auto* analysis = reinterpret_cast<const int16_t*>(t + PROVR_T_NOISE);
  const uint32_t flags = static_cast<uint32_t>(provr_rd32(t, PROVR_T_POST));
  const uint32_t direction_flags = static_cast<uint32_t>(provr_rd32(t, PROVR_T_DIRECTION));
  // The frame's flag bytes: the post-stage flag word's two low bytes. No
  // direction-window state is kept, so nothing weights the time smoothing.
  const uint8_t frame_flags[2] = {static_cast<uint8_t>(flags & 0xF7u),
                                  static_cast<uint8_t>(flags >> 8)};
  mm_activity_state_t quiet{};
  quiet.active = 1;
  const mm_activity_state_t* act = h->activity != nullptr ? h->activity : &quiet;

  // The power spectrum of the enhanced spectrum is worth power / 2^(31 - 2x)
  // at the spectrum's exponent x; the gain curve starts from it.
  const int32_t curve_exp = 31 - 2 * static_cast<int32_t>(*io->exp);
  TakeSpectrum(spec, io, n);
  if ((flags & PROVR_POST_NOISE_TRACK) != 0) {
    vx_gain_curve(post, spec, io->power, 0);
    CurveAmplitudes(spec, io->power, curve_exp, n);
  }
  // The noise estimates follow the enhanced spectrum in the frames the
  // activity detector takes as noise; their scale is the tuning's own.
  mm_spec_caller_t track{};
  if ((flags & PROVR_POST_NOISE_TRACK) != 0) {
    mm_noise_track(post, analysis, spec, act->active, analysis, &track, 0);
  }
  if ((flags & (1u << 9)) != 0) vx_gain_adapt(post, spec);
  // The noise power: microphone 0's spectrum raised to the first noise
  // estimate and, from the tuning's ceiling bin on, held at or below the
  // second.
  if (io->mic_mag != nullptr) {
    mm_noise_sources_t sources{};
    const mm_spectrum_t x{io->mic_mag, static_cast<int16_t>(15 - io->mic_exp)};
    mm_noise_compose(&sources, post, spec, frame_flags, &track, &x, spec->noise_b2,
                     spec->noise_b2_exp, 0);
  }
  vx_gain_merge(post, spec);
  // The gain update with the tuning's own over-estimation factors; its gains
  // are the target the time smoothing follows.
  if ((flags & PROVR_POST_GAIN_UPDATE) != 0) {
    mm_spec_caller_t own{};
    own.mode = 1;
    own.mode_2 = 1;
    mm_gain_update(post, spec, post, &own, 0);
  }
  // The low-bin lift (bit 26): each of the first K gains g becomes
  // g a / 32768 + (16384 - a), K and a the direction tuning's values 294
  // and 225 (where the other modules' activity record holds them).
  if ((flags & kLowBinLift) != 0) {
    const int32_t k_bins = provr_rd16(t, PROVR_T_DIRECTION + 2 * 294);
    const int32_t a = provr_rd16(t, PROVR_T_DIRECTION + 2 * 225);
    const int32_t base = vxf_sat16(static_cast<int64_t>(kUnity) - a);
    const int32_t top = k_bins < MM_SPEC_BINS ? k_bins : MM_SPEC_BINS;
    for (int32_t k = 0; k < top; ++k) {
      const int32_t scaled = vxf_sat32((static_cast<int64_t>(spec->gain_1[k]) * a * 2) >> 16);
      spec->gain_1[k] = vxf_sat16(static_cast<int64_t>(scaled) + base);
    }
  }
  if ((flags & PROVR_POST_GAIN_UPDATE) != 0) {
    std::memcpy(spec->gain_2, spec->gain_1, sizeof(spec->gain_2));
  }
  vx_gain_track(post, spec);
  mm_gain_time_smooth(post, spec, frame_flags, nullptr);
  if ((flags & kBandSmooth) != 0) {
    int16_t edges[MM_SPEC_BANDS + 1];
    for (int32_t k = 0; k <= MM_SPEC_BANDS; ++k) {
      edges[k] = static_cast<int16_t>(kBandEdges[k] < n ? kBandEdges[k] : n);
    }
    const mm_band_table_t bands{edges, kBandWeights};
    const mm_spec_caller_t none{};
    mm_gain_band_smooth(post, spec, kNoMask, &bands, frame_flags, &none);
  }
  mm_spec_gain_slew(spec_tuning, spec, act);
  vx_spec_postproc(post, spec, io->spectrum, nullptr, n);
  LevelFlag(t, spec, h->activity, n);
  std::memcpy(spec->gain_copy, spec->gain, sizeof(spec->gain_copy));
  if ((flags & PROVR_POST_GAIN_UPDATE) == 0 && (direction_flags & kWindowGains) == 0) {
    for (int16_t& g : spec->gain_copy) g = kUnity;
    return 0;
  }
  vx_gain_apply_bfp(spec->gain_copy, &spec->acc[0][0], n);
  for (int32_t k = 0; k < n; ++k) {
    const vx_pair32_t p = vx_pair_gain(io->wide[2 * k], io->wide[2 * k + 1], spec->gain_copy[k], 1);
    io->spectrum[k] = vx_pair_pack16(p, 0);
  }
  *io->exp = static_cast<int16_t>(31 - spec->acc_exp);
  return 0;
}

extern "C" int32_t provr_out_gain(const uint8_t* t, const provr_data_hdr_t* h, int32_t* pair,
                                  int32_t bins) {
  if (t == nullptr || h == nullptr || pair == nullptr) return 2;
  const mm_spec_state_t* spec = h->spec;
  if (h->doa == nullptr || h->doa->present == 0 || spec == nullptr || bins < 2 ||
      bins - 2 >= MM_SPEC_BINS) {
    return 0;
  }
  const int64_t gain = spec->gain_copy[bins - 2];
  int32_t g = vxf_sat16(2 * gain);
  if ((provr_rd16(t, PROVR_T_DIRECTION + 2 * 174) & (1 << 7)) != 0) {
    const mm_analysis_state_t* an = h->analysis;
    if (an == nullptr || an->noise_floor == nullptr || bins - 2 >= MM_NF_BINS) return 0;
    const int64_t w = an->noise_floor->gain_smooth[bins - 2];
    g = vxf_sat16(vxf_sat32(static_cast<int64_t>(vxf_sat32((gain * w) >> 14)) + 0x8000) >> 16);
  }
  pair[0] = g;
  pair[1] = g;
  return 0;
}
