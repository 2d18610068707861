/*
 * Names of the multi-microphone blocks and libraries (PRO VC, BS, PRO VR, SM SB and
 * the shared mm_ blocks) for the routines of the fixed-point core and the
 * shared voice blocks. Every name here is the one routine that defines it,
 * under the name the multi-microphone code calls it by: a reference to the
 * routine where the arguments agree, an inline adapter where they come in
 * another order or form. Nothing is implemented twice.
 *
 * Traps kept apart on purpose:
 *  - vx_cscale16 with five arguments is the array form (vx_scale_c16); the
 *    three-argument vx_cscale16 of the core is the scalar one, which this
 *    code calls vx_scale_pair16.
 *  - vx_level_track and vx_level_track_init (activity detector),
 *    vx_level_tracker_* (minimum statistics), vx_level_floor_update
 *    (level-floor tracker) and vx_level_track_update (the floored energy
 *    detector of the suppression control record) are four different
 *    trackers.
 *  - vx_sup_floor_init is the gain ceiling's set-up but vx_sup_floor is the
 *    ratio clip; vx_sup_gate* is the band noise-floor tracker.
 *
 * Where texts differed, the defining routine's behaviour is kept:
 * vx_rsqrt_q32 uses the 49-entry table, vx_fir16 reads 4 * floor(taps / 4)
 * taps (callers zero-fill), vx_block_copy supports lengths one apart only,
 * vx_div_bfp32x2 gives 2^31 - 1 for a zero divisor whatever the sign,
 * vx_shift16 rounds right shifts, vx_fill32 returns nothing.
 *
 * The direction kernels (vx_spatial.h) keep their defining routine's
 * values: vx_pair_matrix adds the loading to C00 after its sum and to the
 * second snapshot's C11 term before it; vx_phasor_ramp's imaginary part is
 * sat16(-round16(sin)).
 *
 * C++ only (adapters overload core names).
 */
#ifndef VX_COMPAT_H
#define VX_COMPAT_H

#ifndef __cplusplus
#error "vx_compat.h is a C++ header"
#endif

#include <stdint.h>

#include "efnn_fft.h"
#include "efnn_speech.h"
#include "efnn_tonal.h"
#include "mm_mic.h"
#include "mm_pitch.h"
#include "mmb_calib.h"
#include "vpb_blocks.h"
#include "vpb_echo.h"
#include "vpb_level.h"
#include "vpb_noise.h"
#include "vpb_suppress.h"
#include "vx_adapt.h"
#include "vx_filter.h"
#include "vx_fixed.h"
#include "vx_spatial.h"

#if __has_include("voice/sonvyre_lib_api.h")
#include "voice/sonvyre_lib_api.h"
/* The five-operation algorithm table of the module adapter. */
typedef sonvyre_lib_api_t apmi_sonvyre_algo_table_t;
#endif

/* Same names in both (used as they are): vx_bfp_add, vx_bfp_gt, vx_bfp_mul,
 * vx_div_bfp32, vx_div_q32, vx_fill16, vx_fill32, vx_headroom32, vx_log_q32,
 * vx_move16, vx_pack_q15x2, vx_scale16, vx_shift16, vx_smooth32,
 * vx_sqrt_q32. */

/* ---- Scalar arithmetic, trigonometry --------------------------------- */
inline constexpr auto& vx_atan_q15 = vx_atan_poly;
inline constexpr auto& vx_azimuth_deg = vx_angle_deg;
inline constexpr auto& vx_fast_atan = vx_atan_deg64;
inline constexpr auto& vx_cos_q31 = vx_cos_q;
inline constexpr auto& vx_sin_q31 = vx_sin_q;
inline constexpr auto& vx_exp_q32 = vx_pow2_q32;
inline constexpr auto& vx_rsqrt_q32 = vx_isqrt_q32;
inline constexpr auto& vx_div_bfp32x2 = vx_div_bfp32_pair;
inline constexpr auto& vx_cmul_packed = vx_cmul32x16;
inline constexpr auto& vx_pair_gain = vx_cscale32;
inline constexpr auto& vx_scale_packed = vx_cscale16_q31;
inline constexpr auto& vx_scale_pair16 = vx_cscale16; /* the scalar form */

/* (pair, shift): the pair shifted, saturated and rounded into two halves. */
inline int32_t vx_pair_pack16(vx_pair32_t p, int32_t shift) {
  return vx_pack_q15x2_shift(p.first, p.second, shift);
}

