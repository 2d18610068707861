/*
 * Tonal stage of the EF module (the NN module links the same code): the
 * numeric kit (reciprocal, division, logarithm, polar conversion, table
 * lookup), the vector, search and selection operations and the noise
 * generator.
 *
 * Every result is bit-exact fixed point. sat() saturates to 32 bits, sat16()
 * to 16 bits; mul(a, b) of a 32-bit a and a 16-bit b is
 * sat((a * b * 2 + 32768) >> 16). Phase is 16 bits with 32768 for pi. The
 * byte sizes in the comments are those of the 32-bit DSP.
 */
#ifndef EFNN_TONAL_H
#define EFNN_TONAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Numeric kit ------------------------------------------------------- */

/* Interpolated lookup over `entries` = size + 3 values: one guard entry, the
 * size + 1 curve samples, one guard entry. Only kind 1 is served. 16 bytes. */
typedef struct {
  int16_t kind;
  int16_t size;
  int32_t scale; /* input-to-position factor */
  int32_t entries;
  const int16_t* table;
} efnn_lut_t;

/* cos(pi k / 128) and (1 + cos(2 pi k / 128)) / 2, k = 0 .. 128, Q15. */
extern const efnn_lut_t efnn_lut_cos;
extern const efnn_lut_t efnn_lut_comb;
/* The shaped curves. notch, decay_a and decay_b carry no scale: it follows
 * the tuning, and each instance takes it from efnn_tonal_scales. */
extern const efnn_lut_t efnn_lut_notch;
extern const efnn_lut_t efnn_lut_fade;
extern const efnn_lut_t efnn_lut_taper;
extern const efnn_lut_t efnn_lut_decay_a;
extern const efnn_lut_t efnn_lut_decay_b;
extern const efnn_lut_t efnn_lut_weight;
extern const efnn_lut_t efnn_lut_sigmoid;
extern const efnn_lut_t efnn_lut_falloff;

/* 1/x = mantissa * 2^(exponent - 62), mantissa Q31 in 0.5 .. 1; x = 0 gives
 * a finite mantissa and exponent 1. */
int32_t efnn_recip_norm(int32_t x, int16_t* exponent);
/* round(2^(30 - q) / x). */
int32_t efnn_recip_q(int32_t x, int32_t q);
/* sat(round(a * 2^15 / b)); b = 0 gives a finite value. */
int32_t efnn_div_q15(int32_t a, int32_t b);
/* Vertex of the parabola through (-1, a), (0, b), (1, c): its value, and its
 * offset in Q15 (clamped to +-16384). */
int32_t efnn_parabola_q15(int32_t a, int32_t b, int32_t c, int16_t* offset);
/* Segmented polynomial: segment x >> (31 - bits), order + 1 coefficients a
 * segment, fraction (x >> (16 - bits)) & 0x7FFF, Horner in mul(). */
int32_t efnn_poly_seg(const int32_t* table, int32_t x, int32_t bits, int32_t order);
/* log2(x / 2^15) in Q15; x <= 0 gives the value of x = 1. */
int32_t efnn_log2_q15(int32_t x);

/* One bin to magnitude and phase; returns the magnitude. */
int32_t efnn_to_polar1(int32_t* magnitude, int16_t* phase, int32_t re, int32_t im);
/* n bins (re, im pairs) as efnn_to_polar1; the negative real axis is -32768. */
void efnn_to_polar(int32_t* magnitudes, int16_t* phases, const int32_t* bins, int32_t n);
/* The same with saturating phase folds; the negative real axis is 32767. */
void efnn_to_polar_q15(const int32_t* bins, int32_t* magnitudes, int16_t* phases, int32_t n);

