/*
 * Suppression gains and bands: gain tilt and smoothing, magnitude application,
 * the frame-energy activity detector, the warped band layout with triangular
 * band weights, per-bin shaping of the gain arrays, gain floor and ceiling,
 * the band-gain block, the band noise floor and comfort noise.
 *
 * Same conventions as vpb_noise.h: caller memory only, records laid out for
 * the 32-bit DSP build to the byte (static_assert there).
 */
#ifndef VPB_SUPPRESS_H
#define VPB_SUPPRESS_H

#include <stdint.h>

#include "vpb_noise.h"
#include "vx_filter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Gain tilt, attack/release smoothing, magnitude application --------- */
void vpb_gain_smooth(const vpb_ns_cfg_t* cfg, vpb_ns_state_t* st);
/* cap <= 0 means 16384 (Q14 4.0 of the output gains' 1.0 = 4096 scale). */
void vpb_gain_tilt(const vpb_ns_cfg_t* cfg, vpb_ns_state_t* st, int32_t cap);
/* Keeps the phase of `in`, takes the magnitudes of st->ns_mag; `out` may be
 * `in`. e_in may be null (exponent 0). */
void vpb_mag_apply(const int32_t* in, const int16_t* e_in, int32_t* out, int16_t* e_out,
                   const vpb_ns_state_t* st);

/* ---- Band level deviation detector --------------------------------------
 * Views of the control record's band detector bytes (band_arrays at 26,
 * band_decisions at 348). Levels are 16-bit mantissas with exponents that
 * count fraction bits; deviations are Q11. */
#define VPB_BAND_SNR_BANDS 19
typedef struct {
  int16_t lvl1[VPB_BAND_SNR_BANDS];
  int16_t e_lvl1[VPB_BAND_SNR_BANDS];
  int16_t lvl2[VPB_BAND_SNR_BANDS];
  int16_t e_lvl2[VPB_BAND_SNR_BANDS];
  int16_t dev1[VPB_BAND_SNR_BANDS];
  int16_t dev2[VPB_BAND_SNR_BANDS];
  int16_t place1[VPB_BAND_SNR_BANDS]; /* work: the placed deviations */
  int16_t place2[VPB_BAND_SNR_BANDS];
} vpb_band_snr_arrays_t;

typedef struct {
  int16_t dev1_flag[VPB_BAND_SNR_BANDS];
  int16_t dev2_flag[VPB_BAND_SNR_BANDS];
  int16_t cnt1_s; /* Q11 per flagged band */
  int16_t cnt2_s;
  int16_t det1;
  int16_t det1_left;
  int16_t det2;
  int16_t det2_left;
} vpb_band_snr_decisions_t;

/* Counts of flagged bands are held in Q11 in 16 bits: beyond 15 bands the
 * count saturates at 15. */
void vpb_band_snr_update(const vpb_nsctl_cfg_t* cfg, vpb_nsctl_state_t* st, const int16_t* spec,
                         int16_t e_x);
vpb_band_snr_arrays_t* vpb_band_snr_arrays(vpb_nsctl_state_t* st);
vpb_band_snr_decisions_t* vpb_band_snr_decisions(vpb_nsctl_state_t* st);

/* ---- Frame-energy activity detector -------------------------------------- */
typedef struct {
  int16_t c[14];
} vpb_actdet_cfg_t;

typedef struct {
  int16_t c0_7[8];
  int32_t ceiling;
  int32_t bound_init;
  int32_t min_limit;
  int16_t c11;
  int16_t c12;
  int32_t level_gate;
  int16_t raw_flag;
  int16_t second_flag;
  int16_t active;
  int16_t frame_count;
  int16_t reset_count;
  int16_t subwin_count;
  int16_t subwin_index;
  int16_t spread_exp;
  int16_t weight;
  int16_t smoothed_weight;
  int16_t log_ratio;
  int16_t run_count;
  int16_t hang_count;
  int16_t pad0;
  int32_t snr_smoothed;
  int32_t reserved0;
  int32_t smoothed_level;
  int32_t slow_floor;
  int32_t fast_floor;
  int32_t slow_floor_avg;
  int32_t fast_floor_avg;
  int32_t spread;
  int32_t minima[4];
  int32_t window_min;
  int32_t floor_ref;
  int32_t bound;
  int32_t bound_candidate;
  int32_t reserved1;
  int32_t reserved2;
} vpb_actdet_state_t;