/* ---- Arrays ---------------------------------------------------------- */
/* The array form: (source, destination, bins, Q15 gain, shift). */
inline void vx_cscale16(const int32_t* src, int32_t* dst, int32_t n, int32_t g, int32_t s) {
  vx_scale_c16(src, dst, n, g, s);
}
inline constexpr auto& vx_spec_gain_vec = vx_gain_c16;
inline constexpr auto& vx_block_copy = vx_move16_avg;
inline constexpr auto& vx_block_norm16 = vx_headroom16;
inline constexpr auto& vx_energy_scaled = vx_dot16_q31;
inline constexpr auto& vx_energy_shr = vx_dot16_sat;
inline constexpr auto& vx_power_spectrum = vx_cpow16_q31;
inline constexpr auto& vx_magnitude = vx_sqrt_vec32;
inline constexpr auto& vx_ratio_smooth = vpb_band_energy_sum;

/* ---- Filters --------------------------------------------------------- */
inline constexpr auto& vx_biquad = vx_biquad16;
inline constexpr auto& vx_biquad_cascade = vpb_biquad_bank_run;
inline constexpr auto& vx_band_post2 = vpb_biquad_bank_run2;
inline constexpr auto& vx_band_post4 = vpb_biquad_bank_run4;
inline constexpr auto& vx_hp_coefs = vpb_biquad_coef_interp;
inline constexpr auto& vx_hp_init = vpb_biquad_bank_init;
inline constexpr auto& vx_fir16 = vx_fir16_block;
inline constexpr auto& vx_fir16_12 = vx_fir16_block12;
inline constexpr auto& vx_fir16_8 = vx_fir16_block8;
inline constexpr auto& vx_fir_hist = vx_fir16_stateful;

/* ---- Framing, sub-bands, rate conversion ----------------------------- */
inline constexpr auto& vx_stft_analysis = vpb_frame_analysis;
inline constexpr auto& vx_stft_analysis_2band = vpb_frame_analysis_pair;
/* (output, spectrum, exponent, overlap, count, N, channel, scratch). */
inline void vx_stft_synthesis(int16_t* output, const int32_t* spectrum, int32_t e, int32_t* overlap,
                              int32_t count, int32_t n, int32_t channel, int32_t* scratch) {
  vpb_frame_synthesis(overlap, spectrum, e, output, count, n, channel, scratch);
}
inline constexpr auto& vx_stft_synthesis_2band = vpb_frame_synthesis_pair;
inline constexpr auto& vx_upper_bands4 = vpb_frame_bypass;
inline constexpr auto& vx_upper_bands6 = vpb_frame_bypass_long;
inline constexpr auto& vx_split2 = vpb_fir_split2;
inline constexpr auto& vx_split2_alt = vpb_qmf_split2;
inline constexpr auto& vx_split4 = vpb_fir_split4;
inline constexpr auto& vx_split4_alt = vpb_qmf_split4;
inline constexpr auto& vx_split6 = vpb_fir_split6;
inline constexpr auto& vx_merge2 = vpb_fir_merge2;
inline constexpr auto& vx_merge2_alt = vpb_qmf_merge2;
inline constexpr auto& vx_merge4 = vpb_fir_merge4;
inline constexpr auto& vx_merge4_alt = vpb_qmf_merge4;
inline constexpr auto& vx_merge6 = vpb_fir_merge6;
inline constexpr auto& vx_rate_convert = vpb_resamp_process;
/* PRO VC's dual-rate bridge (in voice_provc_bridge). */
inline int32_t vx_rate_convert_init(vpb_dualrate_alloc_t* alloc, int32_t near_count,
                                    int32_t ref_first, int32_t ref_end, int32_t mode) {
  return vpb_dualrate_layout(alloc, near_count, ref_first, ref_end, mode);
}

/* ---- Echo cancellers ------------------------------------------------- */
inline constexpr auto& vx_echo_cancel_td_init = vpb_lec_init;
inline constexpr auto& vx_echo_cancel_td = vpb_lec_process;
inline constexpr auto& vx_echo_cancel_fd_init = vpb_fdaf_init;
inline constexpr auto& vx_echo_cancel_fd = vpb_fdaf_process;

/* ---- Level trackers and level control -------------------------------- */
inline constexpr auto& vx_level_tracker_init = vpb_minstat_init;
inline constexpr auto& vx_level_tracker_update = vpb_minstat_process;
inline constexpr auto& vx_level_track_init = vpb_actdet_set_cfg;
inline constexpr auto& vx_level_track = vpb_actdet_update;
inline constexpr auto& vx_level_floor_update = vpb_level_track_update;
inline constexpr auto& vx_mic_break_init = vpb_level_track_init;
inline constexpr auto& vx_mic_break_apply = vpb_level_gate_update;
inline constexpr auto& vx_band_level_update = vpb_vad_update;
inline constexpr auto& vx_level_control = vx_blk_process;

