// The PRO VC multi-microphone core: magnitudes, the activity gate, the
// direction estimator with its hold, the spectral gain state on the primary
// spectrum, its gain slew and the held gains, and the gains applied.
#include "provc_core.h"

#include <cstdint>
#include <cstring>

#include "mm_pitch.h"
#include "vx_compat.h"
#include "vx_fixed.h"
#include "vx_fixed_ops.h"

namespace {

constexpr uint32_t kCtrlA = PROVC_V(PROVC_T_ACTIVITY, 0);
constexpr uint32_t kCtrlB = PROVC_T_DOA;
constexpr uint32_t kCtrlC = PROVC_V(PROVC_T_ACTIVITY, 172);
constexpr uint32_t kCtrlD = PROVC_V(PROVC_T_ACTIVITY, 174);
constexpr int16_t kUnity = 16384;

// The analysis tuning's periodicity and tonal settings (values).
constexpr uint32_t kPitchAt = 16;
constexpr uint32_t kTonalAt = 80;
static_assert(2 * (kTonalAt - kPitchAt) == sizeof(mm_pitch_params_t), "tonal after periodicity");

uint32_t Word(const uint8_t* t, uint32_t pos) { return static_cast<uint32_t>(provc_rd32(t, pos)); }
int32_t Doa(const uint8_t* t, uint32_t k) { return provc_rd16(t, PROVC_V(PROVC_T_DOA, k)); }

int32_t Pack(int32_t hi_re, int32_t hi_im) {
  const auto round = [](int32_t v) { return vxf_sat16((static_cast<int64_t>(v) + 0x8000) >> 16); };
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(round(hi_re))) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(round(hi_im))) << 16));
}

// Hold of the direction: its counter is cleared with the estimator off.
// With a direction held after the settling frames, the hold entry of the
// talker's sector (unless it is sector 4) decides: an entry of 1 clears the
// hold counter; with no held entry an echo-free frame first counts the wait
// up to the tuned wait; otherwise the activity decision is ANDed with the
// entry. Returns false when the frame skips to the hold level.
bool DirectionHold(const uint8_t* t, provc_state_t* s, const mm_doa_state_t* doa, int32_t echo,
                   int32_t* active) {
  provc_dir_hold_t& d = s->dir;
  if (d.enabled != 1) {
    d.hold_counter = 0;
    return true;
  }
  if (d.frame_count < Doa(t, 120) || s->hold_flag == 0 || doa == nullptr) return true;
  const int32_t sector = doa->primary;
  if (sector < 0 || sector >= 4) return true;
  const int32_t entry = s->hold_values[sector];
  if (entry == 1) d.hold_counter = 0;
  if (entry == 0 && echo == 0 && d.wait_counter < Doa(t, 52)) {
    ++d.wait_counter;
    return false;
  }
  *active = *active != 0 && entry != 0 ? 1 : 0;
  return true;
}

// The periodicity tracker of the primary (tracker 1 of the analysis
// container), null when the container is not laid out.
mm_pitch_t* PrimaryPitch(provc_state_t* s) {
  auto* an = static_cast<mm_analysis_state_t*>(s->analysis);
  return an != nullptr ? an->pitch[1] : nullptr;
}

// The hold level of an echo-free frame (control B bit 5): the level flag
// tells a tracked level of the spectral change below the tuned 32-bit value
// at 114; the hold level rises by 100 (up to 32767) while below L when the
// primary's periodicity tracker finds the frame voiced, and falls by one
// while above -L when it does not; its flag is the level above the tuned
// threshold.
void HoldLevel(const uint8_t* t, provc_state_t* s, int32_t echo) {
  if ((Word(t, kCtrlB) & (1u << 5)) == 0 || echo != 0) return;
  provc_dir_hold_t& d = s->dir;
  const auto* an = static_cast<const mm_analysis_state_t*>(s->analysis);
  if (an != nullptr && an->flux != nullptr) {
    d.level_flag = an->flux->level_a < provc_rd32(t, PROVC_V(PROVC_T_DOA, 114)) ? 1 : 0;
  }
  const int32_t top = Doa(t, 106);
  const mm_pitch_t* pitch = PrimaryPitch(s);
  const bool voiced = pitch != nullptr && pitch->voiced != 0;
  if (voiced && d.hold_level < top) {
    d.hold_level = vxf_sat16(static_cast<int32_t>(d.hold_level) + 100);
  } else if (!voiced && d.hold_level > -top) {
    --d.hold_level;
  }
  d.hold_level_flag = d.hold_level > Doa(t, 107) ? 1 : 0;
}

