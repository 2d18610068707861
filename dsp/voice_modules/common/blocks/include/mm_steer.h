/*
 * Two-direction steered separation: per bin, the microphone spectra
 * projected on two steering directions through the inverse of the 2 x 2
 * matrix of their steering vectors' inner products. Packed complex 16-bit
 * values hold the real part in the low half and the imaginary part in the
 * high half of a 32-bit word.
 */
#ifndef MM_STEER_H
#define MM_STEER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MM_STEER_FIXED_BYTES 3176
#define MM_STEER_ERR_LAYOUT (-15)

typedef struct {
  int16_t half_bins;
  int16_t bins;
  int16_t spacing[8];     /* by selection x channel group x pair */
  int32_t* phasor_ptr[8]; /* 4 x group + 2 x pair + direction */
  int32_t* result_ptr[8];
  int32_t second_out[514]; /* projection on the second direction */
  int16_t magnitude[514];
  int16_t exponent;
  int16_t pad0[3];
  /* the phasor buffers follow */
} mm_steer_sep_state_t;

typedef struct {
  int16_t look[2][2];       /* candidate index by channel group and direction */
  int16_t selection;        /* 0 or 1: spacings and microphone table row */
  const int16_t (*mics)[4]; /* four microphone indices per selection */
  int16_t ref_mic;
  const int32_t* phases; /* 32-bit candidate phases */
  int32_t* out32;        /* first output, (re, im) 32-bit per bin */
  int32_t* out16;        /* first output, packed */
} mm_steer_caller_t;

/* Null state: the bytes. Else -15 when the buffers would end beyond that
 * size, or the record set up and 0. tuning: 16-bit words (2..9 spacings, 18
 * and 20 the bin ranges that size the buffers). */
int32_t mm_steer_sep_init(const int16_t* tuning, mm_steer_sep_state_t* st, int32_t frame_size,
                          int32_t groups);
/* One frame: frame (16-bit words) with its 32-bit flags in words 0-1, the
 * phase shift in word 12, the phase scale in word 26, the groups in word 61. */
void mm_steer_sep_process(const int16_t* tuning, const int16_t* frame, mm_steer_sep_state_t* st,
                          const mm_steer_caller_t* caller, const int32_t* const* spectra,
                          const int16_t* exps, int32_t second_off);

#define MM_STEER_PAIR_SCRATCH 20560

/* The per-group form: each channel group's two microphones separated on
 * their own (results A and B, second results C and D in the scratch area),
 * then the first output and second_out chosen by the tuning flags (words
 * 0-1). Does nothing unless the scratch holds more than 20559 bytes and the
 * frame reports two channel groups. */
void mm_steer_sep_pair(const int16_t* tuning, const int16_t* frame, mm_steer_sep_state_t* st,
                       const mm_steer_caller_t* caller, const int32_t* const* spectra,
                       const int16_t* exps, int32_t second_off, int32_t bin_count, void* scratch,
                       int32_t scratch_size);

#ifdef __cplusplus
}
#endif

#endif /* MM_STEER_H */
