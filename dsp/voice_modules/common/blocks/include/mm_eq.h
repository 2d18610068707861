/*
 * Spectral gain equaliser: spectrum A is equalised toward a reference B with
 * one Q10 gain per band (19 bands of a fixed table) or per bin, adapted to
 * the ratio of B to A in frames the caller's level and inputs allow.
 */
#ifndef MM_EQ_H
#define MM_EQ_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MM_EQ_BANDS 19
#define MM_EQ_BYTES 568

/* The record, 568 bytes of 16-bit words. */
typedef struct {
  int16_t mode; /* 0 relax, 1 and 2 adapt */
  int16_t hold; /* 1: not adapted in this frame */
  int16_t pad0[2];
  int16_t band_gain[20]; /* Q10; bands 0..18 used */
  int16_t bin_gain[258]; /* Q10; entry k for bin k, bins 1..257 used */
  int16_t pad1[2];
} mm_eq_state_t;

/* The equaliser's words of the caller's tuning record. */
typedef struct {
  uint32_t flags;      /* bit 0: per-bin mode */
  int32_t threshold_3; /* adapt while above input 3 */
  int16_t threshold_1; /* adapt while above input 1 */
  int16_t threshold_2; /* adapt while below input 2 */
  int16_t relax;       /* Q14 */
  int16_t adapt_1;     /* Q14, mode 1 */
  int16_t adapt_2;     /* Q14, mode 2 */
  int16_t level_upper; /* above it: relax */
  int16_t level_lower; /* above it: mode 1, else mode 2 */
  int16_t pad0;
  int32_t min_power; /* smallest band power that adapts */
  int16_t ratio_lo;  /* Q10 */
  int16_t ratio_hi;  /* Q10 */
} mm_eq_tuning_t;

/* -1 for a null tuning, 568 for a null state, else the state set up and 0. */
int32_t mm_eq_init(const mm_eq_tuning_t* tuning, mm_eq_state_t* st);
/* One frame: gains adapted or relaxed by the level, then a[1..256] times its
 * gains, renormalised (*exp_a updated) and capped at b. */
void mm_eq_process(const mm_eq_tuning_t* tuning, mm_eq_state_t* st, int32_t level, const int16_t* b,
                   int32_t exp_b, int16_t* a, int16_t* exp_a, int32_t input_1, int32_t input_2,
                   int32_t input_3, int32_t scale);
/* Direction 0: the tuning's 32-bit words into record[0..2], its 16-bit words
 * 4..10, 14, 15 into buffer[0..8]; other directions copy them back. Only
 * when guard is 0, count > 10 and length > 9. */
void mm_eq_tuning_snapshot(mm_eq_tuning_t* tuning, int32_t direction, int32_t guard,
                           int16_t* buffer, int32_t count, int32_t* record, int32_t length);

#ifdef __cplusplus
}
#endif

#endif /* MM_EQ_H */
