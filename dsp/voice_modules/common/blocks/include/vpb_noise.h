/*
 * Noise estimation blocks: the minimum-statistics noise tracker (optimal
 * smoothing, bias compensation and a minimum search over sub-windows, all in
 * block floating point) and the energy voice-activity detector built on it.
 * No heap: every state lives in caller memory laid out by the blocks' init.
 *
 * Exponents count fraction bits: element i of an array with exponent e stands
 * for mantissa(i) / 2^e.
 *
 * Records are laid out for the 32-bit DSP build to the byte (checked with
 * static_assert there); on a 64-bit host the pointer fields are wider and the
 * size queries grow with them, so a size query and the layout always agree.
 */
#ifndef VPB_NOISE_H
#define VPB_NOISE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Minimum-statistics noise tracker ----------------------------------- */
#define VPB_MINSTAT_MAX_BINS 513

typedef struct {
  int16_t first_bin;
  int16_t last_bin; /* inclusive; at most VPB_MINSTAT_MAX_BINS - 1 */
  int16_t sum_guard;
  int16_t alpha_max; /* Q15 */
  int16_t alpha_fix; /* Q15 */
  int16_t n_sub;     /* U */
  int16_t sub_len;   /* V */
  int16_t m_full;    /* M(U V), Q15 */
  int16_t m_sub;     /* M(V), Q15 */
  int16_t bias_gain; /* Q13 */
} vpb_minstat_cfg_t;

typedef struct {
  int16_t alpha_c; /* Q14 */
  int16_t frame_in_sub;
  int16_t e_smooth;
  int16_t e_mean;
  int16_t e_sq;
  int16_t e_noise;
  int32_t* smooth;
  int32_t* mean;
  int64_t* mean_sq;
  int32_t* noise; /* the estimate, exponent e_noise */
  int32_t* act_min;
  int16_t e_act_min;
  int32_t* act_min_sub;
  int16_t e_act_min_sub;
  int32_t** store; /* nb rows of U sub-window minima */
  int16_t* store_exp;
  int16_t store_pos;
  int32_t* floor_cand;
  int32_t* min_u;
  int16_t* min_u_exp;
  int32_t reserved; /* pads the header to its 8-byte boundary */
} vpb_minstat_state_t;

/* With a null state: the memory size; otherwise lays out and clears, returns 0. */
uint32_t vpb_minstat_init(const vpb_minstat_cfg_t* cfg, void* state);
void vpb_minstat_reset(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* st, const int32_t* power,
                       int16_t e_in);
void vpb_minstat_process(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* st,
                         const int32_t* power, int16_t e_in, int32_t smooth_only, int32_t reset,
                         int32_t split);
int16_t vpb_minstat_smooth(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* st,
                           const int32_t* power, int16_t e_in, int16_t* bias_full,
                           int16_t* bias_sub);
int16_t vpb_minstat_track(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* st,
                          const int32_t* power, int16_t e_in, int16_t* bias_full, int16_t* bias_sub,
                          int32_t reset, int32_t split);
void vpb_minstat_estimate(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* st,
                          const int16_t* bias_full, const int16_t* bias_sub, int16_t g);

/* Defaults of the tuning values the tracker leaves to the module's tuning
 * data, for 16 ms frames (512-point analysis at 16 kHz, hop 256): smoothing
 * limit alpha_max 0.96 and fixed factor 0.85, 8 sub-windows of 24 frames
 * (a 3 s window), bias-function values M(192) = 0.92 and M(24) = 0.73, and a
 * global bias gain of 2.12 on the square root of the mean inverse degrees of
 * freedom; no extra sum guard. */
vpb_minstat_cfg_t vpb_minstat_defaults(int16_t first_bin, int16_t last_bin);

/* ---- Energy voice-activity detector ------------------------------------- */
typedef struct {
  int16_t smooth;    /* Q14 weight of the old smoothed energy */
  int16_t ratio_thr; /* Q8 */
  int16_t hang_len;  /* read unsigned */
  vpb_minstat_cfg_t tracker_cfg;
} vpb_vad_cfg_t;

typedef struct {
  uint8_t first_frame;
  int16_t active;
  int16_t hang;
  int32_t energy_s;
  int32_t ratio; /* Q8 */
  vpb_minstat_state_t* tracker;
} vpb_vad_state_t;

/* Defaults for 20 ms frame energies: no energy smoothing, threshold 2.0 (the
 * frame 3 dB over its floor), one frame of hang-over, a one-bin floor tracker
 * with the defaults above. */
vpb_vad_cfg_t vpb_vad_defaults(void);

/* Sets the state and lays the floor tracker out in `tracker_mem` (of at least
 * vpb_minstat_init(&cfg->tracker_cfg, 0) bytes, 8-byte aligned). */