int16_t efnn_lut_lookup(int16_t x, const efnn_lut_t* lut);
/* Per element; nothing written for kind != 1 or n <= 0. out may equal in. */
void efnn_lut_lookup_vec(const int16_t* in, int16_t* out, int32_t n, const efnn_lut_t* lut);
/* Per element without the kind test. out may equal in. */
void efnn_lut_map(int16_t* out, const int16_t* in, int32_t n, const efnn_lut_t* lut);

/* Magnitude and phase back to (re, im) pairs. */
void efnn_from_polar(const int32_t* magnitudes, const int16_t* phases, int32_t* pairs, int32_t n);
/* 16-bit magnitudes; re in the low half, im in the high half of each word. */
void efnn_from_polar_packed(const int16_t* magnitudes, const int16_t* phases, uint32_t* words,
                            int32_t n);
/* out[i] = mul(g, cos(phase[i])); temp holds n values. */
void efnn_cos_scale_vec(int32_t g, const int16_t* phases, int32_t* out, int32_t n, int16_t* temp);

/* ---- Vector, search and selection operations ---------------------------- */
int32_t efnn_sum32(const int32_t* x, int32_t n);
int32_t efnn_sum16(const int16_t* x, int32_t n);
int32_t efnn_dot32x16(const int32_t* a, const int16_t* b, int32_t n);
void efnn_add32(int32_t* out, const int32_t* a, const int32_t* b, int32_t n);
void efnn_mul32x16(int32_t* out, const int32_t* a, const int16_t* b, int32_t n);
void efnn_scale32(int32_t* out, const int32_t* in, int16_t g, int32_t n);
void efnn_shift_scale32(int32_t* out, const int32_t* in, int16_t g, int32_t s, int32_t n);
void efnn_shift32(int32_t* out, const int32_t* in, int32_t s, int32_t n);
void efnn_shift16(int16_t* out, const int16_t* in, int32_t s, int32_t n);
void efnn_acc_scaled16(int16_t* acc, const int16_t* v, int16_t g, int32_t n);
/* out[i] = in[i] / sum in Q15; returns the sum. */
int32_t efnn_norm_weights(int16_t* out, const int32_t* in, int32_t n);
/* First index with t[i] >= key (t ascending): 1 and *index when below n. */
int32_t efnn_lower_bound16(const int16_t* t, int32_t n, int16_t key, int16_t* index);
/* Last index with t[i] <= key: 1 and *index when there is one. */
int32_t efnn_upper_index16(const int16_t* t, int32_t n, int16_t key, int16_t* index);
/* Largest value and its first index (index may be null); n <= 0 gives
 * INT32_MIN at 0. */
int32_t efnn_max32_idx(const int32_t* x, int32_t n, int16_t* index);
/* The k largest of n values in input order, the earliest winning among equal
 * values at the cut. idx_in null means 0 .. n - 1; temp holds n values. Returns
 * the count kept (0 when both outputs or vals are null, or temp is null and
 * k < n). */
int32_t efnn_topk32(int16_t* idx_out, int32_t* val_out, int32_t k, const int16_t* idx_in,
                    const int32_t* vals, int32_t n, int32_t* temp);
int32_t efnn_topk16(int16_t* idx_out, int16_t* val_out, int32_t k, const int16_t* idx_in,
                    const int16_t* vals, int32_t n, int16_t* temp);
/* Puts the m indices of smallest vals[min(idx, lim - 1)] first, ascending. */
void efnn_sort_asc_partial(int16_t* idx, int32_t n, int32_t m, const int32_t* vals, int32_t lim);
/* (i + step) wrapped into 0 .. len - 1; 0 when |step| >= len. */
int16_t efnn_ring_add(int16_t i, int16_t step, int16_t len);

/* ---- Noise generator ----------------------------------------------------- */
/* xorshift128 state; each tonal stage instance holds its own. 16 bytes. */
typedef struct {
  uint32_t x, y, z, w;
} efnn_noise_state_t;

