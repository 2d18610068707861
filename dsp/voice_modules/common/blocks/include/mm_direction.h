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

/* Picks per bin and set the candidate index into candidate_index; in simple
 * mode also turns the index pairs into bin_direction. */
void mm_index_track(const mm_index_track_in_t* in, mm_dirgain_state_t* st);

#ifdef __cplusplus
}
#endif

#endif /* MM_DIRECTION_H */