/* ---- Suppression chain, in its order --------------------------------- */
inline constexpr auto& vx_sup_init = vpb_band_layout_init;
inline constexpr auto& vx_sup_gain_init = vpb_band_stats_init;
/* (tuning, record or null, work record) -> 8 for a null record, else 0. */
inline int32_t vx_sup_floor_init(const void* /*tuning*/, int16_t* record, const void* /*work*/) {
  if (record == nullptr) return 8;
  vpb_gain_ceiling_init(0, record);
  return 0;
}
inline constexpr auto& vx_sup_gate_init = vpb_band_floor_init;
inline constexpr auto& vx_sup_level = vpb_actdet_process_frame;
inline constexpr auto& vx_sup_gate = vpb_band_floor_update;
inline constexpr auto& vx_sup_estimate = vpb_band_stats_process;
inline constexpr auto& vx_sup_gain = vpb_gain_ceiling_apply;
inline constexpr auto& vx_sup_limit = vpb_gain_ceiling_update;
inline constexpr auto& vx_sup_floor = vpb_gain_ratio_clip;
inline constexpr auto& vx_sup_post = vpb_comfort_noise_add;

/* ---- Direction-dependent gain ---------------------------------------- */
/* (settings, state or null, band table) -> 1088 for a null state, else 0. */
inline constexpr auto& vx_spatial_gain_init = vpb_auxgain_init;

/* ---- Gain path of the multi-microphone core ---------------------------
 * Unspecified: no routine defines these stages. Each keeps the arguments
 * its callers pass and leaves the per-bin gains as they are; only
 * vx_gain_apply_bfp does what its callers rely on (the gains applied).
 */
inline void vx_activity_prestage(void* /*activity*/, const int16_t* /*mag*/,
                                 const int16_t* /*exps*/, int32_t /*n*/) {}
inline void vx_gain_curve(const void* /*tuning*/, void* /*state*/, const int32_t* /*power*/,
                          int32_t /*shift*/) {}
inline void vx_gain_adapt(const void* /*tuning*/, void* /*state*/) {}
inline void vx_gain_merge(const void* /*tuning*/, void* /*state*/) {}
inline void vx_gain_track(const void* /*tuning*/, void* /*state*/) {}
inline void vx_spec_postproc(const void* /*tuning*/, void* /*state*/, int32_t* /*primary*/,
                             int32_t* /*reference*/, int32_t /*n*/) {}
inline void vx_gain_shape(const void* /*tuning*/, void* /*state*/, int16_t /*value*/) {}
/* Unspecified: each part of the n complex 32-bit bins times its Q14 gain. */
inline void vx_gain_apply_bfp(const int16_t* gains, int32_t* spectrum, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    for (int32_t p = 0; p < 2; ++p) {
      const int64_t v = ((int64_t)spectrum[2 * k + p] * gains[k]) >> 14;
      spectrum[2 * k + p] = v > VX_MAX32 ? VX_MAX32 : v < VX_MIN32 ? VX_MIN32 : (int32_t)v;
    }
  }
}
/* Unspecified: (tuning tail, gain table of 513 Q14 values or null) -> the
 * table's size (1032 bytes) for null, else the table set to unity and 0. */
inline int32_t vx_gain_table_init(const void* /*tuning*/, int16_t* table) {
  if (table == nullptr) return 1032;
  vx_fill16(table, 513, 16384);
  return 0;
}

/* ---- SM SB noise-suppression and front-end set-up ------------------- */
inline constexpr auto& vx_vad_energy_init = vpb_actdet_set_cfg;    /* frame-energy detector */
inline constexpr auto& vx_mute_detect_init = vpb_level_track_init; /* mute detector's tracker */
inline constexpr auto& vx_ns_frame_state_init = vpb_nsctl_init;    /* suppression control */
/* (settings, state or null, control settings, double resolution, FFT length,
 * mode): the suppressor reads the control record's band table. */
inline uint32_t vx_ns_init(const vpb_ns_cfg_t* cfg, void* state, const vpb_nsctl_cfg_t* ctl,
                           int32_t doubleRes, int32_t fftLen, int32_t mode) {
  return vpb_ns_init(cfg, state, ctl->f, doubleRes, fftLen, mode);
}
/* One rate converter (the overload on the converter's own state). */
inline int32_t vx_rate_convert_init(vpb_resamp_state_t* st, int32_t inRate, int32_t outRate,
                                    int32_t bits, int32_t inLen, int32_t* outLen) {
  return vpb_resamp_config(st, inRate, outRate, bits, inLen, outLen);
}
inline constexpr auto& vx_rate_convert_state_size = vpb_resamp_get_mem_size;
inline constexpr auto& vx_rate_convert_state_init = vpb_resamp_init;
inline constexpr auto& vx_hpf_design = vpb_biquad_coef_interp;
inline constexpr auto& vx_biquad16_init = vpb_biquad_bank_init;
inline constexpr auto& vx_agc_init = vx_blk_init;
inline constexpr auto& vx_cpower32 = vx_cpow32_s13; /* (re^2 >> 13) + (im^2 >> 13) */