// The magnitudes' exponent as the analysis blocks take it (a larger one a
// larger scale, Q15 mantissas): the spectrum's block exponent less 15.
int16_t MagExponent(int32_t e) { return vxf_sat16(static_cast<int64_t>(e) - 15); }

// Level difference (PRO VC form, then the band sums) between the primary's
// magnitudes (A) and the reference channel's (B), with the level-difference
// settings at the start of the analysis tuning. Its calibration learns in
// the frames whose activity energy is below its tuned limit.
void LevelDifference(const uint8_t* t, provc_state_t* s, const provc_core_handover_t* h, int32_t p,
                     int32_t r, int32_t bins) {
  auto* an = static_cast<mm_analysis_state_t*>(s->analysis);
  if (an == nullptr || an->level_diff == nullptr) return;
  int16_t* pair = s->frame.level_pair;
  constexpr int32_t kHalf = 513;
  std::memset(pair, 0, sizeof(s->frame.level_pair));
  std::memcpy(pair, h->mag[p], static_cast<size_t>(bins) * sizeof(int16_t));
  std::memcpy(pair + kHalf, h->mag[r], static_cast<size_t>(bins) * sizeof(int16_t));
  const int16_t exps[2] = {MagExponent(h->exp[p]), MagExponent(h->exp[r])};
  const auto* params = reinterpret_cast<const mm_level_diff_params_t*>(t + PROVC_T_ANALYSIS);
  mm_level_diff_process_mm(params, an->level_diff, pair, exps, s->activity_energy);
  mm_level_diff_band_sums(params, an->level_diff, pair, exps);
}

// Spectral change of the primary's magnitudes (control B bit 13) against
// its quiet reference, with the periodicity of the tracker's last frame:
// the frame values (periodicity threshold, quiet-run length and cap) at
// analysis value 186, the two level-tracker settings at value 102.
void SpectralChange(const uint8_t* t, provc_state_t* s, const provc_core_handover_t* h, int32_t p) {
  if ((Word(t, kCtrlB) & (1u << 13)) == 0) return;
  auto* an = static_cast<mm_analysis_state_t*>(s->analysis);
  if (an == nullptr || an->flux == nullptr || an->pitch[1] == nullptr) return;
  mm_flux_params_t frame;
  std::memcpy(&frame, t + PROVC_V(PROVC_T_ANALYSIS, 186), sizeof(frame));
  vpb_minstat_cfg_t trackers[2];
  std::memcpy(trackers, t + PROVC_V(PROVC_T_ANALYSIS, 102), sizeof(trackers));
  mm_flux_update(&frame, an->pitch[1], trackers, an->flux, MagExponent(h->exp[p]), h->mag[p]);
}

// Periodicity of the primary: the harmonic product of its magnitudes (their
// own energy as the reference) and the voicing decision, with the tracker
// settings from value 16 of the analysis tuning. The tracker reads 513
// magnitudes: those above the spectrum's bins are 0.
void Periodicity(const uint8_t* t, provc_state_t* s, provc_core_handover_t* h, int32_t p,
                 int32_t bins) {
  mm_pitch_t* pitch = PrimaryPitch(s);
  if (pitch == nullptr) return;
  int16_t* mag = h->mag[p];
  for (int32_t k = bins; k < MM_SPEC_BINS; ++k) mag[k] = 0;
  const auto* params =
      reinterpret_cast<const mm_pitch_params_t*>(t + PROVC_V(PROVC_T_ANALYSIS, kPitchAt));
  mm_pitch_analyse(params, pitch, mag, mag, MagExponent(h->exp[p]));
  mm_pitch_track(params, pitch);
}

int32_t ShiftSat(int64_t v, int32_t sh) {
  if (sh >= 0) return vxf_sat32(vx_shl64_sat(v, sh > 62 ? 62 : sh));
  return vxf_sat32(v >> (-sh > 63 ? 63 : -sh));
}

