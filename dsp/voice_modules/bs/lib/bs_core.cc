// Stages of the BS per-frame core.
#include "bs_core.h"

#include <string.h>

#include "bs_data.h"
#include "bs_lib_impl.h"
#include "mm_blocks.h"
#include "mm_mic.h"
#include "vx_compat.h"
#include "vx_fixed.h"
#include "vx_fixed_ops.h"

extern "C" {

void bs_core_direction(const uint8_t* cfg, const bs_doa_tuning_t* t, bs_doa_state_t* st,
                       bs_doa_work_t* wk, int32_t* active, const int32_t* const* spectra,
                       int32_t count, int32_t bins, const bs_doa_levels_t* levels, int32_t echo) {
  if (cfg == nullptr || t == nullptr || st == nullptr || wk == nullptr || active == nullptr) return;
  // Direction search.
  if (st->active_config == 1) {
    bs_doa_score(t, st, wk, active, spectra, count, bins);
    if (st->busy_flag == 1) {
      if ((t->flags & BS_DOA_F_TRACK4) != 0) {
        bs_doa_track4(t, st, wk, active, levels, echo, 1);
      } else {
        bs_doa_track3(t, st, active, levels, echo);
      }
    }
  }
  // Direction gate.
  st->active_saved = static_cast<int16_t>(*active);
  const int32_t busy_min = bs_cfg_rd16(cfg, BS_T_DOA_BUSY_MIN);
  const int32_t limit = bs_cfg_rd16(cfg, BS_T_DOA_GATE_FRAMES);
  if (st->busy_flag == 1 && st->busy_count >= busy_min && st->enabled >= 1 && st->enabled <= 3) {
    const int32_t p = st->primary;
    const bool updated = p >= 0 && p < 3 && st->updated[p] == 1;
    if (updated) {
      st->gate_count = 0;
    } else if (echo == 0) {
      if (st->gate_count < limit) ++st->gate_count;
      if (st->gate_count >= limit) *active = 0;
    }
  } else if (st->enabled != 4) {
    st->gate_count = 0;
  }
}

void bs_core_hold_levels(const uint8_t* cfg, bs_doa_state_t* st, const mm_flux_state_t* flux,
                         const mm_rolloff_state_t* rolloff, int32_t echo) {
  if (cfg == nullptr || st == nullptr || echo != 0) return;
  const uint32_t word = static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_DOA));
  if ((word & BS_DOA_F_QUIET) != 0 && flux != nullptr) {
    st->quiet = bs_cfg_rd32(cfg, BS_T_QUIET_LEVEL) > flux->level_a ? 1 : 0;
  }
  const int32_t top = bs_cfg_rd16(cfg, BS_T_HOLD_TOP);
  const bool captured =
      rolloff != nullptr && (rolloff->roll_state != 0 || rolloff->roll_state2 != 0);
  if (captured && st->hold_level < top) {
    st->hold_level = vxf_sat16(static_cast<int32_t>(st->hold_level) + 100);
  } else if (st->hold_level > -top) {
    --st->hold_level;
  }
  st->hold_level_flag = st->hold_level > bs_cfg_rd16(cfg, BS_T_HOLD_LEVEL) ? 1 : 0;
}

void bs_core_hold_detect(const uint8_t* cfg, bs_doa_state_t* st, const mm_flux_state_t* flux,
                         const int16_t* a, const int16_t* b, int16_t exp_a, int16_t exp_b,
                         int32_t bins, int32_t echo) {
  if (cfg == nullptr || st == nullptr || echo != 0) return;
  if ((static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_DOA)) & BS_DOA_F_HOLD) == 0) return;
  const int32_t n = bins < 0 ? 0 : (bins > MM_SPEC_BINS ? MM_SPEC_BINS : bins);
  auto bin = [n](int32_t v) { return static_cast<int16_t>(v < 0 ? 0 : (v > n ? n : v)); };
  const mm_hold_tuning_t tuning{static_cast<int16_t>(bs_cfg_rd16(cfg, BS_T_HOLD_DETECT)),
                                bin(bs_cfg_rd16(cfg, BS_T_HOLD_DETECT + 2)),
                                bin(bs_cfg_rd16(cfg, BS_T_HOLD_DETECT + 4)),
                                static_cast<int16_t>(bs_cfg_rd16(cfg, BS_T_HOLD_DETECT + 6))};
  // Without a spectral-change record the frame counts as not quiet.
  const mm_hold_frame_t frame{flux != nullptr ? flux->level_a : INT32_MAX,
                              bs_cfg_rd32(cfg, BS_T_QUIET_LEVEL), st->busy_count, st->hold_level};
  const int32_t p = st->primary;
  const mm_hold_select_t sel{p >= 0 && p < 3 ? st->updated : nullptr,
                             static_cast<int16_t>(p >= 0 && p < 3 ? p : 0)};
  mm_hold_state_t hold{st->hold_flag, st->hold_count};
  mm_hold_detect(&hold, &tuning, &frame, &sel, a, b, exp_a, exp_b);
  st->hold_flag = hold.flag;
  st->hold_count = hold.counter;
}