int32_t vpb_actdet_set_cfg(const vpb_actdet_cfg_t* cfg, vpb_actdet_state_t* st);
void vpb_actdet_init(const int16_t* c, vpb_actdet_state_t* st);
void vpb_actdet_update(vpb_actdet_state_t* st, int32_t level);
void vpb_actdet_process_frame(vpb_actdet_state_t* st, const int32_t* values, int32_t q,
                              int32_t count, int32_t n);

/* ---- Band layout, triangular weights, band-gain set-up ------------------- */
#define VPB_BAND_MAX 1537

typedef struct {
  int16_t n_bins;
  int16_t n_bands;
  int16_t edges[VPB_BAND_MAX + 1];
  int16_t widths[VPB_BAND_MAX];
  uint16_t octave[VPB_BAND_MAX + 1];
  uint16_t band_of_bin[VPB_BAND_MAX];
  int16_t fft_len;
  int16_t pad[3];
} vpb_band_layout_t;

/* Band-gain parameter record: int16 fields by index (int32 reference levels
 * from byte 6156, i.e. int16 index 3078). */
#define VPB_BAND_CFG_FIELDS 6160
typedef struct {
  int16_t f[VPB_BAND_CFG_FIELDS];
} vpb_band_cfg_t;

typedef struct {
  int16_t* weights;
  uint16_t set_a[VPB_BAND_MAX];
  uint16_t set_b[VPB_BAND_MAX];
  uint16_t exp_word;
  uint16_t band_gain[VPB_BAND_MAX];
  int32_t p1[VPB_BAND_MAX];
  int32_t p2[VPB_BAND_MAX];
  int32_t p3[VPB_BAND_MAX];
  int32_t noise[VPB_BAND_MAX];
  int16_t g[VPB_BAND_MAX];
  int32_t mid_a;
  int32_t mid_b;
  uint16_t e_mid_a;
  uint16_t e_mid_b;
  int32_t pow_a[VPB_BAND_MAX];
  int16_t e_pow_a;
  int32_t pow_b[VPB_BAND_MAX];
  int16_t e_pow_b;
  int32_t target[VPB_BAND_MAX + 1]; /* per-band noise target of the frame */
} vpb_band_stats_state_t;

#define VPB_BAND_STATS_FIXED_BYTES 55368u

/* layout_cfg: [0] band count B (in/out), [1] corner frequency (Hz). */
int32_t vpb_band_layout_init(int16_t* layout_cfg, vpb_band_layout_t* out, int32_t rate,
                             int32_t fft_len);
int32_t vpb_trifb_build(int32_t cw, int32_t s, int16_t* out, const uint16_t* band_of_bin,
                        int32_t n);
void vpb_band_layout_weights(const vpb_band_layout_t* lay, const vpb_band_cfg_t* cfg,
                             uint16_t* set_a, uint16_t* set_b, uint16_t* exp_word);
int32_t vpb_band_stats_init(const vpb_band_cfg_t* cfg, void* state, const vpb_band_layout_t* lay);
void vpb_band_stats_process(const vpb_band_cfg_t* cfg, vpb_band_stats_state_t* st,
                            const vpb_band_layout_t* lay, int16_t* gains, const int32_t* pow,
                            int32_t e, int32_t enable, int32_t set_sel, int32_t mid_flag,
                            int32_t fft_len);

/* ---- Stage enable decision ----------------------------------------------- */
typedef struct {
  int16_t run;
  int16_t a_flag;
  int16_t a_index;
  int16_t b_flag;
  int16_t b_index;
  int16_t c_flag;
  int16_t c_index;
  int8_t mode;
  uint8_t pad0;
  int16_t d_index;
  int16_t d_flag;
  int32_t e_index;
  uint8_t e1;
  uint8_t e2;
  int16_t pad1;
} vpb_stage_decision_t;

void vpb_stage_enable_decide(uint32_t features, vpb_stage_decision_t* d);