// Noise statistics (control D bit 11): the spectral state's level tracker
// (its own settings) on the primary's power spectrum, its first-frame flag
// cleared after the first update; for the lowest 96 bins (FFT 512) or 48
// the primary's level over the tracked one (vx_div_bfp32, at exponent 18)
// into the periodicity record's per-bin ratios; then the harmonic and tonal
// marks of its magnitudes (the analysis tuning's periodicity settings at
// value 16, its tonal settings at value 80).
void NoiseStatistics(const uint8_t* t, provc_state_t* s, const provc_core_handover_t* h, int32_t p,
                     int32_t bins) {
  if ((provc_rd16(t, kCtrlD) & (1 << 11)) == 0) return;
  auto* an = static_cast<mm_analysis_state_t*>(s->analysis);
  auto* spec = static_cast<mm_spec_state_t*>(s->spec);
  if (an == nullptr || spec == nullptr || spec->tracker_a == nullptr) return;
  mm_pitch_t* rec0 = an->pitch[0];
  mm_pitch_t* rec1 = an->pitch[1];
  if (rec0 == nullptr || rec1 == nullptr || rec1->snr_bins == nullptr) return;
  vpb_minstat_state_t* trk = spec->tracker_a;
  const int32_t e = h->exp[p];
  const int32_t* power = h->power[p];
  vx_level_tracker_update(&s->spec_tuning.tracker_cfg_a, trk, power,
                          vxf_sat16(31 - static_cast<int64_t>(e)), 0, spec->tracker_first, 0);
  spec->tracker_first = 0;
  int32_t count = h->fft == 512 ? 96 : 48;
  if (count > bins) count = bins;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t num = ShiftSat(power[k], e - 11);
    const int32_t den = ShiftSat(trk->noise[k], 20 - trk->e_noise);
    int16_t q = 0;
    const int32_t m = vx_div_bfp32(num, den, &q);
    rec1->snr_bins[k] = ShiftSat(m, q - 18);
  }
  const auto* pitch =
      reinterpret_cast<const mm_pitch_params_t*>(t + PROVC_V(PROVC_T_ANALYSIS, kPitchAt));
  mm_tonal_params_t tonal;
  std::memcpy(&tonal, t + PROVC_V(PROVC_T_ANALYSIS, kTonalAt), sizeof(tonal));
  mm_harmonic_mark(pitch, rec0, rec1, h->mag[p]);
  mm_tonal_mark(&tonal, rec1, nullptr, 0, h->mag[p], h->fft);
}

// Per-bin statistics: the roll-off capture (control B bit 8) on the primary
// and reference powers and magnitudes, the steady-band marking (bit 9) on
// the primary's, both with the blocks' own settings (the tuning carries
// none).
void BinStatistics(const uint8_t* t, provc_state_t* s, const provc_core_handover_t* h, int32_t p,
                   int32_t r, int32_t bins) {
  const uint32_t cb = Word(t, kCtrlB);
  auto* an = static_cast<mm_analysis_state_t*>(s->analysis);
  if ((cb & 0x300u) == 0 || an == nullptr || an->rolloff == nullptr || an->pitch[1] == nullptr) {
    return;
  }
  if ((cb & 0x100u) != 0) {
    int32_t powers[2 * MM_SPEC_BINS] = {};
    int16_t mags[2 * MM_SPEC_BINS] = {};
    const int32_t ch[2] = {p, r};
    for (int32_t c = 0; c < 2; ++c) {
      std::memcpy(powers + c * MM_SPEC_BINS, h->power[ch[c]], static_cast<size_t>(bins) * 4);
      std::memcpy(mags + c * MM_SPEC_BINS, h->mag[ch[c]], static_cast<size_t>(bins) * 2);
    }
    const int16_t exps[2] = {h->exp[p], h->exp[r]};
    mm_rolloff_capture(&mm_rolloff_settings, an->pitch[1], an->rolloff, powers, mags, exps);
  }
  if ((cb & 0x200u) != 0) {
    mm_band_mark(&mm_band_mark_settings, an->rolloff, h->power[p], h->mag[p],
                 vxf_sat16(15 - static_cast<int64_t>(h->exp[p])));
  }
}