void vpb_vad_init(const vpb_vad_cfg_t* cfg, vpb_vad_state_t* st, void* tracker_mem);
void vpb_vad_update(const vpb_vad_cfg_t* cfg, vpb_vad_state_t* st, int32_t energy, int32_t split);
/* The detector's step on fields kept in any record: energy raised to
 * `floor`, smoothed (Q14), tracked, the ratio (Q8) against the threshold
 * with `hang_len` frames of hang-over. */
void vpb_vad_step(uint8_t* first_frame, int16_t* active, int16_t* hang, int32_t* energy_s,
                  int32_t* ratio, vpb_minstat_state_t* tracker, const vpb_minstat_cfg_t* tcfg,
                  int16_t smooth, int16_t thr, uint16_t hang_len, int32_t floor, int32_t energy,
                  int32_t split);

/* ---- Noise-suppression state --------------------------------------------
 * Parameters: 16-bit fields by index; the first 32-bit word (fields 0 and 1)
 * holds the feature bits. Spectra hold one 16-bit mantissa per bin (at most
 * 513) with a 16-bit exponent. Areas named `stage_*` belong to later stages
 * and are only given their initial values here.
 */
#define VPB_NS_CFG_FIELDS 784
#define VPB_NS_MAX_BINS 513
#define VPB_NS_FIXED_BYTES 82720u
#define VPB_NS_AUXGAIN_BYTES 1088u

typedef struct {
  int16_t f[VPB_NS_CFG_FIELDS];
} vpb_ns_cfg_t;

typedef struct {
  int16_t n_bins;
  int16_t n_bins_half;
  int16_t n_bins_full;
  int16_t pad0[5];
  int32_t spec_in[2 * VPB_NS_MAX_BINS];
  int16_t e_spec_in;
  int16_t ps_in[VPB_NS_MAX_BINS];
  int16_t e_ps_in;
  vpb_minstat_state_t* trk1;
  vpb_minstat_state_t* trk2;
  uint8_t trk1_on;
  uint8_t trk2_on;
  int16_t ns_src_b[VPB_NS_MAX_BINS];
  int16_t e_ns_src_b;
  int16_t ps_frames;
  int16_t ps_s1[VPB_NS_MAX_BINS];
  int16_t e_ps_s1;
  int16_t ps_s2[VPB_NS_MAX_BINS];
  int16_t e_ps_s2;
  int16_t stage_spec[VPB_NS_MAX_BINS];
  int16_t e_stage_spec;
  int16_t ns_src_z[VPB_NS_MAX_BINS];
  int16_t e_ns_src_z;
  int16_t ns_ref[VPB_NS_MAX_BINS];
  int16_t e_ns_ref;
  /* Level lines of the noise reference: the five complements, then slope
   * (Q10 per level unit) and intercept of the weights wa, wb and wc. */
  int16_t mix[14];
  int16_t ns_mag[VPB_NS_MAX_BINS];
  int16_t e_ns_mag;
  int16_t nf_level[VPB_NS_MAX_BINS];
  int16_t e_nf_level;
  int16_t nf_frames;
  int16_t nf_mean[VPB_NS_MAX_BINS];
  int16_t e_nf_mean;
  int16_t nf_dev[VPB_NS_MAX_BINS];
  int16_t gain2_raw[VPB_NS_MAX_BINS];
  int16_t gain2[VPB_NS_MAX_BINS];
  int16_t ramp_recip;
  int16_t stage_gain_a[VPB_NS_MAX_BINS];
  int16_t band_half[19];
  int16_t snr_sig[VPB_NS_MAX_BINS];
  int16_t e_snr_sig;
  int16_t snr_noise[VPB_NS_MAX_BINS];
  int16_t e_snr_noise;
  int16_t snr_log[VPB_NS_MAX_BINS];
  int16_t snr_log_min;
  int16_t stage_gain_b[VPB_NS_MAX_BINS];
  int16_t ps_env[VPB_NS_MAX_BINS];
  int16_t e_ps_env;
  int16_t ps_env_state;
  int16_t snr_lim[VPB_NS_MAX_BINS];
  int16_t e_snr_lim;
  int32_t snr_lim_sum;
  int16_t gain_out[VPB_NS_MAX_BINS];
  int16_t pad2[5];
  uint8_t mcra[9262]; /* the minima-controlled update's record */
  int16_t ns_mcra_mag[VPB_NS_MAX_BINS];
  int16_t e_ns_mcra_mag;
  int16_t mcra_skipped; /* tail of the MCRA record */
  int32_t mcra_band_ratio[3];
  int16_t stage_one;
  int16_t ns_src_a[VPB_NS_MAX_BINS];
  int16_t e_ns_src_a;
  int16_t pad3;
  uint8_t spatial[20528]; /* complex per-bin arrays of the spatial stage */
  void* aux_gain;
  int16_t stage_c;
  uint8_t stage_d[516];
  int16_t stage_e[13];
  int16_t stage_f[VPB_NS_MAX_BINS];
  int16_t stage_g[VPB_NS_MAX_BINS];
  uint8_t mic_calib[12384];
  int16_t init_flag;
  int16_t stage_flag;
  int16_t alt_spec[VPB_NS_MAX_BINS];
  int16_t e_alt_spec;
  int16_t pad4;
  int16_t mask[257];
  int32_t adopt_level;
  int32_t stage_h[2];
  int16_t stage_i[8];
  int32_t stage_j[2];
  void* work[58];
  uint8_t tail[8256];
} vpb_ns_state_t;