/* The starting state (0xF508E4A4, 0x7C41941A, 0xCCDF2E4A, 0x2452A9C0). */
void efnn_noise_state_init(efnn_noise_state_t* state);
/* Writes (n >> 6) * 64 near-Gaussian samples and returns that count. A null
 * state draws from the calling thread's own generator. */
int32_t efnn_noise_fill(int16_t* out, int32_t n, efnn_noise_state_t* state);
/* In-place capable Walsh-Hadamard transform of 2^p values (Sylvester order),
 * saturating; returns 2^p (0 for p outside 0 .. 15). */
int32_t efnn_wht32(int32_t* out, const int32_t* in, int32_t p);

/* ---- State, memory and set-up ------------------------------------------- */
#define EFNN_TONAL_STATE_BYTES 96
#define EFNN_PEAK_RECORD_BYTES 768
#define EFNN_PITCH_RECORD_BYTES 112
#define EFNN_HARM_RECORD_BYTES 584
#define EFNN_TONAL_FRAME_BYTES 24
#define EFNN_WORK_BLOCK_BYTES 3328
#define EFNN_WORK_CLEARED_BYTES 2312
#define EFNN_TONAL_MAX_PEAKS 40
#define EFNN_TONAL_MAX_LAG_SPAN 112
#define EFNN_TONAL_SCRATCH_BYTES 81920
#define EFNN_TONAL_REFUSED (-100)

/* Bump allocator over a caller-given block; nothing is freed. */
typedef struct {
  uint8_t* cursor;
} efnn_arena_t;

void efnn_arena_begin(efnn_arena_t* arena, void* base);
/* (n + 7) rounded down to a multiple of 8. */
int32_t efnn_size8(int32_t n);
int32_t efnn_size8n(int32_t count, int32_t size);
void* efnn_arena_take(efnn_arena_t* arena, int32_t n);
void* efnn_arena_take_zero(efnn_arena_t* arena, int32_t count, int32_t size);

/* Tuning record (308 bytes, inside the EF parameter record). Reserved bytes
 * hold the settings of the frame modes. */
typedef struct {
  uint8_t reserved0[4];
  uint32_t features; /* 4 */
  int16_t reserved8;
  int16_t fft_len; /* 10 */
  int16_t reserved12[2];
  int16_t ring_len; /* 16: N, 1 or 2 */
  int16_t reserved18;
  int32_t start_level;    /* 20 */
  int32_t level_floor;    /* 24 */
  int16_t level_attack;   /* 28, Q15 */
  int16_t level_release;  /* 30, Q15 */
  int16_t excl_low;       /* 32, 1/128 bin */
  int16_t excl_high;      /* 34 */
  int16_t harm_level_thr; /* 36 */
  int16_t reserved38;
  int16_t band_energy_thr;    /* 40 */
  int16_t band_first;         /* 42 */
  int16_t band_last;          /* 44 */
  int16_t pitch_score_low;    /* 46 */
  int16_t pitch_score_high;   /* 48 */
  int16_t voicing_cap;        /* 50 */
  int16_t activity_cap;       /* 52 */
  int16_t voicing_step;       /* 54 */
  int16_t activity_step_harm; /* 56 */
  int16_t activity_step_loud; /* 58 */
  uint8_t peak_absolute_only; /* 60: 0 uses the relative threshold */
  uint8_t reserved61[3];
  int32_t peak_abs_thr;  /* 64 */
  int16_t peak_rel_thr;  /* 68, Q15 of the maximum */
  int16_t peak_spacing;  /* 70, bins */
  int16_t peak_max;      /* 72, at most 40 */
  uint16_t freq_scale;   /* 74 */
  int32_t phase_slope;   /* 76 */
  uint16_t phase_offset; /* 80 */
  int16_t reserved82;
  uint8_t pitch_sub[42]; /* 84: pitch settings */
  int16_t pitch_f_low;   /* 126, 2^16 x normalised frequency */
  int16_t pitch_f_high;  /* 128 */
  uint8_t reserved130[10];
  int16_t regen_band_limit; /* 140, bins */
  int16_t band_edge_base;   /* 142, 1/128 bin */
  int16_t ratio_span;       /* 144: (value >> 7) + 1 bins */
  int16_t mask_window;      /* 146, 1/128 bin */
  uint8_t reserved148[4];
  int16_t limiter_coef; /* 152, Q15 */
  int16_t reserved154;
  int32_t limiter_cap; /* 156 */
  uint8_t reserved160[60];
  int32_t notch_width; /* 220 */
  uint8_t reserved224[80];
  int16_t dominant_low;  /* 304, 1/128 bin */
  int16_t dominant_high; /* 306 */
} efnn_tonal_cfg_t;