// Microphone calibration (control D bit 12): the calibrator takes the
// channels' lowest bands (calibration value 1 equal to 1) or their power
// spectra with their exponents; once it gives a gain for every channel, each
// channel from 1 on is scaled by its gain (Q13) and its power recomputed.
void Calibrate(const uint8_t* t, provc_state_t* s, provc_core_handover_t* h, int32_t near,
               int32_t bins) {
  if ((static_cast<uint32_t>(provc_rd16(t, kCtrlD)) & (1u << 12)) == 0 || s->vp3 == nullptr) {
    return;
  }
  auto* st = static_cast<mmb_state_t*>(s->vp3);
  // The calibrator reads as many channels as it was laid out for: only a
  // layout for this frame's channels is fed.
  if (st->mics != near) return;
  const void* signals[MMB_MAX_MICS] = {};
  int16_t count = static_cast<int16_t>(h->band_len);
  const void* aux = &count;
  if (provc_rd16(t, PROVC_V(PROVC_T_VP3, 1)) == 1) {
    if (h->band_len < 160) return;
    for (int32_t c = 0; c < near; ++c) signals[c] = h->bands[c];
  } else {
    for (int32_t c = 0; c < near; ++c) signals[c] = h->power[c];
    aux = h->exp;
  }
  for (int32_t c = 0; c < near; ++c) {
    if (signals[c] == nullptr) return;
  }
  if (mm_vp3_update(st, signals, aux, 0) != 0) return;
  int16_t info[18] = {};
  int32_t len = 0;
  if (mm_vp3_read(st, 1, info, 18, &len) != 0 || info[0] != near) return;
  int16_t* vec = s->frame.gains;
  for (int32_t c = 1; c < near; ++c) {
    vx_fill16(vec, bins, info[c]);
    vx_spec_gain_vec(h->spectra[c], h->spectra[c], bins, vec, 2);
    vx_power_spectrum(h->spectra[c], h->power[c], bins);
  }
}

// The gain stages of the spectral gain state. The suppression words are the
// multi-microphone tuning from control C on (its 32-bit flags first). The
// noise tracking follows the primary in the frames the activity decision
// takes as noise, with the noise-analysis tuning as its mode and frame
// records. The noise power is composed without an input spectrum: from the
// tracked noise (control C bit 6), held at or below the second estimate; the
// primary's own magnitude as input would keep it at or above the primary,
// and every gain at a quarter. The gain update takes the suppression words'
// own over-estimation factors, and its gains are the target the time
// smoothing follows. With control C bit 3 the time smoothing weights that
// target by the first direction-window record's gains (beam 0, with beam 2
// multiplied in, or the spatial variant's main curve), so a bin whose
// direction lies outside the window is attenuated by the window's gain;
// without the record the bit is ignored.
void GainStages(const uint8_t* t, provc_state_t* s, mm_spec_state_t* spec,
                const mm_activity_state_t* act) {
  const auto* words = reinterpret_cast<const int16_t*>(t + kCtrlC);
  const auto* analysis = reinterpret_cast<const int16_t*>(t + PROVC_T_ANALYSIS);
  const uint32_t cc = Word(t, kCtrlC);
  const uint32_t cd = static_cast<uint32_t>(provc_rd16(t, kCtrlD));
  const uint8_t flags[2] = {static_cast<uint8_t>(cc & 0xF7u), static_cast<uint8_t>(cc >> 8)};
  const int32_t noise_flag = act != nullptr ? act->active : 1;
  mm_spec_caller_t track{};
  if ((cc & (1u << 6)) != 0) mm_noise_track(words, analysis, spec, noise_flag, analysis, &track, 0);
  if ((cc & (1u << 7)) != 0 || (cd & (1u << 6)) != 0) mm_spec_noise_update(&s->spec_tuning, spec);
  if ((cc & (1u << 9)) != 0) vx_gain_adapt(words, spec);
  mm_noise_sources_t sources{};
  mm_noise_compose(&sources, words, spec, flags, &track, nullptr, spec->noise_b2,
                   spec->noise_b2_exp, 0);
  vx_gain_merge(words, spec);
  if ((cc & (1u << 12)) != 0) {
    mm_spec_caller_t own{};
    own.mode = 1;
    own.mode_2 = 1;
    mm_gain_update(words, spec, words, &own, 0);
  }
  // The gain lift: each of the first n gains g becomes 1 - a + a g (a Q14).
  if ((cc & (1u << 26)) != 0) {
    const int32_t n = provc_rd16(t, PROVC_V(PROVC_T_ACTIVITY, 294));
    const int32_t a = provc_rd16(t, PROVC_V(PROVC_T_ACTIVITY, 225));
    const int32_t top = n < MM_SPEC_BINS ? n : MM_SPEC_BINS;
    for (int32_t k = 0; k < top; ++k) {
      const int32_t product = vxf_sat32(4 * static_cast<int64_t>(spec->gain_1[k]) * a);
      const int32_t rounded = vxf_sat32(static_cast<int64_t>(product) + 32768);
      spec->gain_1[k] = vxf_sat16((kUnity - a) + (rounded >> 16));
    }
  }
  vx_gain_track(words, spec);
  std::memcpy(spec->gain_2, spec->gain_1, sizeof(spec->gain_2));
  const auto* window = static_cast<const mm_dirgain_state_t*>(s->dirgain[0]);
  const uint8_t smooth_flags[2] = {static_cast<uint8_t>(window != nullptr ? cc : cc & 0xF7u),
                                   flags[1]};
  mm_gain_time_smooth(words, spec, smooth_flags, window);
  mm_spec_gain_slew(&s->spec_tuning, spec, act);
}