namespace {

// Each bin's candidate pair of the spatial windows: the bin's own candidate
// (its angle over the grid step) and the broadside candidate, whose angle
// of 0 degrees after the variant's 90-degree turn puts every vector in one
// plane, so that the angle between two of them is the difference of their
// directions. Bin 0 takes the look pair.
void SpatialCandidates(const bs_doa_state_t* st, mm_dirgain_state_t* one, int16_t look[2]) {
  const int32_t n = st->n > 0 ? st->n : 1;
  const int32_t step = st->step > 0 ? st->step : 1;
  auto clamp = [n](int32_t c) { return static_cast<int16_t>(c < 0 ? 0 : (c >= n ? n - 1 : c)); };
  look[0] = clamp(st->primary_idx);
  look[1] = clamp(90 / step);
  one->candidate_index[0][0] = look[0];
  one->candidate_index[0][1] = look[1];
  for (int32_t b = 1; b < MM_DIR_TRACK_BINS; ++b) {
    one->candidate_index[b][0] = clamp(one->bin_direction[b - 1] / step);
    one->candidate_index[b][1] = look[1];
  }
}

}  // namespace

void bs_core_windows(const uint8_t* cfg, const bs_doa_state_t* st, const bs_core_windows_t* w,
                     mm_steer_sep_state_t* sep, int32_t* index, int32_t bins, int32_t echo) {
  if (cfg == nullptr || st == nullptr || w == nullptr || w->state[0] == nullptr ||
      index == nullptr) {
    return;
  }
  const uint32_t word = static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_DOA));
  if ((word & BS_DOA_F_WINDOWS) == 0) return;
  const auto* tw = reinterpret_cast<const int16_t*>(cfg + BS_T_DIRGAIN);
  const bool spatial = (tw[0] & (1 << 6)) != 0;
  mm_dirgain_state_t* one = w->state[0];
  mm_dirgain_state_t* two = w->state[1];
  // Only the spatial variant does without the second window's record.
  if (!spatial && two == nullptr) return;
  const int32_t n = bins < 0 ? 0 : (bins > MM_SPEC_BINS ? MM_SPEC_BINS : bins);
  // The per-bin directions: entry b - 1 is bin b's.
  if (st->active_config == 1 && w->tuning != nullptr && w->work != nullptr) {
    bs_doa_bins_t rec{w->fft, index, one->bin_direction};
    bs_doa_bin_dirs(w->tuning, st, w->work, &rec);
  }
  const bool switched = (word & BS_DOA_F_SWITCHED) == 0 || st->switched != 0;
  if (st->busy_flag != 1 || st->busy_count < bs_cfg_rd16(cfg, BS_T_DOA_BUSY_MIN) || !switched) {
    return;
  }
  // The windows widen with the direction record's hold level; they look
  // at the primary direction, the mode word being the active configuration.
  // The candidates span 0 to 180 degrees: nothing wraps below 0.
  const int32_t level = st->hold_level;
  int16_t look[4] = {st->active_config, 0, 0, st->primary_angle};
  const mm_dirgain_caller_t caller{look, 1};
  mm_dirgain_set_level(tw, one, level);
  if (spatial) {
    // Both curves of the first window from the angle between each bin's
    // direction and the primary one; the alternative curve (low towards
    // the primary direction) goes onto the second output.
    mm_dirgain_spatial_t sc{st->dir_angle, {0, 0}};
    SpatialCandidates(st, one, sc.look);
    mm_dirgain_process_spatial(tw, one, &sc, n);
    if (sep != nullptr) mm_gain_apply_q14(one->gain_alt, sep->second_out, n);
  } else {
    mm_dirgain_set_level(tw, two, level);
    mm_dirgain_process(tw, one, &caller, 0, n);
    static_assert(sizeof(two->bin_direction) == 510, "the second window takes 510 bytes");
    memcpy(two->bin_direction, one->bin_direction, sizeof(two->bin_direction));
    mm_dirgain_process(tw, two, &caller, 1, n);
    if (sep != nullptr) mm_gain_apply_q14(two->gain_main, sep->second_out, n);
  }
  if (echo != 1 || (word & BS_DOA_F_BEAM2) == 0) return;
  // Beam 2 towards the secondary direction, multiplied into beam 0's gains.
  int16_t beam0[MM_SPEC_BINS];
  memcpy(beam0, one->gain_main, sizeof(beam0));
  look[3] = st->secondary_angle;
  mm_dirgain_process(tw, one, &caller, 2, n);
  const int32_t apart = st->secondary_idx - st->primary_idx;
  const bool other = st->secondary != st->primary;
  const int32_t s =
      other || (apart < 0 ? -apart : apart) > bs_cfg_rd16(cfg, BS_T_BEAM2_SPREAD) ? 1 : 0;
  for (int32_t k = 0; k < MM_SPEC_BINS; ++k) {
    const int64_t p = (static_cast<int64_t>(beam0[k]) * one->gain_main[k] * 2) << s;
    one->gain_main[k] = vxf_sat16(vxf_sat32(p + 32768) >> 16);
  }
}