/* ---- Per-bin shaping of the gain arrays, gain floor ----------------------
 * The EF stage's gain-shaping record: the fields these steps read. */
#define VPB_SHAPE_BINS 513
typedef struct {
  int16_t n;
  int16_t m;
  int16_t reserved;
  int16_t e_s;
  int16_t e_g;
  int16_t pad0;
  int16_t z[514]; /* target, kept 514 values before x */
  int16_t x[514];
  int16_t a[514];   /* kept copy */
  int16_t r[20];    /* neighbour weights per band */
  const int16_t* t; /* per-bin weight table, entry k + 17 for bin k */
  int32_t s[2 * VPB_SHAPE_BINS];
  int16_t g[VPB_SHAPE_BINS + 1];
} vpb_gain_shape_t;

/* Parameter block of the shaping steps. */
typedef struct {
  uint8_t control;  /* bit 2: weight table */
  uint8_t override; /* bit 0: kept copy ignores the mode byte */
  int16_t c_rise;
  int16_t c_fall;
  int16_t s[19];
  int16_t k_rise;
  int16_t k_fall;
  int16_t k_keep; /* leading bins left alone by the band smoothing */
  int16_t floor_start;
  int16_t floor_decay;
} vpb_shape_cfg_t;

/* Band record: two selector fields (19 bands when the first exceeds the
 * second, else 16), edges e[0..nb], weights w[b]. */
typedef struct {
  int16_t sel0;
  int16_t sel1;
  int16_t e[20];
  int16_t w[19];
} vpb_shape_bands_t;

void vpb_bin_band_smooth(const vpb_shape_cfg_t* cfg, vpb_gain_shape_t* g,
                         const vpb_shape_bands_t* bands);
void vpb_bin_smooth_asym(const vpb_shape_cfg_t* cfg, vpb_gain_shape_t* g);
void vpb_bin_smooth_gated(const vpb_shape_cfg_t* cfg, vpb_gain_shape_t* g,
                          const vpb_stage_decision_t* d);
void vpb_bin_gain_floor(const vpb_shape_cfg_t* cfg, vpb_gain_shape_t* g);

/* ---- Spectral gain ceiling ----------------------------------------------- */
/* params: C1 (after start-up), C0 (during start-up), S (start-up frames). */
void vpb_gain_ceiling_init(int32_t unused, int16_t* ceiling);
void vpb_gain_ceiling_apply(const int16_t* params, int16_t* gains, int32_t lower, int32_t upper,
                            int32_t enable, int32_t frame_count, int32_t bands, int32_t fft_len);
int16_t vpb_gain_ceiling_update(uint16_t target, int16_t* ceiling, int16_t* gains, int32_t flag1,
                                int32_t flag2, int32_t bands, int32_t fft_len);
void vpb_gain_ratio_clip(int16_t* values, const int16_t* refs, int32_t n);

/* ---- Band noise floor and comfort noise ---------------------------------- */
typedef struct {
  int16_t fft_len;
  uint16_t seed1;
  uint16_t seed2;
  int16_t bin_amp[VPB_BAND_MAX];
  int16_t band_amp[VPB_BAND_MAX];
  int32_t smoothed[VPB_BAND_MAX];
  uint8_t* trackers;
} vpb_band_floor_state_t;

#define VPB_BAND_FLOOR_FIXED_BYTES 12312u

/* params: a (Q15), window length W, sub-window count S (1 .. 40). */
int32_t vpb_band_floor_init(const int16_t* params, void* state, const vpb_band_layout_t* lay);
void vpb_band_floor_update(const int16_t* params, vpb_band_floor_state_t* st,
                           const vpb_band_layout_t* lay, const int32_t* pow, int32_t e,
                           int32_t hold1, int32_t hold2, int32_t fft_len);
/* params: [3] level, [4] output shift, [5] level scale. Mode 1 adds. */
void vpb_comfort_noise_add(const int16_t* params, vpb_band_floor_state_t* st, int32_t* spec,
                           int32_t x, const int16_t* gains, int32_t mode, int32_t unused,
                           int32_t scale_flag, int32_t n, int32_t fft_len);

#ifdef __cplusplus
}
#endif

#endif /* VPB_SUPPRESS_H */