/* Direction-dependent gain record of the suppressor (1088 bytes): settings
 * words 7..14 and 23, the band table's words 2..18. A null state returns the
 * size; otherwise sets the record up and returns 0. */
uint32_t vpb_auxgain_init(const int16_t* settings, void* state, const int16_t* band_table);

/* With a null state: the size (fixed part, optional records, work region);
 * otherwise initialises and returns 0. The transform length sets the bin
 * counts: 64 -> 33/65, 128 -> 65/129, 512 -> 257/513, any other -> 129/257. */
uint32_t vpb_ns_init(const vpb_ns_cfg_t* cfg, void* state, const int16_t* ctl_cfg,
                     int32_t double_res, int32_t fft_len, int32_t mode);

/* ---- Minima-controlled noise update -------------------------------------
 * The record's head; its tail (`skipped` i16 at byte 10290, `band_ratio`
 * 3 x i32 at 10292) lies behind the magnitude spectrum that the owning
 * noise-suppression state keeps in the gap at 9262 (ns_mcra_mag).
 */
typedef struct {
  uint8_t wide;
  uint8_t ready;
  int16_t band1_end;
  int16_t band2_end;
  int16_t pad0;
  int16_t win_left;
  int16_t win_len;
  int16_t pad1[2];
  int32_t psd[VPB_NS_MAX_BINS];
  int16_t e_psd;
  int16_t pad2;
  int32_t psd_min[VPB_NS_MAX_BINS];
  int16_t e_psd_min;
  int16_t pad3;
  int32_t psd_tmp[VPB_NS_MAX_BINS];
  int16_t e_psd_tmp;
  int16_t presence[VPB_NS_MAX_BINS]; /* Q15 */
  int32_t noise_psd[VPB_NS_MAX_BINS];
  int16_t e_noise_psd;
} vpb_mcra_state_t;

#define VPB_MCRA_SKIPPED_AT 10290
#define VPB_MCRA_BAND_RATIO_AT 10292

/* y = w y + (1 - w) x per element (one Q15 weight, or one per element when
 * per_bin is set); x is read at *ex, y kept at *ey and renormalised. */
void vpb_bfp_smooth(const int32_t* x, const int16_t* ex, int32_t* y, int16_t* ey, const int16_t* w,
                    int32_t n, int32_t per_bin);
/* Defaults of the update's tuning fields of the noise-suppressor block (its
 * other fields are left as they are), chosen on stationary white and pink
 * noise, a +10 dB step and read speech in white noise at 5 dB SNR with
 * 512-point analysis at 16 kHz (hop 256): input smoothing alpha_s 0.8 (field
 * 125); minimum window 10 frames at first (126), growing by 10 (128) to 125
 * (127); speech threshold 3.0 on power / minimum (Q24 at 130, 134, 138; at
 * 5.0 speech onsets lift the noise by 6-7 dB below 1 kHz) in the bands up to
 * bin 32 (132), up to bin 96 (136) and above; presence smoothing 0.2 (140);
 * noise smoothing 0.95 (141); noise scale 1.0 (142, Q13); level limits 32767
 * (148, 149: no frame skipped); no option bits (the low byte of 124). */
void vpb_mcra_defaults(vpb_ns_cfg_t* cfg);
int32_t vpb_mcra_update(const vpb_ns_cfg_t* cfg, vpb_mcra_state_t* rec, const int32_t* x,
                        int16_t e_x, uint8_t mode, int32_t n, int32_t level, int32_t hold);

/* ---- Noise reference and noise magnitude ---------------------------------
 * module_rec: null in the EF module; otherwise one flag byte per reference
 * bin from bin 0 (VPB_NS_MODULE_FLAGS bytes, VPB_NS_MODULE_FLAGS_WIDE when
 * the half bin count is 257): a non-zero flag shifts that bin's reference
 * right by parameter 162 (left when negative), keeping it at least 1. */