void bs_core_separate(const uint8_t* cfg, const bs_doa_state_t* st, mm_steer_sep_state_t* sep,
                      const bs_core_sep_t* in, const int16_t* exps, int32_t* out32, int32_t* out16,
                      int32_t bins) {
  if (cfg == nullptr || st == nullptr || sep == nullptr || in == nullptr || exps == nullptr ||
      out32 == nullptr || out16 == nullptr) {
    return;
  }
  // The active configuration's pair names the microphones; the core has
  // two (0 the primary).
  const int32_t c = st->active_config < 0 ? 0 : (st->active_config > 1 ? 1 : st->active_config);
  const int16_t a = st->pairs[c][0][0], b = st->pairs[c][0][1];
  if (a < 0 || a > 1 || b < 0 || b > 1 || in->mics[0] == nullptr || in->mics[1] == nullptr) return;
  const int16_t table[2][4] = {{a, b, a, b}, {a, b, a, b}};
  const int32_t* spectra[4] = {in->mics[0], in->mics[1], in->mics[0], in->mics[1]};
  const int16_t mic_exps[4] = {exps[0], exps[4], exps[0], exps[4]};
  mm_steer_caller_t caller{};
  for (int32_t g = 0; g < 2; ++g) {
    caller.look[g][0] = st->primary_idx;
    caller.look[g][1] = st->secondary_idx;
  }
  caller.selection = 0;
  caller.mics = table;
  caller.ref_mic = 0;
  caller.phases = st->dir_phase;
  caller.out32 = out32;
  caller.out16 = out16;
  // The frame record is the direction record of the tuning set: its flags,
  // candidate count (word 3), phase shift (word 12), phase scale (word 26)
  // and channel groups (word 61, tuning byte 14666).
  const auto* frame = reinterpret_cast<const int16_t*>(cfg + BS_T_DOA);
  const auto* tuning = reinterpret_cast<const int16_t*>(cfg + BS_T_STEER);
  const int32_t n = bins < 0 ? 0 : (bins > MM_SPEC_BINS ? MM_SPEC_BINS : bins);
  if (bs_cfg_rd16(cfg, BS_T_DOA_GROUPS) > 1 && (bs_cfg_rd32(cfg, BS_T_STEER) & 1) != 0) {
    mm_steer_sep_pair(tuning, frame, sep, &caller, spectra, mic_exps, 0, n, in->scratch,
                      in->scratch_size);
  } else {
    mm_steer_sep_process(tuning, frame, sep, &caller, spectra, mic_exps, 0);
  }
}

void bs_core_equalise(const uint8_t* cfg, const bs_doa_state_t* st, const bs_core_windows_t* w,
                      mm_eq_state_t* eq, const mm_activity_state_t* act, mm_spec_state_t* spec,
                      mm_steer_sep_state_t* sep) {
  if (cfg == nullptr || st == nullptr || eq == nullptr || spec == nullptr || sep == nullptr) return;
  mm_eq_tuning_t tuning;
  memcpy(&tuning, cfg + BS_T_EQ, sizeof(tuning));
  // The activity state's first 32-bit value, its second with the band
  // levels' path of the activity word (bit 21, bits 0 and 4 clear).
  const uint32_t aw = static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_MM_ACTIVITY));
  int32_t input_3 = 0;
  if (act != nullptr)
    input_3 = (aw & (1u << 21)) != 0 && (aw & 0x11u) == 0 ? act->ratio : act->energy;
  // The window values: the first window's mean gain (beam 0, the spatial
  // main curve) and the second's (beam 1, or the spatial alternative
  // curve), each only where the windows' word computes that curve.
  int32_t input_1 = 32768, input_2 = 32767;
  const uint32_t word = static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_DOA));
  if ((word & BS_DOA_F_WINDOWS) != 0 && w != nullptr && w->state[0] != nullptr) {
    const uint32_t ww = static_cast<uint16_t>(bs_cfg_rd16(cfg, BS_T_DIRGAIN));
    if ((ww & (1u << 6)) != 0) {
      if ((ww & (1u << 7)) != 0) input_1 = w->state[0]->mean_gain[0];
      if ((ww & (1u << 8)) != 0) input_2 = w->state[0]->mean_gain[1];
    } else {
      input_1 = w->state[0]->mean_gain[0];
      if (w->state[1] != nullptr) input_2 = w->state[1]->mean_gain[1];
    }
  }
  mm_eq_process(&tuning, eq, st->hold_level, spec->mag, spec->mag_exp, sep->magnitude,
                &sep->exponent, input_1, input_2, input_3, 0);
}

