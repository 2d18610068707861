/*
 * Direction blocks of the multi-microphone modules: the direction-window
 * gain's record (one per beam) and the per-bin direction candidate tracker
 * that fills its candidate indices and bin directions.
 */
#ifndef MM_DIRECTION_H
#define MM_DIRECTION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MM_DIR_MAX_CANDIDATES 31
#define MM_DIR_TRACK_BINS 255

/* Direction-window gain state, 3648 bytes, fields in this order. */
typedef struct {
  int16_t candidate_index[MM_DIR_TRACK_BINS][2]; /* per bin, per candidate set */
  int16_t bin_direction[MM_DIR_TRACK_BINS];      /* degrees; entry b - 1 for bin b */
  int16_t band_edges[17];
  int16_t gain_main[513]; /* Q14 */
  int16_t gain_alt[513];  /* Q14 */
  int32_t frame_size;     /* 512 for the 513-bin frame */
  int32_t ref_slope;
  int16_t mean_gain[2]; /* Q14, beam 0 and beam 1 */
  int32_t slope_1;
  int32_t slope_2;
  int16_t level; /* 0 .. 10; -1 until the first level */
  int16_t inner_1;
  int16_t outer_1;
  int16_t inner_2;
  int16_t outer_2;
  int16_t reserved;
} mm_dirgain_state_t;

/* What the candidate tracker reads of its caller's frame records. */
typedef struct {
  /* Per candidate set: up to 31 pointers, one per candidate, each to the
   * candidate's signed 32-bit scores indexed by bin. */
  const int32_t* const* scores[2];
  int16_t reference[2];  /* per set: the reference candidate index */
  int32_t n_candidates;  /* the caller's candidate count (K = min(31, it)) */
  int32_t first_bin;     /* the caller's first bin; bins from max(0, it - 1) */
  int32_t n_bins;        /* bins of the frame */
  const int32_t* phases; /* the caller's 32-bit candidate phases (simple mode) */
  uint16_t flags;        /* tuning flags: bit 6 tracking mode */
  int16_t dominance_q10; /* dominance factor of the global maximum, Q10 */
} mm_index_track_in_t;

#define MM_INDEX_TRACK_FLAG_TRACKING (1u << 6)
/* The block's own dominance factor (Q10) for callers whose tuning carries
 * none: in tracking mode the global maximum replaces the tracked local
 * maximum once it is more than twice as large. */
#define MM_INDEX_TRACK_DOMINANCE_Q10 2048

/* Picks per bin and set the candidate index into candidate_index; in simple
 * mode also turns the index pairs into bin_direction. */
void mm_index_track(const mm_index_track_in_t* in, mm_dirgain_state_t* st);

/* ---- Direction-window gain ---------------------------------------------
 * Tuning words of a beam (16-bit): 0 flags, 1..4 slew coefficients, 5 and 6
 * fill mixes, 7/8 inner/outer half-width of window 1 (9 its slope
 * reduction), 11 slope reduction of window 2, 13/14 first/last bin, 15/16
 * fill start/end, 17 floor gain, 20/21 inner/outer of window 2, 22/23 those
 * of beam 2, 24/25 mean threshold and scale.
 */
typedef struct {
  const int16_t* direction; /* [0] mode word, [3] look direction in degrees */
  int16_t geometry;         /* 2 or more: wrapping below 0 degrees allowed */
} mm_dirgain_caller_t;

/* 3648 for a null state; else set up (band edges from band_block[2..18])
 * at level 10 and 0. */
int32_t mm_dirgain_init(const int16_t* tuning, mm_dirgain_state_t* st, const int16_t* band_block,
                        int32_t frame_size);
/* Level 0..10 (clamped): widens the outer windows in eighths from level 2. */
void mm_dirgain_set_level(const int16_t* tuning, mm_dirgain_state_t* st, int32_t level);
/* a + (b - a) * k / 8, rounded toward minus infinity; a for k <= 0, b for k > 7. */
int16_t mm_interp_eighths(int32_t a, int32_t b, int32_t k);
/* n packed complex bins times their Q14 gains, in place. */
void mm_gain_apply_q14(const int16_t* gains, int32_t* spectrum, int32_t n);
/* The raw per-bin gain of beam 0, 1 or 2 from bin_direction, filled,
 * smoothed (over n bins) and slewed into gain_main; writes the beam's mean. */
void mm_dirgain_process(const int16_t* tuning, mm_dirgain_state_t* st,
                        const mm_dirgain_caller_t* caller, int32_t beam, int32_t n);

/* ---- Direction-window gain, spatial-vector variant ----------------------
 * Tuning words: 0 flags (bits 0..3 fills, 4/5 smoothing of the main and
 * alternative curves, 7/8 mode, 9 planar, 10 distance measure), 1..4 slew
 * coefficients, 5/6 fill mixes, 9/11 floors, 13/14 first/last bin, 15/16
 * fill start/end, 17/18 outside values, 24/25 mean threshold and scale.
 */
typedef struct {
  const int16_t* angles; /* candidate angles in degrees, by candidate index */
  int16_t look[2];       /* look candidate index of set 0 and set 1 */
} mm_dirgain_spatial_t;

/* Direction vector of angles a and b: x, y (Q24) into vec[0..1], z^2 (Q26). */
int32_t mm_dir_vector(int32_t a, int32_t b, int32_t* vec, int32_t* z2, int32_t planar);
/* Angle between two vectors in degrees, or with distance set their squared
 * distance (Q26). */
int32_t mm_dir_measure(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1,
                       int32_t distance);
/* Main and alternative Q14 gains of a measure through the state's windows;
 * mode 1 both, 2 main only, 3 alternative only. */
void mm_dir_window_gains(int16_t floor_1, int16_t floor_2, const mm_dirgain_state_t* st,
                         int32_t slope_1, int32_t slope_2, int32_t measure, int16_t* main_gain,
                         int16_t* alt_gain, int32_t distance, int32_t mode);
/* gain_main and gain_alt (and both means) from the candidate index pairs. */
void mm_dirgain_process_spatial(const int16_t* tuning, mm_dirgain_state_t* st,
                                const mm_dirgain_spatial_t* caller, int32_t n);

#ifdef __cplusplus
}
#endif

#endif /* MM_DIRECTION_H */