// Direction-window gains (control B bit 3). With more than one candidate
// the per-bin candidate tracker reads the estimator's per-bin scores (the
// kernels of its two microphone pairs, bin k at k - 1, over the bins it
// scores) and, from the primary's candidate pair as the references, writes
// the first window record's candidate pairs and, outside tracking mode, its
// bin directions. Once the estimator runs and its settling frames are over,
// the windows take the direction state's hold level and look at the
// primary's azimuth (a full circle with two microphone pairs): the spatial
// variant on the first record (bit 6 of the window flags, which is also the
// tracker's mode), or beam 0 on the first and beam 1 on the second record;
// their gains go onto the steered separation's second output. With control
// B bit 14 and an echo value of 1, beam 2 looks at the secondary's azimuth
// and is multiplied into beam 0's gains, doubled when the secondary is
// another sector or its candidate lies more than window value 22 away.
void DirectionWindows(const uint8_t* t, provc_state_t* s, const mm_doa_state_t* doa,
                      const mm_doa_work_t* work, int32_t bins, int32_t echo) {
  const uint32_t cb = Word(t, kCtrlB);
  auto* one = static_cast<mm_dirgain_state_t*>(s->dirgain[0]);
  if ((cb & (1u << 3)) == 0 || one == nullptr || doa == nullptr || work == nullptr) return;
  const auto* tw = reinterpret_cast<const int16_t*>(t + PROVC_T_DIRGAIN);
  const bool spatial = (tw[0] & (1 << 6)) != 0;
  const auto* dt = reinterpret_cast<const mm_doa_tuning_t*>(t + PROVC_T_DOA);
  if (doa->n_dirs > 1) {
    const bool pairs = (cb & (1u << 25)) != 0;
    const int32_t lo = pairs && dt->bin_lo_a < dt->bin_lo_b ? dt->bin_lo_a : dt->bin_lo_b;
    const int32_t scored = doa->table_bins + 1;
    mm_index_track_in_t in{};
    in.scores[0] = work->kernel[0];
    in.scores[1] = work->kernel[1];
    in.reference[0] = doa->out_cand[0];
    in.reference[1] = doa->out_cand[1];
    in.n_candidates = doa->n_dirs;
    in.first_bin = lo > 1 ? lo : 1;
    in.n_bins = bins < scored ? bins : scored;
    in.phases = doa->dir_phase;
    in.flags = static_cast<uint16_t>(tw[0]);
    in.dominance_q10 = MM_INDEX_TRACK_DOMINANCE_Q10;
    mm_index_track(&in, one);
  }
  const provc_dir_hold_t& d = s->dir;
  if (d.enabled != 1 || d.frame_count < Doa(t, 120)) return;
  auto* two = static_cast<mm_dirgain_state_t*>(s->dirgain[1]);
  if (!spatial && two == nullptr) return;
  auto* sep = static_cast<mm_steer_sep_state_t*>(s->steer);
  const int32_t n = bins;
  int16_t look[4] = {doa->config, 0, 0, doa->out_az[0]};
  const mm_dirgain_caller_t caller{look, doa->n_pairs};
  mm_dirgain_set_level(tw, one, d.hold_level);
  if (spatial) {
    const mm_dirgain_spatial_t sc{doa->dir_angle, {doa->out_cand[0], doa->out_cand[1]}};
    mm_dirgain_process_spatial(tw, one, &sc, n);
    if (sep != nullptr) mm_gain_apply_q14(one->gain_alt, sep->second_out, n);
  } else {
    mm_dirgain_set_level(tw, two, d.hold_level);
    mm_dirgain_process(tw, one, &caller, 0, n);
    std::memcpy(two->bin_direction, one->bin_direction, sizeof(two->bin_direction));
    mm_dirgain_process(tw, two, &caller, 1, n);
    if (sep != nullptr) mm_gain_apply_q14(two->gain_main, sep->second_out, n);
  }
  if (echo != 1 || (cb & (1u << 14)) == 0) return;
  int16_t beam0[MM_SPEC_BINS];
  std::memcpy(beam0, one->gain_main, sizeof(beam0));
  look[3] = doa->out_az[1];
  mm_dirgain_process(tw, one, &caller, 2, n);
  const int32_t apart = doa->out_cand[2] - doa->out_cand[0];
  const bool other = doa->secondary != doa->primary;
  const int32_t sh = other || (apart < 0 ? -apart : apart) > tw[22] ? 1 : 0;
  for (int32_t k = 0; k < MM_SPEC_BINS; ++k) {
    const int64_t p = static_cast<int64_t>(beam0[k]) * one->gain_main[k] * (2 << sh);
    one->gain_main[k] = vxf_sat16(vxf_sat32(p + 32768) >> 16);
  }
}

