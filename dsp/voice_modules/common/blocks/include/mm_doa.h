/*
 * Sound direction estimator of the multi-microphone modules: set-up of the
 * candidate grid and its expected-phase and weight tables, per-frame phase
 * scoring with slowly adapting background maps, the azimuth map over the
 * whole circle, and the decision of the four sectors with its tracking.
 *
 * Two memory areas, both the caller's: the state (mm_doa_state_t, 8672 bytes
 * of fixed fields followed by the score map and the optional lists) and the
 * work area (mm_doa_work_t, the tables, kernels and background maps).
 * Matrix mode scores every pair of candidate directions of two microphone
 * pairs; pairwise mode (bit 25 of mode_word) one score vector per pair.
 *
 * Angles in whole degrees; measured phases with 2^29 for a half turn;
 * candidate phases (dir_phase) with 2^23 for a half turn, the table sine's
 * unit.
 */
#ifndef MM_DOA_H
#define MM_DOA_H

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MM_DOA_MAX_DIRS 31
#define MM_DOA_MAX_BINS 255
#define MM_DOA_SECTORS 4
#define MM_DOA_TOO_SMALL (-15)

#define MM_DOA_BIT_VOTE (1u << 19)
#define MM_DOA_BIT_NO_VOTE (1u << 23)
#define MM_DOA_BIT_TARGET (1u << 24)
#define MM_DOA_BIT_PAIRWISE (1u << 25)
#define MM_DOA_BIT_PEAK_HISTORY (1u << 26)

/* Tuning (read-only; 16-bit unless stated). */
typedef struct {
  uint32_t mode_word; /* bits 19, 23, 24, 25, 26 select the variants */
  int16_t grid_step;  /* degrees between candidates (6: 31 over 0 .. 180) */
  int16_t n_dirs;     /* used as min(31, n_dirs) */
  int16_t bin_lo_a, bin_hi_a, bin_lo_b, bin_hi_b;
  /* [configuration][pair] spacing mantissas, then their exponents in the same order. */
  int16_t spacing[2][2];
  int16_t spacing_exp[2][2];
  int16_t pair_mics[2][2][2]; /* [configuration][pair][first, second] */
  int16_t n_pairs;
  int16_t sector_bounds[4];       /* degrees, ascending from the first */
  int16_t band_width[2];          /* matrix band half-width w per configuration */
  int16_t steer_gain[2];          /* Q15 factor of the matrix steering per configuration */
  uint16_t sector_enable_init[4]; /* 1: sector allowed as primary */
  int16_t start_config;           /* 0 or 1 */
  int16_t reserved0[2];
  int32_t level_start;   /* start value of level */
  int32_t kernel_eps;    /* added to the squared phase error */
  int16_t bg_alpha;      /* Q15 weight of the old background / level */
  int16_t track_alpha;   /* Q15 weight of the old value, second and third variants */
  int32_t bg_thr;        /* background sum that makes a frame searchable */
  int32_t min_radius2;   /* candidate pairs with 2x^2 + 2y^2 <= this are skipped */
  int32_t level_max;     /* level adapts only below this */
  int16_t smooth5[5];    /* Q15 circular smoothing taps, offsets -2 .. +2 degrees */
  int16_t byte_shift;    /* signed shift to the byte scale */
  int16_t update_period; /* frames between two unforced map rebuilds */
  int16_t list_len;      /* peak rings (pairwise, or bit 19 without 23) */
  int16_t track_len;     /* vote list (only bit 19 of 19, 23, 24, 25) */
  int16_t present_gain, present_shift;
  int16_t sector_gain;
  int16_t switch_gain, switch_shift;
  int16_t second_gain, second_shift;
  int16_t distinct_hold;
  int16_t distinct_gain, distinct_shift;
  int16_t default_sector;
  int16_t switch_hold_len;
  int16_t min_separation;
  int16_t noise_alpha2;
  int16_t max_jump, score_step, score_limit;
  int16_t vote_thr, vote_margin, vote_min;
  int16_t guard_angle;
  int16_t reserved1[2];
} mm_doa_tuning_t;