/* ---- SM SB quarter-band canceller ------------------------------------ */
inline constexpr auto& vx_cdiv_real = vx_div2_bfp32;       /* (a, b) / d, two exponents */
inline constexpr auto& vx_div_nr_q32 = vx_div_q32;         /* third argument: integer bits */
inline constexpr auto& vx_cplx32_to_q15 = vx_pack_c32_c16; /* one block exponent */

/* ---- SM SB frame path -------------------------------------------------- */
inline constexpr auto& vx_gain16_shift = vx_scale16_trunc; /* upper half, no rounding */
inline constexpr auto& vx_dot16 = vx_dot16_sat;

/* ---- Direction kernels ------------------------------------------------ */
inline constexpr auto& vx_phase_kernel = vx_recip_weight32;
inline constexpr auto& vx_phase_kernel16 = vx_recip_weight16;
inline constexpr auto& vx_kernel_sum = vx_row_slice_sums32;
inline constexpr auto& vx_row_sum_acc = vx_row_sums32;
inline constexpr auto& vx_argmax_track = vx_col_argmax;
inline constexpr auto& vx_bin_argmax = vx_col_argmax_6db;
inline constexpr auto& vx_index_to_direction = vx_angle_of_sines;
inline constexpr auto& vx_fast_atan2 = vx_atan2_deg64;
inline constexpr auto& vx_pair_inverse = vx_cinv2x2_scale;
inline constexpr auto& vx_steer_reference = vx_conj_move_marked;
inline constexpr auto& vx_mix_pair = vx_cmix32_q14;
inline constexpr auto& vx_avg_pair16 = vx_env_smooth16;
/* The accumulator's address back. */
inline int32_t* vx_min_dot(int32_t* acc, const int32_t* a, const int32_t* b, int32_t n) {
  vx_min_sum32(acc, a, b, n);
  return acc;
}
/* The bin argument is not used. */
inline void vx_pair_matrix(int32_t* out, const int32_t* m, int32_t flag, int32_t /*bin*/,
                           int32_t load_re, int32_t load_im, int32_t stride) {
  vx_cov2x2_2snap(out, m, flag, load_re, load_im, stride);
}
/* The last word written back, or the step when nothing is written. */
inline int32_t vx_phasor_ramp(int32_t phi, int32_t* out, int32_t pairs, int32_t shift, int32_t k0) {
  if (pairs <= 0) return phi;
  vx_steer_vec16(phi, out, pairs, shift, k0);
  return out[2 * pairs - 1];
}

/* ---- EF blocks the multi-microphone code calls ------------------------ */
inline constexpr auto& mm_bandpass_cascade = ef_biquad_cascade_q13;
inline constexpr auto& mm_bfp_neg = mmb_bfp_neg;
inline constexpr auto& mm_vp3_size = mmb_get_mem_size;
inline constexpr auto& mm_vp3_init = mmb_init;
inline constexpr auto& mm_vp3_config = mmb_config_sanitize;
inline constexpr auto& mm_vp3_read = mmb_get_info;
inline constexpr auto& mm_vp3_update = mmb_process;
inline constexpr auto& mm_vp3_save = mmb_get_calibration;
inline constexpr auto& mm_vp3_restore = mmb_set_calibration;

/* ---- The EF set-up's names for the feature set ------------------------- */
typedef efnn_feature_params_t ef_ns_front_params_t;
typedef efnn_feature_set_t ef_ns_front_state_t;
inline constexpr auto& ef_ns_front_init = efnn_feature_set_init;

/* ---- The EF set-up's names for the tonal stage (bit-29 block) ---------- */
typedef efnn_tonal_cfg_t ef_bit29_block_cfg_t; /* 154 16-bit values */
typedef efnn_tonal_state_t ef_bit29_block_state_t;
inline constexpr auto& ef_bit29_block_init = efnn_tonal_init;

/* ---- The EF frame processing's names for the speech and direction blocks - */
inline constexpr auto& ef_mic_energy_filtered = efnn_mic_energies;
inline constexpr auto& ef_mic_select3_update = efnn_mic_compare3;
inline constexpr auto& ef_mic_select2_update = efnn_mic_compare2;
inline constexpr auto& ef_mic_break_detect = efnn_level_state_machine;
/* The beam scan: (settings, state, work, work size, {primary, partner}, n). */
inline constexpr auto& ef_td_noise_detect = efnn_beam_scan;
inline constexpr auto& ef_hold_decide = efnn_hangover;
/* The two-microphone band-level difference detector. */
inline constexpr auto& ef_aux_block_init = efnn_lvd_open;
inline constexpr auto& ef_aux_block_get_param = efnn_lvd_get;
inline constexpr auto& ef_aux_block_set_mem = efnn_lvd_set_memory;
inline constexpr auto& ef_aux_block_set_defaults = efnn_lvd_defaults;
/* (detector, {primary, second} blocks, the two output words, samples). */
inline int32_t ef_mic_diff_detect(efnn_lvd_t* detector, const int16_t* const* blocks,
                                  int16_t* words, int32_t n) {
  return efnn_lvd_process(detector, blocks, &words[0], &words[1], n);
}