// The separation's output for the combined gain: the power and magnitudes
// of the steered separation's second output, worth 2^-(15 - e) with e the
// reference microphone's block exponent.
void SeparationMagnitudes(provc_state_t* s, const provc_core_handover_t* h, int32_t r,
                          int32_t bins) {
  auto* sep = static_cast<mm_steer_sep_state_t*>(s->steer);
  if (sep == nullptr) return;
  int32_t power[MM_SPEC_BINS] = {};
  vx_power_spectrum(sep->second_out, power, bins);
  vx_magnitude(power, sep->magnitude, bins);
  sep->exponent = vxf_sat16(15 - static_cast<int64_t>(h->exp[r]));
}

// Combined gain. With control B bits 0, 4 and 10 the equaliser draws the
// separation's magnitudes towards the gain state's spectrum (capped at it),
// its level the direction state's hold level (the windows' level), its
// first and second inputs the window records' mean gains as the window
// flags choose them (beam 0 of the first record and beam 1 of the second,
// or the spatial variant's two curves by bits 7 and 8; unity without
// control B bit 3), its third the activity detector's energy (its band
// ratio with the band-level path of control A: bit 21, bits 0 and 4 clear).
// Otherwise a non-zero separation scale (steered-separation value 16, Q13)
// scales the magnitudes.
void CombinedGain(const uint8_t* t, provc_state_t* s, const mm_spec_state_t* spec,
                  const mm_activity_state_t* act, int32_t bins) {
  auto* sep = static_cast<mm_steer_sep_state_t*>(s->steer);
  if (sep == nullptr) return;
  const uint32_t cb = Word(t, kCtrlB);
  constexpr uint32_t kEq = 1u | (1u << 4) | (1u << 10);
  if ((cb & kEq) == kEq) {
    auto* eq = static_cast<mm_eq_state_t*>(s->eq);
    if (eq == nullptr) return;
    int32_t input_1 = 32768, input_2 = 32767;
    const auto* one = static_cast<const mm_dirgain_state_t*>(s->dirgain[0]);
    const auto* two = static_cast<const mm_dirgain_state_t*>(s->dirgain[1]);
    if ((cb & (1u << 3)) != 0 && one != nullptr) {
      const uint32_t flags = static_cast<uint16_t>(provc_rd16(t, PROVC_T_DIRGAIN));
      if ((flags & (1u << 6)) != 0) {
        if ((flags & (1u << 7)) != 0) input_1 = one->mean_gain[0];
        if ((flags & (1u << 8)) != 0) input_2 = one->mean_gain[1];
      } else {
        input_1 = one->mean_gain[0];
        if (two != nullptr) input_2 = two->mean_gain[1];
      }
    }
    const uint32_t ca = Word(t, kCtrlA);
    int32_t input_3 = 0;
    if (act != nullptr) {
      input_3 = (ca & (1u << 21)) != 0 && (ca & 0x11u) == 0 ? act->ratio : act->energy;
    }
    mm_eq_tuning_t tuning;
    std::memcpy(&tuning, t + PROVC_T_EQ, sizeof(tuning));
    mm_eq_process(&tuning, eq, s->dir.hold_level, spec->mag, spec->mag_exp, sep->magnitude,
                  &sep->exponent, input_1, input_2, input_3, 0);
    return;
  }
  const int32_t scale = provc_rd16(t, PROVC_V(PROVC_T_STEER, 16));
  if (scale == 0 || bins <= 2) return;
  for (int32_t k = 1; k < bins; ++k) {
    sep->magnitude[k] = vxf_sat16((static_cast<int64_t>(sep->magnitude[k]) * scale * 4) >> 15);
  }
}