/* Limiter and gain sub-state. */
typedef struct {
  int16_t band_edge; /* 1/128 bin */
  int16_t cut_gain;  /* Q15 */
  int32_t lim_gain;  /* Q15 in 32 bits */
} efnn_tonal_limiter_t;

/* What one instance keeps for itself across frames (24 bytes, after the work
 * blocks): its own noise generator and the previous frame's high-band mean
 * of the envelope post-filter. */
typedef struct {
  efnn_noise_state_t noise;
  int32_t prev_mean_high;
  int32_t reserved;
} efnn_tonal_instance_t;
#define EFNN_TONAL_INSTANCE_BYTES 24

/* The stage's state record (96 bytes on the 32-bit DSP). */
typedef struct {
  void* peaks;  /* N main peak records */
  void* peaks2; /* N peak records of the second spectrum */
  void* regen;  /* N regeneration records */
  void* pitch;  /* N pitch records */
  void* frames; /* N frame records */
  efnn_tonal_limiter_t lim;
  uint8_t regen_scratch[36];
  void* work; /* N work blocks */
  int16_t count;
  int16_t cur;
  int16_t prev;
  int32_t level_ratio;
  int16_t lag_min;
  int16_t lag_max;
  int32_t frame_no;
  int16_t dominant;
  uint8_t reserved[2];
  efnn_tonal_instance_t* instance;
} efnn_tonal_state_t;

/* The scales of the three tuning-dependent lookup curves, derived from one
 * instance's tuning. */
typedef struct {
  int32_t notch;
  int32_t decay_a;
  int32_t decay_b;
} efnn_tonal_scales_t;

/* Fills the record with the default tuning. */
void efnn_tonal_cfg_defaults(efnn_tonal_cfg_t* cfg);
/* Size query (mem null or mem_size short: returns the size, writes nothing),
 * 0 after set-up, -1 for a null cfg, EFNN_TONAL_REFUSED for a refused one. */
int32_t efnn_tonal_init(const efnn_tonal_cfg_t* cfg, void* mem, int32_t mem_size);
/* Resets the limiter sub-state and sets band_edge; returns 0. sub = cfg + 8,
 * lim_cfg = cfg + 140. */
int32_t efnn_tonal_setup_luts(const void* sub, const void* lim_cfg, efnn_tonal_limiter_t* lim,
                              int16_t f_low);
/* The notch curve's scale for the notch width at width_ptr (cfg + 220). */
int32_t efnn_tonal_setup_notch_lut(const void* width_ptr);
/* All three scales of one tuning. */
void efnn_tonal_scales(const efnn_tonal_cfg_t* cfg, efnn_tonal_scales_t* out);

/* ---- Spectral peak analysis --------------------------------------------- */
/* One ring slot's peaks (768 bytes). */
typedef struct {
  int16_t n_peaks;
  int16_t bin[EFNN_TONAL_MAX_PEAKS];  /* ascending */
  int16_t freq[EFNN_TONAL_MAX_PEAKS]; /* 1/F bin */
  int32_t amp[EFNN_TONAL_MAX_PEAKS];
  int32_t floor[EFNN_TONAL_MAX_PEAKS];
  int16_t phase[EFNN_TONAL_MAX_PEAKS];
  int16_t slope[EFNN_TONAL_MAX_PEAKS];
  int16_t match[EFNN_TONAL_MAX_PEAKS];
  uint8_t flag[EFNN_TONAL_MAX_PEAKS];
  uint8_t reserved[4];
} efnn_peak_record_t;