/* ---- The EF frame processing's post-filter feature names ---------------
 * The post-filter configuration is the feature-set tuning record (its
 * direction settings, its level-difference settings at byte 0, its pitch
 * settings at byte 32); record 0 is the feature set with its
 * level-difference record, records 1 and 2 the pitch records of modes 0
 * and 1. */
/* (direction settings, feature set, complex spectra {X1, X2}, magnitudes A
 * then B from entry 513, exponents {eA, eB}): per-bin phase, delay, angle
 * and mask over the direction range, and the two band level differences. */
inline constexpr auto& ef_pf_frame_update = efnn_bin_direction;
/* (pitch settings, record k, energy reference, spectrum, exponent): the
 * harmonic product and its level in log units, normalised by the frame
 * energy (floored by the settings) when they ask for it. The frame
 * processing hands record 1 the weights and record 2 the main spectrum of
 * the level-difference record, with its second spectrum as the energy
 * reference. */
inline constexpr auto& ef_pf_spec_feature = mm_pitch_analyse;
/* (pitch settings, record k): the level tracked by minimum statistics, the
 * normalised level above the tracked floor, voicing and lag history. */
inline constexpr auto& ef_pf_level_track = mm_pitch_track;
/* (pitch settings, record k, lag histogram): the histogram's largest count
 * and the ratio of the current lag's count to it (vx_div_bfp32). */
inline constexpr auto& ef_pf_peak_ratio = mm_pitch_confidence;
/* (configuration, record 0, spectra, exponents, the smaller level word). */
inline constexpr auto& ef_pf_classify = mm_level_diff_process;
inline constexpr auto& ef_pf_band_sums = mm_level_diff_band_sums;
/* (configuration, record 1, record 2, magnitudes). */
inline constexpr auto& ef_pf_peak_pick = mm_harmonic_mark;
/* (tonal configuration, record, spectrum, exponent, transform size): the
 * exponent is the marking's shift; the high-band sum spans bins 192..256
 * (transform 512) or 96..128. */
inline void ef_pf_high_band_feature(const mm_tonal_params_t* cfg, mm_pitch_t* record,
                                    const int16_t* spectrum, int32_t exponent, int32_t fftSize) {
  mm_tonal_mark(cfg, record, nullptr, exponent, spectrum, fftSize);
}

/* ---- The EF frame processing's suppression-control names ---------------
 * The control configuration and record are the speech tuning and state; the
 * post-filter record is the feature set. */
inline constexpr auto& ef_nsctl_band_presence = efnn_sector_fractions;
inline constexpr auto& ef_nsctl_level_smooth = efnn_band_diff_smooth;
/* (configuration, record, levels, exponent, spectrum, exponent, mode). */
inline constexpr auto& ef_band_count_smooth = efnn_spectral_mismatch;
/* (configuration, record, region 1..3, hold, calibrator gain). */
inline constexpr auto& ef_region_gain_update = efnn_feature_normalise;
inline constexpr auto& ef_nsctl_gain_scale = efnn_decision_scale;
/* (configuration, record, post-filter record): the speech-state decision;
 * the post-filter value it takes is the feature set's count of invalid
 * direction bins, and it reads the pitch and level-difference records of
 * the same feature set. */
inline void ef_nsctl_state_update(const efnn_speech_params_t* cfg, efnn_speech_state_t* record,
                                  const efnn_feature_set_t* postFilter) {
  efnn_speech_decision(cfg, record, postFilter->in_dir_count, postFilter);
}
/* (enable thresholds, the suppression state's two spatial enable bytes,
 * control word, control record, the state's level): both enables set, then
 * cleared by the record's decision and levels and by the level. The form has
 * no forcing input: nothing forces both off. */
inline void ef_spatial_stage_gate(const uint8_t* cfg, uint8_t* enables, int32_t controlWord,
                                  const efnn_speech_state_t* record, int32_t level) {
  efnn_update_enables(cfg, enables, controlWord, record, level, 0);
}
/* The part of the suppression state that the floor gain reads and moves. */
typedef struct {
  int32_t level;      /* the state's 32-bit level */
  int16_t level_exp;  /* its exponent */
  int16_t floor_gain; /* Q12, 4096 = one */
} ef_gain_floor_t;
/* (configuration, suppression state, control record): the floor gain moves
 * toward the configured target while the level exceeds the configured
 * threshold, else back toward 4096; with the configured bit (3) it only
 * moves toward the target while the record's decision is active. */
inline void ef_gain_floor_track(const uint8_t* cfg, ef_gain_floor_t* state,
                                const efnn_speech_state_t* record) {
  efnn_slow_gain(cfg, state->level, state->level_exp, &state->floor_gain, record->speech);
}