// Final analysis (control D bit 7): the processed primary's periodicity in
// the two spare trackers of the analysis container, the periodic energy the
// second finds over the first turned into per-bin gains, applied while the
// gains are on and the level-tracker flag tells a quiet frame. Tracker 3
// analyses the processed spectrum's words as they stand, tracker 2 the
// magnitudes of its power spectrum; the band excess is tracker 2's over
// tracker 3's. The attenuation settings are the block's own.
void HarmonicAttenuation(const uint8_t* t, provc_state_t* s, provc_core_handover_t* h, int32_t p,
                         int32_t bins, const mm_activity_state_t* act, const mm_doa_state_t* doa) {
  if ((provc_rd16(t, kCtrlD) & (1 << 7)) == 0) return;
  auto* an = static_cast<mm_analysis_state_t*>(s->analysis);
  if (an == nullptr || an->noise_floor == nullptr || an->pitch[1] == nullptr ||
      an->pitch[2] == nullptr || an->pitch[3] == nullptr) {
    return;
  }
  const auto* params =
      reinterpret_cast<const mm_pitch_params_t*>(t + PROVC_V(PROVC_T_ANALYSIS, kPitchAt));
  const int16_t e = MagExponent(h->exp[p]);
  const auto* words = reinterpret_cast<const int16_t*>(h->spectra[p]);
  mm_pitch_analyse(params, an->pitch[3], words, words, e);
  int32_t power[MM_SPEC_BINS] = {};
  int16_t mag[MM_SPEC_BINS] = {};
  vx_power_spectrum(h->spectra[p], power, bins);
  vx_magnitude(power, mag, bins);
  mm_pitch_analyse(params, an->pitch[2], mag, mag, e);
  mm_noise_floor_t* r = an->noise_floor;
  r->talker_active = static_cast<uint16_t>(act != nullptr ? act->active : 1);
  mm_harm_bands(&mm_harm_settings_a, r, an->pitch[3], an->pitch[2]);
  mm_harm_gains(an->pitch[1], &mm_harm_settings_a, &mm_harm_settings_b, r,
                doa != nullptr ? doa->primary : 0, h->band_len, 1);
  if (s->dir.gain_enable != 0 && s->dir.level_flag == 1) {
    mm_harm_apply(r->gain_smooth, h->spectra[p], bins);
  }
}

}  // namespace