/* The analysis window's main lobe at quarter-bin steps. */
typedef struct {
  int16_t per_bin;      /* 4 */
  int16_t centre2;      /* centre index doubled, 29 */
  const int16_t* table; /* 29 samples, centre at 14 */
  int32_t half_width;   /* Q15 bins */
  int16_t shape[3];     /* neighbour-ratio shaping a, b, c */
  int16_t min_ratio;    /* Q15 */
} efnn_lobe_t;

extern const efnn_lobe_t efnn_main_lobe;

typedef struct {
  efnn_peak_record_t* record;
  const efnn_lobe_t* lobe;
} efnn_peak_target_t;

/* Scratch bytes efnn_peak_find needs for n bins. */
int32_t efnn_peak_work_bytes(int32_t n);
/* Maxima with a strict rise on the left, at most max_count of them. */
int16_t efnn_local_max32(const int32_t* x, int32_t n, int16_t* out, int32_t max_count);
int16_t efnn_local_max16(const int16_t* x, int32_t n, int16_t* out, int32_t max_count);
/* pcfg = cfg + 60. work holds efnn_peak_work_bytes(n) bytes, 8-aligned. */
void efnn_peak_find(const void* pcfg, const efnn_peak_target_t* target, const int32_t* mags,
                    const int16_t* phases, int32_t n, void* work);
void efnn_peak_params(uint16_t F, int32_t s, uint16_t c, efnn_peak_record_t* record,
                      const efnn_lobe_t* lobe, const int32_t* mags, const int16_t* phases,
                      int32_t n, void* work);

/* ---- Tonal peak cut ------------------------------------------------------ */
typedef struct {
  int32_t w_peak;     /* half-width of the cut, bins in Q16 */
  int32_t w_ref;      /* half-width of the reference window, bins in Q16 */
  int16_t gain_floor; /* Q15 */
} efnn_cut_cfg_t;

/* Copies bins 0 .. B - 1 of in to out and cuts each of the m peaks to the
 * level of its surroundings; temp holds B values. */
void efnn_peak_cut(const efnn_cut_cfg_t* cut, const int32_t* in, const int32_t* mags, int32_t* out,
                   int32_t B, const int16_t* peaks, int32_t m, int32_t* temp);
/* Mode 0: cut the strongest peaks of the band, clear the lowest bins, fade
 * the band. work holds n + 4 x 40 words. */
void efnn_tonal_mode0(const efnn_tonal_cfg_t* cfg, efnn_tonal_state_t* state, const int32_t* in,
                      const int32_t* mags, int32_t* out, int32_t n, void* work);

/* ---- Pitch analysis from spectral peaks --------------------------------- */
#define EFNN_PITCH_MAX_CAND 8
#define EFNN_PITCH_MAX_HARM 64

/* One ring slot's pitch (112 bytes). Lags in Q14, frequencies 65536 / lag. */
typedef struct {
  int16_t n_cand;
  int16_t best;
  int16_t f0;
  int32_t lag;
  int32_t dist; /* Q15 log-lag distance to the previous pitch */
  uint8_t found;
  uint8_t consec;
  uint8_t strong;
  uint8_t near2;
  int32_t amp_sum;
  int16_t score;
  int16_t cand_f0[EFNN_PITCH_MAX_CAND];
  int32_t cand_lag[EFNN_PITCH_MAX_CAND];
  int16_t cand_sal[EFNN_PITCH_MAX_CAND];
  int16_t cand_harm[EFNN_PITCH_MAX_CAND];
  uint8_t reserved[4];
} efnn_pitch_record_t;