/* ---- The EF frame processing's output shaping names -------------------- */
/* levels {a, b, c}: the floor follows b (factor 32439/32768) with a hold. */
inline constexpr auto& ef_hb_level_track = efnn_level_floor;
/* (settings, power, spectrum in, out, bins, skip when set). */
inline constexpr auto& ef_hb_spec_feature = efnn_tonal_notch;
inline constexpr auto& ef_hb_gain_update = efnn_scaled_add;
/* (settings, gain state, feature-set tuning, feature set, second set or null). */
inline constexpr auto& ef_band_gain_shape = efnn_spatial_gain;
/* The spectral post-processor is the tonal stage (the bit-29 block):
 * (settings, state, spectrum in as 32-bit pairs, second spectrum or null,
 * spectrum out (may be in), bins, reference, level, scratch). It has no
 * result: the caller reads the decision word (`dominant`) from the state. A
 * null state (the block not laid out) does nothing. */
inline constexpr auto& ef_spec_postproc_run = efnn_tonal_process;

/* ---- The EF set-up's names for the bit-4 pre-processing block ---------- *
 * The block is the inter-microphone correlation tracker; its 64-byte
 * companion state is the steered high-pass filter the tracker controls. */
typedef mm_mic_corr_params_t ef_preproc_cfg_t;
typedef mm_mic_corr_t ef_preproc_state_t;
typedef mm_steered_hpf_params_t ef_adaptive_hpf_cfg_t;
typedef mm_steered_hpf_t ef_preproc_companion_t;
inline constexpr auto& ef_preproc_block_init = mm_mic_corr_init;
inline constexpr auto& ef_coherence_detect_update = mm_mic_corr_process;
inline constexpr auto& ef_preproc_companion_init = mm_steered_hpf_init;
inline constexpr auto& ef_adaptive_hpf_run = mm_steered_hpf_process;

/* ---- The RORIRA V2 frame chain's names -------------------------------- */
inline constexpr auto& vx_norm16 = vx_headroom16;
inline constexpr auto& vx_band_copy_adjust = vx_move16_avg;
inline constexpr auto& vx_dot16_scaled = vx_dot16_q31;
inline constexpr auto& vx_fir2_analyse = vpb_fir_split2;
inline constexpr auto& vx_fir2_synthesise = vpb_fir_merge2;
inline constexpr auto& vx_fir4_analyse = vpb_fir_split4;
inline constexpr auto& vx_fir4_synthesise = vpb_fir_merge4;
inline constexpr auto& vx_fir_split48 = vpb_fir_split6;
inline constexpr auto& vx_fir_merge48 = vpb_fir_merge6;
inline constexpr auto& vx_apf2_analyse = vpb_qmf_split2;
inline constexpr auto& vx_apf2_synthesise = vpb_qmf_merge2;
inline constexpr auto& vx_apf4_analyse = vpb_qmf_split4;
inline constexpr auto& vx_apf4_synthesise = vpb_qmf_merge4;
/* Framing in the core's argument order (history, input, count, spectrum,
 * exponent, N, channel, scratch) and (overlap, spectrum, exponent, output,
 * count, N, channel, scratch). */
inline constexpr auto& vx_stft_analyse = vpb_frame_analysis;
inline constexpr auto& vx_stft_synthesise = vpb_frame_synthesis;
inline constexpr auto& vx_ola_window = vpb_frame_bypass;
inline constexpr auto& vx_ola_window_6 = vpb_frame_bypass_long;
inline constexpr auto& vx_lec_init = vpb_lec_init;
inline constexpr auto& vx_lec_process = vpb_lec_process;
inline constexpr auto& vx_mute_detect = vpb_mute_detect_update_1ch;
inline constexpr auto& vx_level_detect = vpb_level_gate_update;

/* ---- The NN library's EF blocks (with the neural detector's headers) ----
 * vx_cfft32 and vx_stft_analysis of the NN library are efnn_cfft_run and
 * efnn_rfft_analyze, called by those names (the core's vx_cfft32 and the
 * multi-microphone vx_stft_analysis are other routines). */
#if __has_include("ef_nndet.h")
#include "ef_nndet.h"
#include "efnn_pdet.h"
#include "efnn_rfft.h"
inline constexpr auto& vx_nn_model_init = efnn_model_setup;
inline constexpr auto& vx_nn_run_inference = efnn_model_run;
inline constexpr auto& vx_nn_get_score = efnn_model_get_score;
inline constexpr auto& vx_nn_hold_update = efnn_hold_update;
inline constexpr auto& vx_frame_detector = efnn_pdet_process;
inline constexpr auto& vx_fft_init = efnn_rfft_get_size_or_init;
/* (settings, state): 1 when either is missing. */
inline int32_t vx_frame_detector_init(const void* settings, efnn_pdet_state_t* state) {
  return settings == nullptr || state == nullptr ? 1 : efnn_pdet_init(0, state);
}
#endif