/* A pointer in an 8-byte slot, so that the record has one layout everywhere. */
#define MM_DOA_PTR(type, name) \
  union {                      \
    type name;                 \
    uint64_t name##_slot;      \
  }

/* First area: persistent state. 8672 bytes of fixed fields, then the map
 * (matrix: row table and rows; pairwise: 2 x n_dirs scores) and the lists. */
typedef struct {
  MM_DOA_PTR(int32_t*, map);              /* score map, flat */
  MM_DOA_PTR(int32_t**, map_rows);        /* matrix mode: row addresses */
  MM_DOA_PTR(const int32_t*, bin_energy); /* per-bin energies (pairwise histogram) */
  MM_DOA_PTR(uint8_t*, recent_rows);
  MM_DOA_PTR(uint8_t*, recent_cols);
  MM_DOA_PTR(int16_t*, row_counts);
  MM_DOA_PTR(int16_t*, col_counts);
  MM_DOA_PTR(int16_t*, vote_list);
  /* Copies of the tuning and the candidate grid. */
  int16_t spacing[2][2];
  int16_t spacing_exp[2][2];
  int16_t pair_mics[2][2][2];
  int16_t n_pairs;
  int16_t n_dirs; /* min(31, tuning n_dirs) */
  int16_t sector_bounds[4];
  int16_t band_width[2];
  int16_t dir_angle[MM_DOA_MAX_DIRS];
  int16_t config;
  int32_t dir_phase[MM_DOA_MAX_DIRS];
  int16_t table_bins; /* B = min(max(bin_hi_a, bin_hi_b), 255) */
  int16_t table_stride;
  /* Scoring. */
  int32_t bg_sum;
  int16_t bg_flag;
  int16_t bg_count;
  /* Azimuth map. */
  int32_t frame_counter;
  int16_t bin_energy_exp;
  int16_t reserved0;
  int32_t az_max[360];
  int32_t az_copy[360];  /* smoothing source */
  int32_t az_hist[360];  /* pairwise histogram */
  int32_t az_slope[360]; /* differences of the gap filling */
  int16_t az_peaks[360]; /* local maxima of the gap filling */
  uint8_t az_bytes[360];
  int32_t sector_max[4];
  int16_t sector_cand[4][2];
  uint8_t sector_bytes[4];
  /* Search. */
  int32_t best_value;
  int32_t level;
  int32_t floor_value;
  int16_t best_sector;
  uint16_t present;
  uint16_t sector_flag[4];
  uint16_t sector_enable[4];
  uint16_t enabled_count;
  uint16_t flag_count;
  int32_t sector_smooth_q16[4][2];
  int16_t sector_smooth[4][2];
  int16_t primary, secondary, prev_primary;
  int16_t distinct, distinct_count, switch_hold;
  int16_t out_az[2];
  int16_t out_cand[4];
  int16_t track_score, lost_count;
  int16_t guard;
  int16_t track_mode; /* tracking mode word of the third variant; 0: not running */
  int16_t vote_count[4];
  int16_t vote_fill;
  int16_t stored_secondary;
  int32_t target_q16[2];
  int16_t target[2];
  int32_t noise_q16[2];
  int16_t noise[2];
  int16_t min_value;    /* 32767 */
  int16_t exp_a, exp_b; /* 15 */
  int16_t value200;
  uint8_t reserved[1316]; /* room for the search's later fields */
} mm_doa_state_t;

/* Second area: tables, kernels and background maps. */
typedef struct {
  /* [configuration][pair][candidate]: B entries each, null beyond n_dirs. */
  int16_t* phase_tab[2][2][MM_DOA_MAX_DIRS];
  int16_t* weight_tab[2][2][MM_DOA_MAX_DIRS];
  int8_t* phase_exp[2][2];             /* pairwise: per candidate */
  int8_t* weight_shift[2][2];          /* per bin */
  int32_t* kernel[2][MM_DOA_MAX_DIRS]; /* [pair][candidate]: kernel of bin k at k - 1 */
  int32_t* bg_map[2];                  /* per configuration */
  int32_t size;                        /* bytes laid out */
} mm_doa_work_t;