void bs_core_held(const uint8_t* cfg, const bs_doa_state_t* st, int32_t band_flag,
                  mm_steer_sep_state_t* sep, mm_spec_state_t* spec, const int32_t* spectrum,
                  int32_t* copy, int32_t* power, const int16_t* exps, int32_t bins, int32_t echo,
                  const bs_core_windows_t* windows, const bs_core_sep_t* more) {
  if (cfg == nullptr || st == nullptr || sep == nullptr || spec == nullptr || spectrum == nullptr ||
      copy == nullptr || power == nullptr || exps == nullptr) {
    return;
  }
  const uint32_t word = static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_DOA));
  const int32_t n = bins < 0 ? 0 : (bins > MM_SPEC_BINS ? MM_SPEC_BINS : bins);
  // The copy of the primary spectrum, packed and as 32-bit pairs.
  for (int32_t k = 0; k < n; ++k) {
    copy[k] = spectrum[k];
    spec->acc[k][0] = static_cast<int32_t>(static_cast<uint32_t>(vxf_re16(spectrum[k])) << 15);
    spec->acc[k][1] = static_cast<int32_t>(static_cast<uint32_t>(vxf_im16(spectrum[k])) << 15);
  }
  constexpr int32_t kSecondBins = 513;
  if ((word & BS_DOA_F_CLEAR_SECOND) != 0) {
    memset(sep->second_out, 0, kSecondBins * sizeof(sep->second_out[0]));
  }
  // The separation's second output.
  const bool switched = (word & BS_DOA_F_SWITCHED) == 0 || st->switched != 0;
  if ((word & BS_DOA_F_SEPARATE) != 0 && st->busy_flag == 1 &&
      st->busy_count >= bs_cfg_rd16(cfg, BS_T_DOA_BUSY_MIN) && switched) {
    if (st->enabled == 0 || ((word & BS_DOA_F_SEP_ECHO) == 0 && echo != 0)) {
      memset(sep->second_out, 0, kSecondBins * sizeof(sep->second_out[0]));
      sep->exponent = 15;
    } else {
      // The projection on the primary direction into the copy, on the
      // secondary one into the second output.
      bs_core_separate(cfg, st, sep, more, exps, &spec->acc[0][0], copy, n);
      if (band_flag == 1) memset(sep->second_out, 0, kSecondBins * sizeof(sep->second_out[0]));
    }
  }
  // Magnitudes of the copy.
  vx_cpow16_q31(copy, power, n);
  vx_sqrt_vec32(power, spec->mag, n);
  // The direction windows, the powers' room holding the per-bin candidates.
  if (windows != nullptr) bs_core_windows(cfg, st, windows, sep, power, n, echo);
  const int32_t e = exps[0];
  spec->mag_exp = vxf_sat16(15 - static_cast<int64_t>(e));
  spec->acc_exp = vxf_sat16(30 - static_cast<int64_t>(e) + ((word & BS_DOA_F_COPY_EXP) ? 1 : 0));
  // Magnitudes of the second output.
  vx_cpow16_q31(sep->second_out, power, n);
  vx_sqrt_vec32(power, sep->magnitude, n);
  sep->exponent = vxf_sat16(15 - static_cast<int64_t>(exps[1]));
  // The separation's magnitudes equalised towards the copy's, or without
  // the equaliser at the tuned scale.
  const uint32_t eq = BS_DOA_F_CLEAR_SECOND | BS_DOA_F_SEPARATE | BS_DOA_F_EQ;
  const int32_t scale = bs_cfg_rd16(cfg, BS_T_SEP_SCALE);
  if ((word & eq) == eq) {
    if (more != nullptr) bs_core_equalise(cfg, st, windows, more->eq, more->act, spec, sep);
  } else if (scale != 0) {
    for (int32_t k = 1; k < n; ++k) {
      sep->magnitude[k] = vxf_sat16((static_cast<int64_t>(sep->magnitude[k]) * scale) >> 13);
    }
  }
}

void bs_core_direct(const uint8_t* cfg, const bs_doa_state_t* st, mm_dirgain_state_t* window,
                    mm_steer_sep_state_t* sep, mm_spec_state_t* spec, const int32_t* spectrum,
                    const int16_t* magnitude, int32_t e, int32_t bins, int32_t* active) {
  if (cfg == nullptr || st == nullptr || spec == nullptr || active == nullptr) return;
  *active = st->active_saved;
  const uint32_t word = static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_DOA));
  if ((word & BS_DOA_F_WINDOWS) != 0) {
    if (window != nullptr) {
      for (int16_t& g : window->gain_main) g = 16384;
    }
    if (sep != nullptr) {
      for (int16_t& m : sep->magnitude) m = 0;
      sep->exponent = 15;
    }
  }
  if (spectrum == nullptr || magnitude == nullptr) return;
  const int32_t n = bins < 0 ? 0 : (bins > MM_SPEC_BINS ? MM_SPEC_BINS : bins);
  for (int32_t k = 0; k < n; ++k) {
    spec->mag[k] = magnitude[k];
    spec->acc[k][0] = static_cast<int32_t>(static_cast<uint32_t>(vxf_re16(spectrum[k])) << 16);
    spec->acc[k][1] = static_cast<int32_t>(static_cast<uint32_t>(vxf_im16(spectrum[k])) << 16);
  }
  spec->mag_exp = vxf_sat16(15 - static_cast<int64_t>(e));
  spec->acc_exp = vxf_sat16(31 - static_cast<int64_t>(e));
}

int32_t bs_core_gain_copy(const bs_doa_state_t* st, mm_spec_state_t* spec) {
  if (spec == nullptr) return 0;
  // The copy takes the 513 gains the copy holds, nothing of the fields
  // behind them.
  static_assert(sizeof(spec->gain_copy) == sizeof(spec->gain), "one gain a bin");
  if (st == nullptr || st->enabled == 0) {
    for (int16_t& g : spec->gain_copy) g = 16384;
    return 0;
  }
  memcpy(spec->gain_copy, spec->gain, sizeof(spec->gain_copy));
  return 1;
}

void bs_core_frame_start(const uint8_t* cfg, bs_doa_state_t* st, const int32_t* powers,
                         int16_t* exps) {
  if (cfg == nullptr || exps == nullptr) return;
  if (st != nullptr) {
    if (st->frame_count < bs_cfg_rd16(cfg, BS_T_FRAME_LIMIT)) ++st->frame_count;
    st->powers = powers;
    st->frame_exp = exps[0];
  }
  const int32_t offset = bs_cfg_rd16(cfg, BS_T_EXP_OFFSET);
  if (offset == 0) return;
  for (int32_t i = 0; i < BS_CORE_EXPS; ++i) {
    exps[i] = vxf_sat16(static_cast<int64_t>(exps[i]) + offset);
  }
}

void bs_core_change(const uint8_t* cfg, mm_analysis_state_t* an, const int16_t* mag, int32_t e) {
  if (cfg == nullptr || an == nullptr || an->flux == nullptr || an->pitch[1] == nullptr ||
      mag == nullptr) {
    return;
  }
  if ((static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_DOA)) & BS_DOA_F_CHANGE) == 0) return;
  mm_flux_params_t frame;
  memcpy(&frame, cfg + BS_T_FLUX_FRAME, sizeof(frame));
  vpb_minstat_cfg_t trackers[2];
  memcpy(trackers, cfg + BS_T_FLUX_TRACKERS, sizeof(trackers));
  mm_flux_update(&frame, an->pitch[1], trackers, an->flux, vxf_sat16(static_cast<int64_t>(e) - 15),
                 mag);
}