typedef struct {
  efnn_pitch_record_t* pitch; /* ring of count records */
  efnn_peak_record_t* peaks;  /* ring of count records */
  int16_t cur;
  int16_t count;
  int16_t lag_min;
  int16_t lag_max;
  int16_t* salience; /* lag_max - lag_min + 1 values */
  int32_t level;     /* the previous frame's tracked level */
} efnn_pitch_view_t;

/* Bytes of work efnn_pitch_analyse needs. */
#define EFNN_PITCH_WORK_BYTES 2048
/* pcfg = cfg + 84. Returns the amplitude sum of the low peaks (0 when no
 * peak lies at or below the frequency limit). */
int32_t efnn_pitch_analyse(const void* pcfg, const efnn_pitch_view_t* view, void* work);
/* Distance of each frequency to the nearest harmonic of lag (Q14), Q15 of a
 * harmonic spacing (0 .. 16384). */
void efnn_harm_dev(int16_t* out, const int16_t* freqs, int32_t lag, int32_t n);
/* The nearest harmonic number of each frequency. */
void efnn_harm_num(int16_t* out, const int16_t* freqs, int32_t lag, int32_t n);

/* ---- Peak notch (modes 2 and 3) ------------------------------------------ */
/* Bytes of work efnn_tonal_mode23 needs for n bins. */
int32_t efnn_mode23_work_bytes(int32_t n);
/* Notches the low-band peaks that stand out above their reference down to
 * it; with no notches configured (cfg 192 = 0) out = in. */
void efnn_tonal_mode23(const efnn_tonal_cfg_t* cfg, efnn_tonal_state_t* state, const int32_t* in,
                       const int32_t* mags, int32_t* out, int32_t n, void* work);
/* out = in, then m notches centred at freqs (1/128 bin) with centre gains
 * (Q15), width as at cfg + 220; temp holds n values. */
void efnn_notch_apply(const int16_t* freqs, const int16_t* gains, int32_t m, const int32_t* in,
                      int32_t* out, int32_t n, int32_t width, int16_t* temp);

/* ---- Twenty-band envelope post-filter ----------------------------------- */
#define EFNN_ENV_BANDS 20
#define EFNN_ENV_HISTORY 250
#define EFNN_ENV_GAIN_BINS 515

/* Work block 0 of the state (3328 bytes). Up to hist_delta it is cleared
 * before every frame on which the modes run; from hist_delta on it persists. */
typedef struct {
  int32_t dev_low;   /* mean |log10 ratio| over bins 6 .. 56, Q15 */
  int32_t mean_high; /* mean log10 ratio over bins 57 .. n - 1, Q15 */
  int32_t level;
  int32_t band_e[EFNN_ENV_BANDS];
  int32_t band_n[EFNN_ENV_BANDS];
  int32_t target[EFNN_ENV_BANDS];
  int32_t gain[EFNN_ENV_GAIN_BINS]; /* bins 6 .. */
  int32_t hist_delta;
  int32_t hist_mean;
  int32_t hist_sum;
  int16_t hist_count;
  int16_t reserved;
  int32_t hist[EFNN_ENV_HISTORY]; /* oldest first */
} efnn_envelope_state_t;

/* Settings (28 bytes, a copy of cfg + 272). */
typedef struct {
  int16_t start; /* first bin raised */
  int32_t ceiling;
  int32_t floor;
  int16_t high_factor;
  int32_t dev_limit;
  int32_t mean_floor;
  int32_t change_limit;
} efnn_envelope_cfg_t;

/* Copies the settings at cfg + 272. */
efnn_envelope_cfg_t efnn_envelope_settings(const efnn_tonal_cfg_t* cfg);
/* Bytes of temp efnn_envelope_post needs for n bins. */
int32_t efnn_envelope_temp_bytes(int32_t n);
/* Raises the bins from the start bin towards the blend of the three nearest
 * stored envelopes. prev_mean_high holds the previous frame's high-band mean
 * across frames (updated here); null compares with the cleared field. */