extern "C" {

int32_t provc_band_energy(const uint8_t* t, provc_state_t* s, const int32_t* power, int32_t exp,
                          int32_t* energy_out) {
  if (t == nullptr || s == nullptr || power == nullptr) return 1;
  const int32_t energy = mm_activity_band_level(
      t + PROVC_T_ACTIVITY, static_cast<mm_activity_state_t*>(s->activity), power, exp);
  if (energy_out != nullptr) *energy_out = energy;
  return 0;
}

int32_t provc_core(const uint8_t* t, provc_state_t* s, provc_core_handover_t* h) {
  if (t == nullptr || s == nullptr || h == nullptr || h->exp == nullptr) return 1;
  if ((Word(t, PROVC_T_FEATURE) & PROVC_F_MM_CORE) == 0) return 1;
  const int32_t near = h->near < 4 ? h->near : 4;
  for (int32_t c = 0; c < near; ++c) {
    if (h->spectra[c] == nullptr || h->power[c] == nullptr || h->mag[c] == nullptr) return 1;
  }
  const int32_t p = h->primary >= 0 && h->primary < near ? h->primary : 0;
  const int32_t bins = h->bins < MM_SPEC_BINS ? h->bins : MM_SPEC_BINS;
  // 2. Microphone calibration.
  Calibrate(t, s, h, near, bins);
  // 3. Magnitudes.
  for (int32_t c = 0; c < near; ++c) vx_magnitude(h->power[c], h->mag[c], bins);
  // 4. Exponent offset.
  const int32_t offset = Doa(t, 109);
  if (offset != 0) {
    for (int32_t c = 0; c < near; ++c) h->exp[c] = vxf_sat16(h->exp[c] + offset);
  }
  // 5. Spectral change.
  SpectralChange(t, s, h, p);
  // 6. Band energy.
  const uint32_t ca = Word(t, kCtrlA);
  if ((ca & (1u << 21)) != 0 && (ca & (1u << 4)) == 0) {
    provc_band_energy(t, s, h->power[p], h->exp[p], nullptr);
  }
  // 7. Activity gate.
  auto* act = static_cast<mm_activity_state_t*>(s->activity);
  int32_t active = 1;
  if (act != nullptr) {
    mm_activity_gate(Word(t, kCtrlA), act);
    act->active_copy = act->active;
    active = act->active;
  }
  if (s->mm_active == 0) active = 0;
  // 8. Level difference; 9. periodicity.
  int32_t r = h->reference;
  if (r < 0 || r >= near || r == p) r = p == 0 ? 1 : 0;
  if (near >= 2) LevelDifference(t, s, h, p, r, bins);
  Periodicity(t, s, h, p, bins);
  // 10. Noise statistics and the harmonic and tonal marks.
  NoiseStatistics(t, s, h, p, bins);
  // 11. Per-bin statistics.
  if (near >= 2) BinStatistics(t, s, h, p, r, bins);
  // 12. Direction of arrival.
  provc_dir_hold_t& d = s->dir;
  if (d.frame_count < 32767) ++d.frame_count;
  auto* doa = static_cast<mm_doa_state_t*>(s->doa);
  auto* work = static_cast<mm_doa_work_t*>(s->doa_work);
  const auto* dt = reinterpret_cast<const mm_doa_tuning_t*>(t + PROVC_T_DOA);
  if (doa != nullptr && work != nullptr && near >= 2) {
    const int32_t* const* spectra = h->spectra;
    if ((Word(t, kCtrlB) & (1u << 25)) != 0) {
      mm_doa_score_pairs(dt, doa, work, active, spectra);
    } else {
      mm_doa_score_matrix(dt, doa, work, active, spectra);
    }
    if (d.enabled == 1) mm_doa_search(dt, doa, work, active, 0, 0);
  }
  // 13. Direction hold; 14. hold level.
  if (DirectionHold(t, s, doa, h->echo_value, &active)) HoldLevel(t, s, h->echo_value);
  if (act != nullptr && active == 0) act->active = 0;
  // 16. Gain basis: the primary spectrum as 32-bit halves.
  auto* spec = static_cast<mm_spec_state_t*>(s->spec);
  if (spec == nullptr) return 0;
  const int32_t e = h->exp[p];
  const int32_t* x = h->spectra[p];
  if (d.gain_switch != 1) {
    for (int32_t k = 0; k < bins; ++k) {
      spec->acc[k][0] = static_cast<int32_t>(static_cast<uint32_t>(vxf_re16(x[k])) << 16);
      spec->acc[k][1] = static_cast<int32_t>(static_cast<uint32_t>(vxf_im16(x[k])) << 16);
      spec->mag[k] = h->mag[p][k];
    }
    spec->mag_exp = vxf_sat16(15 - e);
    spec->acc_exp = vxf_sat16(31 - e);
    if ((Word(t, kCtrlB) & (1u << 3)) != 0 && s->dirgain[0] != nullptr) {
      for (int16_t& g : static_cast<mm_dirgain_state_t*>(s->dirgain[0])->gain_main) g = kUnity;
    }
  }
  // 17. Direction-window gains.
  DirectionWindows(t, s, doa, work, bins, h->echo_value);
  // 18. The separation's magnitudes; 19. the combined gain.
  SeparationMagnitudes(s, h, r, bins);
  CombinedGain(t, s, spec, act, bins);
  // 21. Gain stages.
  GainStages(t, s, spec, act);
  // 22. The held gains.
  std::memcpy(s->held_gains, spec->gain, sizeof(s->held_gains));
  // 23. Apply: with the gains off the spectra stay as they are.
  if (d.gain_enable == 0) {
    vx_fill16(s->held_gains, PROVC_GAIN_BINS, kUnity);
  } else {
    vx_gain_apply_bfp(spec->gain, &spec->acc[0][0], bins);
    for (int32_t k = 0; k < bins; ++k) h->spectra[p][k] = Pack(spec->acc[k][0], spec->acc[k][1]);
  }
  // 24. Final analysis and the harmonic attenuation.
  HarmonicAttenuation(t, s, h, p, bins, act, doa);
  return 0;
}

int32_t provc_core_call(const uint8_t* t, provc_state_t* s, const provc_core_handover_t* h) {
  if (h == nullptr) return 1;
  provc_core_handover_t copy = *h;
  return provc_core(t, s, &copy);
}

}  // extern "C"