void bs_core_periodicity(const uint8_t* cfg, mm_analysis_state_t* an, const int16_t* mag,
                         int32_t e) {
  if (cfg == nullptr || an == nullptr || an->pitch[1] == nullptr || mag == nullptr) return;
  mm_pitch_params_t params;
  memcpy(&params, cfg + BS_T_PITCH, sizeof(params));
  const int16_t exponent = vxf_sat16(static_cast<int64_t>(e) - 15);
  mm_pitch_analyse(&params, an->pitch[1], mag, mag, exponent);
  mm_pitch_track(&params, an->pitch[1]);
}

// v shifted left by s (saturating) or right by -s.
static int32_t ShiftSat(int64_t v, int32_t s) {
  if (s >= 0) return vxf_sat32(vx_shl64_sat(v, s > 62 ? 62 : s));
  return vxf_sat32(v >> (-s > 63 ? 63 : -s));
}

void bs_core_tonal_bins(const uint8_t* cfg, mm_analysis_state_t* an, mm_spec_state_t* spec,
                        const int32_t* power, const int16_t* mag, int32_t e, int32_t fft) {
  if (cfg == nullptr || an == nullptr || spec == nullptr || power == nullptr || mag == nullptr) {
    return;
  }
  if ((bs_cfg_rd16(cfg, BS_T_CORE_SWITCHES) & BS_CORE_SW_TONAL_BINS) == 0) return;
  mm_pitch_t* rec0 = an->pitch[0];
  mm_pitch_t* rec1 = an->pitch[1];
  vpb_minstat_state_t* trk = spec->tracker_a;
  if (rec0 == nullptr || rec1 == nullptr || rec1->snr_bins == nullptr || trk == nullptr) return;
  vpb_minstat_cfg_t tc;
  memcpy(&tc, cfg + BS_T_LEVEL_TRACKER, sizeof(tc));
  vx_level_tracker_update(&tc, trk, power, vxf_sat16(31 - static_cast<int64_t>(e)), 0,
                          spec->tracker_first, 0);
  spec->tracker_first = 0;
  // The primary's level over the tracked one, per bin of the low band.
  const int32_t count = fft == 512 ? 96 : 48;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t num = ShiftSat(power[k], e - 11);
    const int32_t den = ShiftSat(trk->noise[k], 20 - trk->e_noise);
    int16_t q = 0;
    const int32_t m = vx_div_bfp32(num, den, &q);
    rec1->snr_bins[k] = ShiftSat(m, q - 18);
  }
  mm_pitch_params_t params;
  memcpy(&params, cfg + BS_T_PITCH, sizeof(params));
  mm_tonal_params_t tonal;
  memcpy(&tonal, cfg + BS_T_TONAL, sizeof(tonal));
  mm_harmonic_mark(&params, rec0, rec1, mag);
  mm_tonal_mark(&tonal, rec1, nullptr, 0, mag, fft);
}

// The roll-off capture (bit 8 of word 14544) and the steady-band marking
// (bit 9) on the two microphones' powers and magnitudes, with the library's
// own settings (no tuning block carries them).
void bs_core_rolloff(const uint8_t* cfg, mm_analysis_state_t* an, const bs_core_frame_t* f,
                     int32_t n) {
  if (cfg == nullptr || an == nullptr || an->rolloff == nullptr || an->pitch[1] == nullptr) return;
  const uint32_t word = static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_DOA));
  if ((word & 0x300u) == 0) return;
  if ((word & 0x100u) != 0) {
    int32_t powers[2 * MM_SPEC_BINS] = {};
    int16_t mags[2 * MM_SPEC_BINS] = {};
    for (int32_t c = 0; c < 2; ++c) {
      memcpy(powers + c * MM_SPEC_BINS, f->powers[c], static_cast<size_t>(n) * 4);
      memcpy(mags + c * MM_SPEC_BINS, f->mags[c], static_cast<size_t>(n) * 2);
    }
    const int16_t exps[2] = {f->exps[0], f->exps[4]};
    mm_rolloff_capture(&mm_rolloff_settings, an->pitch[1], an->rolloff, powers, mags, exps);
  }
  if ((word & 0x200u) != 0) {
    mm_band_mark(&mm_band_mark_settings, an->rolloff, f->powers[0], f->mags[0],
                 vxf_sat16(15 - static_cast<int64_t>(f->exps[0])));
  }
}