typedef struct {
  int32_t state_bytes;
  int32_t work_bytes;
} mm_doa_sizes_t;

/* The start of an init over a state and a work area whose layout needs
 * `state_need` and `work_need` bytes. With either area null the needs go into
 * *state_bytes and *work_bytes and 1 is returned. Otherwise each area is
 * cleared up to the smaller of its given and needed size; 0 when both hold
 * their layout, else MM_DOA_TOO_SMALL. */
static inline int32_t mm_doa_areas(void* st, void* wk, int32_t* state_bytes, int32_t* work_bytes,
                                   int32_t state_need, int32_t work_need) {
  if (st == NULL || wk == NULL) {
    *state_bytes = state_need;
    *work_bytes = work_need;
    return 1;
  }
  const int32_t sn = *state_bytes < state_need ? *state_bytes : state_need;
  const int32_t wn = *work_bytes < work_need ? *work_bytes : work_need;
  memset(st, 0, (size_t)(sn > 0 ? sn : 0));
  memset(wk, 0, (size_t)(wn > 0 ? wn : 0));
  return *state_bytes < state_need || *work_bytes < work_need ? MM_DOA_TOO_SMALL : 0;
}

/* With either area null: the two sizes into *sizes and 0. Otherwise clears
 * both to the sizes given, lays out and fills them: 0, or -15 when the work
 * area would not hold the tables. n = 256 selects the bin spacing of a
 * 256-point transform, any other value that of a 512-point one. */
int32_t mm_doa_init(const mm_doa_tuning_t* t, mm_doa_state_t* st, mm_doa_work_t* wk,
                    mm_doa_sizes_t* sizes, int32_t n);

/* Scoring of one frame; spectra: per microphone (up to 8; the tuning's
 * microphone indices are taken into 0 .. 7), packed complex bins, at least
 * min(max(bin_hi_a, bin_hi_b), 255) + 1 of them. */
void mm_doa_score_pairs(const mm_doa_tuning_t* t, mm_doa_state_t* st, mm_doa_work_t* wk,
                        int32_t active, const int32_t* const* spectra);
void mm_doa_score_matrix(const mm_doa_tuning_t* t, mm_doa_state_t* st, mm_doa_work_t* wk,
                         int32_t active, const int32_t* const* spectra);

/* Rebuilds the azimuth map when force is not 0 or frame_counter has reached
 * update_period (and then restarts the counter); else does nothing. */
void mm_doa_azimuth_map(const mm_doa_tuning_t* t, mm_doa_state_t* st, const mm_doa_work_t* wk,
                        int32_t force);

/* Sector decision of one frame (after the scoring, when bg_flag is 1);
 * nothing is decided without candidates. The three variants are called by
 * mm_doa_search and expect at least one candidate. */
int32_t mm_doa_search(const mm_doa_tuning_t* t, mm_doa_state_t* st, mm_doa_work_t* wk,
                      int32_t active, int32_t freeze, int32_t force);
int32_t mm_doa_track_sectors(const mm_doa_tuning_t* t, mm_doa_state_t* st, mm_doa_work_t* wk,
                             int32_t active, int32_t freeze);
int32_t mm_doa_track_vote(const mm_doa_tuning_t* t, mm_doa_state_t* st, mm_doa_work_t* wk,
                          int32_t active, int32_t freeze);
int32_t mm_doa_track_target(const mm_doa_tuning_t* t, mm_doa_state_t* st, mm_doa_work_t* wk,
                            int32_t active, int32_t freeze, int32_t force);

/* The built-in background tables of a 31-point grid, one per configuration. */
extern const int32_t mm_doa_bg_table[2][31 * 31];

#ifdef __cplusplus
}
#endif

#endif /* MM_DOA_H */