void efnn_envelope_post(efnn_envelope_state_t* st, const int32_t* in, int32_t* out, int32_t n,
                        void* temp, efnn_envelope_cfg_t settings, int32_t* prev_mean_high);

/* ---- Harmonic amplitude and phase prediction ------------------------------ */
/* Expected level of every harmonic from the leakage of the measured ones;
 * with fit_on an all-pole envelope through the strongest of them gives
 * amplitude and phase. nsettings = cfg + 264, esettings = cfg + 248. Returns
 * the number of maxima the fit used (0 without a fit). */
int32_t efnn_harm_envelope(uint8_t* scratch36, const void* nsettings, const void* esettings,
                           const int32_t* amps, const int16_t* freqs, int32_t* pred_amp,
                           int16_t* pred_phase, int32_t K, int32_t fit_on, void* work);
/* The strongest local maxima of levels and their neighbourhoods; io_count
 * holds the capacity on entry, the number gathered on return. temp holds
 * 4 x 64 words. */
int32_t efnn_peak_neigh(const int16_t* nsettings, const int32_t* levels, const int16_t* freqs,
                        int32_t n, int32_t* out_levels, int16_t* out_freqs, int32_t* io_count,
                        int32_t* temp);
/* Rows of 7 packed (cos j w, sin j w) words, j = 0 .. order. */
void efnn_cos_basis(const int16_t* freqs, int32_t m, int32_t order, uint32_t* rows, int32_t count,
                    void* temp);
/* All-pole fit of order p to the levels at freqs (32768 = pi), at most 64.
 * Returns the order fitted, with its coefficients and their shift: p, or
 * the highest order whose recursion stays within 32 bits on the
 * autocorrelation scaled up as far as it goes; 0 without a fit (p outside
 * 1 .. 6, no level, or not even order 1 in range). */
int32_t efnn_envelope_fit(const int32_t* levels, const int16_t* freqs, int32_t m, int32_t* coef,
                          int32_t p, int16_t relax, int32_t iterations, int16_t* out_shift,
                          void* work);
/* Shifts the predicted phases to the pitch pulse of the strongest harmonics
 * (pcfg = cfg + 232); returns the largest summed sample. */
int32_t efnn_harm_pulse(const void* pcfg, const int32_t* amps, const int16_t* freqs,
                        const int16_t* phases, const int16_t* pred_phases, int16_t* out_phases,
                        int32_t K, int32_t lag, void* work);
/* Carries the previous model's phases one frame forward (ccfg = cfg + 236);
 * with limit_on each moves toward ref_phases by at most a limit. */
void efnn_harm_continue(const void* ccfg, const int32_t* amps, const int16_t* freqs,
                        const int16_t* ref_phases, int16_t* out_phases, int32_t L,
                        const int32_t* prev_amps, const int16_t* prev_freqs,
                        const int16_t* prev_phases, int32_t P, int32_t limit_on, void* work);

/* ---- Frame records --------------------------------------------------------- */
/* One ring slot's frame decision (24 bytes). */
typedef struct {
  int32_t level; /* tracked harmonic level */
  int16_t voiced;
  int16_t active;
  int16_t voicing;  /* counter */
  int16_t activity; /* counter */
  int32_t harm_level;
  int32_t band_sum;
  uint8_t mode; /* 0 .. 4 */
  uint8_t reserved[3];
} efnn_tonal_frame_t;

/* ---- Harmonic regeneration (mode 4) -------------------------------------- */
/* The harmonic model of one ring slot (584 bytes). */
typedef struct {
  int16_t n_harm;
  int16_t h_freq[EFNN_PITCH_MAX_HARM]; /* 1/128 bin */
  int32_t h_amp[EFNN_PITCH_MAX_HARM];
  int16_t h_phase[EFNN_PITCH_MAX_HARM];
  uint8_t h_flag[EFNN_PITCH_MAX_HARM]; /* 0 absent, 1 synthesised, 2 measured */
  uint8_t reserved[4];
} efnn_harm_record_t;