void bs_core_calibrate(const uint8_t* cfg, mmb_state_t* st, bs_core_frame_t* f, int32_t bins) {
  if (cfg == nullptr || st == nullptr || f == nullptr || f->scratch == nullptr) return;
  if ((bs_cfg_rd16(cfg, BS_T_CORE_SWITCHES) & (1 << 12)) == 0) return;
  // The calibrator reads as many microphones as it was laid out for.
  if (st->mics != 2) return;
  const int32_t n = bins < 0 ? 0 : (bins > MM_SPEC_BINS ? MM_SPEC_BINS : bins);
  const void* signals[2];
  // Mode value 1: the packed spectra, of which the calibrator reads 160
  // values; 0: the power arrays with the block exponents.
  const int16_t count = 160;
  const int16_t exps[2] = {f->exps[0], f->exps[4]};
  const void* aux = exps;
  if (bs_cfg_rd16(cfg, BS_T_CALIB + 2) == 1) {
    if (2 * n < count) return;
    signals[0] = f->spectra[0];
    signals[1] = f->spectra[1];
    aux = &count;
  } else {
    signals[0] = f->powers[0];
    signals[1] = f->powers[1];
  }
  if (signals[0] == nullptr || signals[1] == nullptr) return;
  if (mmb_process(st, signals, aux, 0) != 0) return;
  int16_t info[18] = {};
  int32_t len = 0;
  if (mmb_get_info(st, 1, info, 18, &len) != 0 || info[0] != 2) return;
  // A gain of 0 is one not learnt yet: the microphone stays as it is.
  if (info[1] == 0) return;
  // The second microphone times its gain (Q13), its power again. The
  // power room is free until the direction branch.
  auto* gains = reinterpret_cast<int16_t*>(f->scratch);
  vx_fill16(gains, n, info[1]);
  vx_gain_c16(f->spectra[1], f->spectra[1], n, gains, 2);
  vx_cpow16_q31(f->spectra[1], f->powers[1], n);
}

void bs_core_level_diff(const uint8_t* cfg, mm_analysis_state_t* an, const int16_t* mags,
                        int32_t e0, int32_t e1, int32_t gate) {
  if (cfg == nullptr || an == nullptr || an->level_diff == nullptr || mags == nullptr) return;
  mm_level_diff_params_t params;
  memcpy(&params, cfg + BS_T_MM_ANALYSIS, sizeof(params));
  const int16_t exps[2] = {vxf_sat16(static_cast<int64_t>(e0) - 15),
                           vxf_sat16(static_cast<int64_t>(e1) - 15)};
  mm_level_diff_process_mm(&params, an->level_diff, mags, exps, gate);
  mm_level_diff_band_sums(&params, an->level_diff, mags, exps);
}

namespace {

// A ceiling no spectrum reaches.
struct NoCeiling {
  int16_t v[MM_SPEC_BINS];
  constexpr NoCeiling() : v() {
    for (int16_t& x : v) x = 32767;
  }
};
constexpr NoCeiling kNoCeiling;

}  // namespace

void bs_core_gains(const uint8_t* cfg, const mm_spec_tuning_t* tuning, mm_spec_state_t* spec,
                   const mm_dirgain_state_t* window, int32_t active) {
  if (cfg == nullptr || tuning == nullptr || spec == nullptr) return;
  const auto* words = reinterpret_cast<const int16_t*>(cfg + BS_T_MM_SPEC);
  const uint32_t flags = static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_MM_SPEC));
  const int32_t n = static_cast<uint16_t>(spec->bins) > MM_SPEC_BINS
                        ? MM_SPEC_BINS
                        : static_cast<uint16_t>(spec->bins);
  // The core is the only caller, on its own channel: the tuned spectrum
  // scales and over-estimation factors apply. The frame words (low-bin
  // count, spectrum scales) are suppression words 100-105.
  mm_spec_caller_t caller{};
  caller.mode = 1;
  caller.mode_2 = 1;
  static const int16_t kModeRecord[16] = {};
  // The frame flag bytes are the two low bytes of the flags: bit 3 weights
  // the time smoothing's target by the first direction window's gains.
  const uint8_t frame_flags[2] = {static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8)};
  if ((flags & (1u << 6)) != 0) {
    mm_noise_track(words, kModeRecord, spec, active, words, &caller, 0);
  }
  const uint32_t sw = static_cast<uint32_t>(bs_cfg_rd16(cfg, BS_T_CORE_SWITCHES));
  if ((flags & (1u << 7)) != 0 || (sw & (1u << 6)) != 0) mm_spec_noise_update(tuning, spec);
  // The noise power starts from no input spectrum: it is the tracked noise
  // (with bit 6 of the flags) and the floors the tuning merges, smoothed;
  // no ceiling is produced here.
  const mm_noise_sources_t sources{};
  mm_noise_compose(&sources, words, spec, frame_flags, &caller, nullptr, kNoCeiling.v, -31, 0);
  if ((flags & (1u << 12)) != 0) mm_gain_update(words, spec, words, &caller, 0);
  // The per-bin gains are the target of the time smoothing.
  memcpy(spec->gain_2, spec->gain_1, static_cast<size_t>(n) * sizeof(spec->gain_2[0]));
  const int32_t low = bs_cfg_rd16(cfg, 14428);
  if ((flags & (1u << 26)) != 0 && low > 0) {
    const int32_t t = bs_cfg_rd16(cfg, 14290);
    for (int32_t k = 1; k < low && k < n; ++k) {
      const int64_t g = spec->gain_2[k];
      spec->gain_2[k] = vxf_sat16((16384 - t) + ((g * t + 8192) >> 14));
    }
  }
  mm_gain_time_smooth(words, spec, frame_flags, window);
  // Band smoothing over the activity detector's band table (its edges at
  // tuning byte 13844, its weights at 13884; no bins are protected).
  if ((flags & (1u << 15)) != 0) {
    const mm_band_table_t bands{reinterpret_cast<const int16_t*>(cfg + 13844),
                                reinterpret_cast<const int16_t*>(cfg + 13884)};
    mm_gain_band_smooth(words, spec, kNoCeiling.v, &bands, frame_flags, &caller);
  }
}