#define VPB_NS_MODULE_FLAGS 48
#define VPB_NS_MODULE_FLAGS_WIDE 96
void vpb_noise_ref_update(const void* module_rec, const vpb_ns_cfg_t* cfg, vpb_ns_state_t* st,
                          const int16_t* ctl_cfg, const struct vpb_nsctl_state_s* ctl,
                          const int16_t* ps_in, int16_t e_ps_in, int16_t ramp, int32_t shift,
                          int32_t echo);
/* Per-bin logarithmic SNR: smooths ps_in, the limited input min(ns_mag,
 * ps_in) twice (noise and limited copy), forms log10(signal / noise - 1) per
 * bin in Q13 (floored, then smoothed) with its band minimum, and the sum of
 * the limited copy. ctl->frame_flag 1 runs the full path, otherwise only the
 * limited copy. */
void vpb_snr_log_update(const vpb_ns_cfg_t* cfg, vpb_ns_state_t* st,
                        const struct vpb_nsctl_state_s* ctl);

/* ---- Dual-rate spectrum smoothing with envelope limit ------------------- */
void vpb_psd_smooth_update(const vpb_ns_cfg_t* cfg, vpb_ns_state_t* st, int32_t frame_flag,
                           int32_t mode);

/* ---- Mean and deviation tracking of the input spectrum ------------------ */
void vpb_noise_track_update(const vpb_ns_cfg_t* cfg, vpb_ns_state_t* st,
                            const struct vpb_nsctl_state_s* ctl);

/* ---- Secondary gain ------------------------------------------------------ */
void vpb_gain2_update(const vpb_ns_cfg_t* cfg, vpb_ns_state_t* st, int16_t level, int32_t mode);

/* ---- Suppression control record ----------------------------------------- */
#define VPB_NSCTL_CFG_FIELDS 1192
#define VPB_NSCTL_FIXED_BYTES 2864u

typedef struct {
  int16_t f[VPB_NSCTL_CFG_FIELDS];
} vpb_nsctl_cfg_t;

typedef struct vpb_nsctl_state_s {
  int16_t frame_flag;
  int16_t n_bins;
  int16_t n_bins_half;
  uint8_t vad_first_frame; /* moded detector */
  uint8_t pad0;
  int16_t vad_active;
  int16_t vad_hang;
  int32_t vad_energy_s;
  int32_t vad_ratio;
  vpb_minstat_state_t* vad_tracker;
  uint8_t stage_flag;
  uint8_t band_first;
  uint8_t band_arrays[304];
  uint8_t pad1[2];
  vpb_minstat_state_t* band_trk[4];
  uint8_t band_decisions[88];
  int16_t stage_a;
  int16_t pad2;
  vpb_vad_state_t vad1;
  vpb_vad_state_t vad2;
  int16_t stage_b;
  int16_t stage_c[9];
  uint8_t ctl_mode;
  uint8_t pad3;
  int16_t stage_d;
  int16_t stage_e[3]; /* stage_e[1] (byte 506) is the noise reference's level */
  int16_t pad4;
  vpb_minstat_state_t* trk203;
  int16_t stage_f[4];
  int32_t stage_g[3];
  int16_t stage_h;
  int16_t pad5;
  vpb_minstat_state_t* trk_pair[4]; /* records 227, 237, 247, 257 */
  int16_t ctl_level;
  int16_t ctl_levels[5];
  int32_t stage_i;
  uint8_t stage_j[2];
  int16_t stage_k[4];
  uint8_t stage_l[202];
  int16_t ramp_count;
  int16_t ramp_value;
  int16_t ramp_step;
  int16_t ramp_spare;
  uint8_t stage_m[100];
  int32_t stage_n;
  uint8_t stage_o[28];
  int32_t pad6;
  int32_t energy_floored;
  void* delay[28];
  vpb_minstat_state_t* filt_trk[7];
  int16_t filt_tab[7][4][32];
} vpb_nsctl_state_t;

/* With a null record: the size; otherwise lays out and initialises, returns 0. */
uint32_t vpb_nsctl_init(const vpb_nsctl_cfg_t* cfg, void* state, int32_t double_res,
                        int32_t fft_len);

/* The moded and floored detectors that live in the control record. */
void vpb_vad_update_moded(const vpb_nsctl_cfg_t* cfg, vpb_nsctl_state_t* st, int32_t energy,
                          int32_t mode);
void vpb_vad_update_floored(const vpb_nsctl_cfg_t* cfg, vpb_nsctl_state_t* st, int32_t energy,
                            int32_t split);

#ifdef __cplusplus
}
#endif

#endif /* VPB_NOISE_H */