/* ---- The NN library's processing-state set-up ------------------------- */
/* (cursor, near channels, reference channels, do init): the 8 <-> 16 kHz
 * converter pair around the echo canceller, sized, or laid out from the
 * cursor (which advances). */
inline int32_t vx_lec_resampler_init(vpb_dualrate_alloc_t* cursor, int32_t nearChannels,
                                     int32_t referenceChannels, int32_t doInit) {
  return vpb_dualrate_layout(cursor, nearChannels, 0, referenceChannels, doInit != 0 ? 1 : 0);
}
inline constexpr auto& vx_bin_map_init = vpb_band_layout_init;
inline constexpr auto& vx_pf_init = vpb_band_stats_init;
inline constexpr auto& vx_pf_gain_table_init = vpb_band_layout_weights;
inline constexpr auto& vx_cn_init = vpb_band_floor_init;
/* (settings, gain out): unity in Q15. */
inline void vx_unity_gain_init(const void* /*settings*/, int16_t* gainOut) {
  vpb_gain_ceiling_init(0, gainOut);
}
/* The EF spectral stage is the tonal stage (the bit-29 block): (settings,
 * state, spectrum in, second spectrum 0, spectrum out, bins, reference 0,
 * level 0, scratch). It has no result; the caller reads the decision word
 * (`dominant`) from the state. */
typedef efnn_tonal_cfg_t vx_ef_spectral_cfg_t;
inline constexpr auto& vx_ef_spectral_init = efnn_tonal_init;
inline constexpr auto& vx_ef_spectral_stage = efnn_tonal_process;

/* ---- The NN, RORIRA V2 and SM SB libraries' other core names ---------- */
inline constexpr auto& vx_agc_clear_flag = vx_blk_clear_flag;
inline constexpr auto& vx_agc_set_activity = vx_blk_set_mode; /* first argument unused */
inline constexpr auto& vx_agc_update = vx_blk_process;
inline constexpr auto& vx_band_energy = vpb_band_energy_sum;
inline constexpr auto& vx_cn_fill = vpb_comfort_noise_add;
inline constexpr auto& vx_cn_shape_update = vpb_band_floor_update;
inline constexpr auto& vx_cplx16_apply_gain = vx_gain_c16;
inline constexpr auto& vx_cplx16_gain_shift = vx_gain_c16_trunc;
inline constexpr auto& vx_cplx16_power = vx_cpow16_q31;
inline constexpr auto& vx_cplx16_scale = vx_scale_c16;
inline constexpr auto& vx_cpower16 = vx_cpow16;
/* (table, history, input, output, taps, count, work, history capacity, work
 * capacity): the capacities are not used. */
inline void vx_fir16_decim(const int16_t* c, int16_t* hist, const int16_t* in, int16_t* out,
                           int32_t taps, int32_t count, int16_t* work, int32_t /*histCap*/,
                           int32_t /*workCap*/) {
  vpb_fir_decim2(c, hist, in, out, taps, count, work);
}
inline constexpr auto& vx_fir16_hist = vx_fir16_stateful;
/* (output of 2 x count samples, input with history, taps per phase, count,
 * phase A, phase B): phase B, centred half a sample before phase A, gives
 * the even outputs and phase A the odd ones, so that the interleaved
 * samples keep their order in time. */
inline void vx_qmf_synth(int16_t* out, const int16_t* in, int32_t taps, int32_t n,
                         const int16_t* phaseA, const int16_t* phaseB) {
  vx_fir_int2_core(in, out, taps, n, phaseB, phaseA);
}
/* (output, table, count, taps, joined work buffer). */
inline void vx_fir_decim_poly(int16_t* out, const int16_t* c, int32_t n, int32_t taps,
                              const int16_t* work) {
  vx_fir_dec3_core(work, c, n, taps, out);
}
inline void vx_fir_interp_poly(int16_t* out, const int16_t* c, int32_t n, int32_t taps,
                               const int16_t* work) {
  vx_fir_int3_core(work, c, n, taps, out);
}
/* The fixed four-section bank (constant data) after the band merges.
 * (section states, channel record, coefficients, channel, exponent): the
 * channel's four blocks filtered in place; the coefficients are the fixed
 * bank's, so the argument is not read. */
inline void vx_biquad16_fixed(int32_t* states, const ef_frame_desc_t* record,
                              const void* /*coefficients*/, int32_t channel, int32_t e) {
  vpb_biquad_bank_run4(record, record, states, channel, e);
}
/* (section states, input, output, count, exponent): the same bank over count
 * samples taken as two blocks of count / 2 (count even); output may be the
 * input. */