void bs_core_tones(const uint8_t* cfg, const bs_doa_state_t* st, int32_t band_flag,
                   bs_tone_state_t* tone, const int16_t* ref, int32_t e, int32_t* out,
                   int32_t out_exp, int32_t* power, int32_t bins) {
  if (cfg == nullptr || st == nullptr || tone == nullptr || ref == nullptr || out == nullptr ||
      power == nullptr) {
    return;
  }
  if ((static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_DOA)) & BS_DOA_F_TONES) == 0) return;
  if (st->enabled == 0 || st->active_config != 1 || band_flag != 0 || st->quiet != 1) return;
  const int32_t n = bins < 0 ? 0 : (bins > MM_SPEC_BINS ? MM_SPEC_BINS : bins);
  int16_t mag[MM_SPEC_BINS];
  vx_cpow16_q31(out, power, n);
  vx_sqrt_vec32(power, mag, n);
  // Both magnitude spectra are worth m x 2^(x - 15) for their spectrum's
  // exponent x; the suppressor takes them as m x 2^s, here with s = x - 8
  // (the band sums keep their precision and stay below saturation).
  bs_tone_tuning_t t;
  memcpy(&t, cfg + BS_T_TONE, sizeof(t));
  const int16_t cur_exp = vxf_sat16(static_cast<int64_t>(out_exp) - 8);
  bs_tone_suppress(&t, tone, mag, ref, &cur_exp, vxf_sat16(static_cast<int64_t>(e) - 8), out, n);
}

namespace {

constexpr uint32_t kActivityWord = BS_T_MM_ACTIVITY;
constexpr uint32_t kLoudLevel = 13924u;

}  // namespace

int32_t bs_frame_energy(const uint8_t* cfg, void* data, const int16_t* x, int32_t n,
                        int32_t energy_in, int32_t* energy_out, int32_t skip) {
  if (cfg == nullptr || data == nullptr || energy_out == nullptr) return 1;
  if ((static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_FLAGS)) & BS_F_MM_EXTRA) == 0) return 1;
  int32_t energy = energy_in;
  if (skip != 1) energy = x != nullptr && n > 0 ? vx_dot16_sat(x, x, n, 9) : 0;
  *energy_out = energy;
  auto* act = static_cast<mm_activity_state_t*>(bs_data_header(data)->mm[BS_MM_ACTIVITY]);
  if (act == nullptr) return 0;
  if ((static_cast<uint32_t>(bs_cfg_rd32(cfg, kActivityWord)) & 1u) != 0) {
    mm_activity_tuning_t tuning;
    bs_activity_tuning(cfg, &tuning);
    mm_activity_update(&tuning, act, energy);
  }
  act->loud = bs_cfg_rd32(cfg, kLoudLevel) < energy ? 1 : 0;
  return 0;
}

int32_t bs_band_energy(const uint8_t* cfg, void* data, const int32_t* power, int32_t exp,
                       int32_t* energy_out) {
  if (cfg == nullptr || data == nullptr || power == nullptr) return 1;
  if ((static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_FLAGS)) & BS_F_MM_EXTRA) == 0) return 1;
  auto* act = static_cast<mm_activity_state_t*>(bs_data_header(data)->mm[BS_MM_ACTIVITY]);
  const int32_t energy = mm_activity_band_level(cfg + kActivityWord, act, power, exp);
  if (energy_out != nullptr) *energy_out = energy;
  return 0;
}

int32_t bs_output_gain(const uint8_t* cfg, void* data, int32_t* pair, int32_t band) {
  if (cfg == nullptr || data == nullptr || pair == nullptr || band < 2) return 2;
  const bs_doa_state_t* doa = bs_data_fixed(data)->doa;
  const auto* spec = static_cast<const mm_spec_state_t*>(bs_data_header(data)->mm[BS_MM_SPEC]);
  if (doa == nullptr || doa->enabled == 0 || spec == nullptr || band - 2 >= MM_SPEC_BINS) return 0;
  const int64_t copy = spec->gain_copy[band - 2];
  int32_t g = vxf_sat16(2 * copy);
  if ((bs_cfg_rd16(cfg, BS_T_CORE_SWITCHES) & (1 << 7)) != 0) {
    // Weighted by the noise-analysis container's smoothed per-bin gain of
    // the band (Q31).
    const auto* an =
        static_cast<const mm_analysis_state_t*>(bs_data_header(data)->mm[BS_MM_ANALYSIS]);
    if (an == nullptr || an->noise_floor == nullptr) return 0;
    const int64_t f = an->noise_floor->gain_smooth[band - 2];
    g = vxf_sat16(vxf_sat32(static_cast<int64_t>(vxf_sat32((copy * f) >> 14)) + 32768) >> 16);
  }
  pair[0] = g;
  pair[1] = g;
  return 0;
}