#define EFNN_HARM_ABSENT 0
#define EFNN_HARM_SYNTH 1
#define EFNN_HARM_MEASURED 2

/* Nonzero when a model of K harmonics of f0 (lag in Q14) was built from the
 * peaks above thr (Q15 of the strongest level). */
int32_t efnn_harm_fit(const efnn_peak_record_t* peaks, efnn_harm_record_t* model, int32_t K,
                      int32_t f0, int32_t lag, int16_t thr, void* work);
/* The n low bins: the input clipped to +-C (0 for C <= 0), the measured
 * harmonics copied, the synthesised ones drawn with the window's kernel. */
void efnn_harm_synth(const efnn_harm_record_t* model, const int32_t* in, int32_t* out, int32_t n,
                     int32_t clip, void* work);
/* Bytes of work efnn_tonal_mode4 needs for n bins. */
int32_t efnn_mode4_work_bytes(int32_t n);
/* Rebuilds the bins below band_edge from the harmonic model of the current
 * pitch, fades it into the input over 16 bins and keeps the input up to the
 * band limit. */
void efnn_tonal_mode4(const efnn_tonal_cfg_t* cfg, efnn_tonal_state_t* state, const int32_t* in,
                      int32_t* out, int32_t n, int32_t had_second, void* work);

/* ---- Frame processing and mode decision ---------------------------------- */
/* A reference vector: entry i is values[i] << shift. */
typedef struct {
  const int16_t* values;
  int16_t shift;
} efnn_ref_vector_t;

typedef struct {
  efnn_peak_record_t* peaks;
  efnn_pitch_record_t* pitch;
  efnn_tonal_frame_t* frames;
  int16_t cur;
  int16_t count;
  int16_t exclusion; /* feature bit 7 */
} efnn_tonal_view_t;

/* The level-ratio weight's odd curve, samples 0 .. 128 after one guard. */
extern const int16_t efnn_ratio_curve[130];
/* Q15 weight of the level ratio x: 16384 at x = a, towards 32767 above and 0
 * below, b setting how fast. */
int32_t efnn_ratio_weight(int32_t x, int32_t a, int32_t b);
/* Mode 1: cut the strongest low peaks of an active, unvoiced frame. */
void efnn_tonal_mode1(const efnn_tonal_cfg_t* cfg, efnn_tonal_state_t* state, const int32_t* in,
                      const int32_t* mags, int32_t* out, int32_t n, void* work);
/* dcfg = cfg + 20. Writes the current frame record; returns band_sum. */
int32_t efnn_tonal_classify(const void* dcfg, const efnn_tonal_view_t* view, const int32_t* mags,
                            int32_t n, int32_t harm);
/* Matches the output level to ref per 32-bin block; work holds 3 x 500 words. */
void efnn_tonal_level_match(const efnn_tonal_cfg_t* cfg, efnn_tonal_limiter_t* lim, int32_t mode,
                            int32_t* out, const int32_t* mags, int32_t n,
                            const efnn_ref_vector_t* ref, void* work);
/* One frame: in (n pairs) to out (may be in); in2, ref and lvl may be null;
 * scratch holds EFNN_TONAL_SCRATCH_BYTES, 8-aligned. */
void efnn_tonal_process(const efnn_tonal_cfg_t* cfg, efnn_tonal_state_t* state, const int32_t* in,
                        const int32_t* in2, int32_t* out, int32_t n, const efnn_ref_vector_t* ref,
                        const efnn_ref_vector_t* lvl, void* scratch);

#ifdef __cplusplus
}
#endif

#endif /* EFNN_TONAL_H */