inline void vx_fixed_iir2(int32_t* states, const int16_t* in, int16_t* out, int32_t count,
                          int32_t e) {
  ef_frame_desc_t src = {};
  src.channel_count = 1;
  src.block_count = 2;
  src.block_len = (int16_t)(count / 2);
  src.ch[0] = const_cast<int16_t*>(in);
  ef_frame_desc_t dst = src;
  dst.ch[0] = out;
  vpb_biquad_bank_run2(&src, &dst, states, 0, e);
}
inline constexpr auto& vx_gain_cap_smoothed = vpb_gain_ceiling_update;
inline constexpr auto& vx_gain_clamp_bins = vpb_gain_ceiling_apply;
inline constexpr auto& vx_gain_ratio_q15 = vpb_gain_ratio_clip;
inline constexpr auto& vx_irfft = vx_rifft32;
inline constexpr auto& vx_rfft = vx_rfft32;
inline constexpr auto& vx_min_track_update = vx_minwin_update;
/* (re, im, Q15 gain, shift): the pair as one 64-bit value, real low. */
inline int64_t vx_mul_shift_pair(int32_t re, int32_t im, int32_t gain, int32_t shift) {
  const vx_pair32_t p = vx_cscale32(re, im, gain, shift);
  return (int64_t)(((uint64_t)(uint32_t)p.second << 32) | (uint32_t)p.first);
}
inline constexpr auto& vx_noise_level_track = vpb_vad_update_moded;
/* (control settings, control record, energy, split bin): the energy raised
 * to the configured floor, then the embedded detector. No result: the caller
 * reads the detector's active, ratio and energy_s and the floored energy. */
inline constexpr auto& vx_level_track_update = vpb_vad_update_floored;
inline constexpr auto& vx_norm32 = vx_headroom32;
inline constexpr auto& vx_shift_pack_q15x2 = vx_pack_q15x2_shift;
inline constexpr auto& vx_sqrt32_to16 = vx_sqrt_vec32;
inline constexpr auto& vx_spectral_echo_init = vpb_fdaf_init;
inline constexpr auto& vx_spectral_echo_process = vpb_fdaf_process;
/* (h1, h2, in1, in2, count, spectrum, exponent, capacity, N, scratch): the
 * capacity is not used. */
inline void vx_stft_analyse_pair(int16_t* h1, int16_t* h2, const int16_t* in1, const int16_t* in2,
                                 int32_t count, int32_t* spectrum, int16_t* e, int32_t /*capacity*/,
                                 int32_t n, int32_t* scratch) {
  vpb_frame_analysis_pair(h1, h2, in1, in2, count, spectrum, e, n, scratch);
}
inline constexpr auto& vx_stft_synthesise_pair = vpb_frame_synthesis_pair;
inline constexpr auto& vx_vad_band_energy = vpb_actdet_process_frame;
inline constexpr auto& vx_vad_energy_update = vpb_actdet_update;
/* The noise-suppression chain, in its order. */
inline constexpr auto& vx_ns_adapt_enable = vpb_stage_enable_decide;
/* (frame state, its settings, magnitudes, exponent). */
inline void vx_ns_band_energy(vpb_nsctl_state_t* st, const vpb_nsctl_cfg_t* cfg,
                              const int16_t* mags, int16_t e) {
  vpb_band_snr_update(cfg, st, mags, e);
}
/* (settings, record, spectrum, exponent, speech flag, bins, hold, activity). */
inline int32_t vx_ns_frame_analysis(const vpb_ns_cfg_t* cfg, vpb_mcra_state_t* rec,
                                    const int32_t* x, int16_t e, uint8_t speech, int32_t n,
                                    int32_t hold, int32_t activity) {
  return vpb_mcra_update(cfg, rec, x, e, speech, n, activity, hold);
}
inline constexpr auto& vx_ns_gain_compute = vpb_noise_ref_update;
inline constexpr auto& vx_ns_snr_estimate = vpb_snr_log_update;
inline constexpr auto& vx_ns_power_smooth = vpb_psd_smooth_update;
inline constexpr auto& vx_ns_noise_track = vpb_noise_track_update;
inline constexpr auto& vx_ns_gain_adjust = vpb_gain2_update;
inline constexpr auto& vx_ns_gain_taper = vpb_gain_tilt;
inline constexpr auto& vx_ns_smooth_asym = vpb_gain_smooth;
inline constexpr auto& vx_ns_ref_spectrum = vpb_mag_apply;
inline constexpr auto& vx_ns_gain_freq_smooth = vpb_bin_band_smooth;
inline constexpr auto& vx_ns_gain_time_smooth = vpb_bin_smooth_asym;
inline constexpr auto& vx_ns_gain_release = vpb_bin_smooth_gated;
inline constexpr auto& vx_ns_gain_ceiling = vpb_bin_gain_floor;
inline constexpr auto& vx_pf_gain_compute = vpb_band_stats_process;

#endif /* VX_COMPAT_H */