int32_t bs_core(const uint8_t* cfg, void* data, bs_core_frame_t* f) {
  if (cfg == nullptr || data == nullptr || f == nullptr) return 1;
  if ((static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_FLAGS)) & BS_F_MM_EXTRA) == 0) return 1;
  bs_data_hdr_t* h = bs_data_header(data);
  bs_data_fixed_t* fx = bs_data_fixed(data);
  auto* an = static_cast<mm_analysis_state_t*>(h->mm[BS_MM_ANALYSIS]);
  auto* act = static_cast<mm_activity_state_t*>(h->mm[BS_MM_ACTIVITY]);
  auto* spec = static_cast<mm_spec_state_t*>(h->mm[BS_MM_SPEC]);
  bs_doa_state_t* doa = fx->doa;
  const int32_t n = f->bins < 0 ? 0 : (f->bins > MM_SPEC_BINS ? MM_SPEC_BINS : f->bins);
  // Frame start, the microphones' calibration and the magnitudes.
  bs_core_frame_start(cfg, doa, f->powers[0], f->exps);
  bs_core_calibrate(cfg, fx->calib, f, n);
  for (int32_t c = 0; c < 2; ++c) vx_sqrt_vec32(f->powers[c], f->mags[c], n);
  const int32_t e = f->exps[0];
  // The harmonic product reads the primary's magnitudes up to entry 512:
  // past its bins they are 0.
  // So do the level difference's, which read the second 513 entries after
  // the first.
  for (int32_t c = 0; c < 2; ++c) {
    for (int32_t k = n; k < MM_SPEC_BINS; ++k) f->mags[c][k] = 0;
  }
  // The primary's spectral change against its quiet reference.
  if (an != nullptr) bs_core_change(cfg, an, f->mags[0], e);
  // The primary's band energy into the band-level record (bit 21 of the
  // activity word, its bit 4 clear).
  const uint32_t aw = static_cast<uint32_t>(bs_cfg_rd32(cfg, kActivityWord));
  if ((aw & (1u << 21)) != 0 && (aw & (1u << 4)) == 0) {
    bs_band_energy(cfg, data, f->powers[0], e, nullptr);
  }
  // Activity.
  int32_t active = 1;
  if (act != nullptr) {
    mm_activity_gate(static_cast<uint32_t>(bs_cfg_rd32(cfg, kActivityWord)), act);
    act->active_copy = act->active;
    active = act->active;
  }
  // Level difference between the microphones, then the periodicity of the
  // primary.
  if (an != nullptr && f->mags[1] == f->mags[0] + MM_SPEC_BINS) {
    bs_core_level_diff(cfg, an, f->mags[0], e, f->exps[4], act != nullptr ? act->energy : 0);
  }
  if (an != nullptr) bs_core_periodicity(cfg, an, f->mags[0], e);
  // Harmonic and tonal bins of the primary.
  bs_core_tonal_bins(cfg, an, spec, f->powers[0], f->mags[0], e, fx->fft_len);
  // Roll-off capture and steady bands.
  bs_core_rolloff(cfg, an, f, n);
  // Direction search and gate, hold stage and the direction branch.
  if (doa != nullptr && fx->doa_work != nullptr && spec != nullptr) {
    const int32_t* spectra[2] = {f->spectra[0], f->spectra[1]};
    const bs_doa_levels_t levels{};
    bs_core_direction(cfg, &fx->doa_tuning, doa, fx->doa_work, &active, spectra, 2, n, &levels,
                      f->echo);
    const mm_flux_state_t* flux = an != nullptr ? an->flux : nullptr;
    bs_core_hold_levels(cfg, doa, flux, an != nullptr ? an->rolloff : nullptr, f->echo);
    bs_core_hold_detect(cfg, doa, flux, f->mags[0], f->mags[1],
                        vxf_sat16(15 - static_cast<int64_t>(e)),
                        vxf_sat16(15 - static_cast<int64_t>(f->exps[4])), n, f->echo);
    if (doa->hold_flag == 1 && fx->steer != nullptr) {
      const bs_core_windows_t windows{
          &fx->doa_tuning, fx->doa_work, {fx->dirgain[0], fx->dirgain[1]}, fx->fft_len};
      // The frame has no room for the per-group separation's scratch.
      const bs_core_sep_t more{{f->spectra[0], f->spectra[1]}, nullptr, 0, fx->eq, act};
      bs_core_held(cfg, doa, 0, fx->steer, spec, f->spectra[0], f->copy, f->scratch, f->exps, n,
                   f->echo, &windows, &more);
    } else {
      bs_core_direct(cfg, doa, fx->dirgain[0], fx->steer, spec, f->spectra[0], f->mags[0], e, n,
                     &active);
    }
  }
  if (act != nullptr) act->active = static_cast<uint16_t>(active != 0 ? 1 : 0);
  // Noise tracking, gain update and gain slew.
  if (spec != nullptr) {
    bs_core_gains(cfg, &fx->spec_tuning, spec, fx->dirgain[0], active);
    if (act != nullptr) mm_spec_gain_slew(&fx->spec_tuning, spec, act);
  }
  // Gain application: the spectral state's spectrum by its gain copy into
  // the output, or with no direction sector the primary spectrum as it is.
  if (spec == nullptr || doa == nullptr || bs_core_gain_copy(doa, spec) == 0) {
    if (spec != nullptr) bs_core_gain_copy(doa, spec);
    if (f->out != f->spectra[0]) memcpy(f->out, f->spectra[0], static_cast<size_t>(n) * 4);
    f->out_exp = static_cast<int16_t>(e);
    return 0;
  }
  for (int32_t k = 0; k < n; ++k) {
    const int64_t g = spec->gain_copy[k];
    const int16_t re = vxf_sat16((static_cast<int64_t>(spec->acc[k][0]) * g + (1ll << 29)) >> 30);
    const int16_t im = vxf_sat16((static_cast<int64_t>(spec->acc[k][1]) * g + (1ll << 29)) >> 30);
    f->out[k] = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(im)) << 16) |
                                     static_cast<uint16_t>(re));
  }
  f->out_exp = vxf_sat16(31 - static_cast<int64_t>(spec->acc_exp));
  // Tonal suppression (the band detector does not run: its flag is 0).
  bs_core_tones(cfg, doa, 0, &fx->tone, f->mags[0], e, f->out, f->out_exp, f->scratch, n);
  return 0;
}

}  // extern "C"
