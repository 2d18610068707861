// Frequency-domain pattern detector: a 128-point spectrum per 40-sample hop,
// the last eight correlated coherently with the eight reference spectra of
// one of three built-in patterns, the hop's score the mean ratio of coherent
// to total power over 64 bins, and a hold counter driven by the block's best
// score against a threshold.
#ifndef VOICE_EFNN_PDET_H_
#define VOICE_EFNN_PDET_H_

#include <stdint.h>

#include "efnn_rfft.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EFNN_PDET_SLOTS 8
#define EFNN_PDET_BINS 64
#define EFNN_PDET_HOPS 4
#define EFNN_PDET_EMPTY_EXP ((int16_t)0xE1E1)

typedef struct efnn_pdet_cfg_t {
  int16_t mode;  // 1, 2 or 3 selects the pattern; other values: off
  int16_t threshold;
  int16_t hold;
  int16_t reserved;
  efnn_rfft_cfg_t rfft;  // (128, 40, 40, 0, 40, -1, -1)
} efnn_pdet_cfg_t;

typedef struct efnn_pdet_state_t {
  int16_t index;  // slot the next spectrum goes to
  int16_t counter;
  uint32_t packed[EFNN_PDET_SLOTS][EFNN_PDET_BINS];
  int16_t packed_exp[EFNN_PDET_SLOTS];
  int32_t power[EFNN_PDET_SLOTS][EFNN_PDET_BINS];
  int16_t power_exp[EFNN_PDET_SLOTS];
  int16_t best;
  int16_t reserved;
  efnn_rfft_t* rfft;
} efnn_pdet_state_t;

int32_t efnn_pdet_init(uint32_t unused, efnn_pdet_state_t* state);
// Bytes of scratch efnn_pdet_process needs.
uint32_t efnn_pdet_scratch_size(const efnn_pdet_cfg_t* cfg);
// Four hops of cfg->rfft.h samples; 1 while the hold counter runs.
int32_t efnn_pdet_process(const efnn_pdet_cfg_t* cfg, efnn_pdet_state_t* state,
                          const int16_t* samples, uint32_t unused, void* scratch);
// Column sums of `rows` rows of n values, each row with its exponent (value =
// mantissa x 2^exponent); returns the sums' exponent.
int32_t efnn_bfp_sum_rows(const int32_t* rows, const int16_t* exps, int32_t count, int32_t n,
                          int32_t* sum, int32_t* sum_exp);

#ifdef __cplusplus
}  // extern "C"
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(efnn_pdet_state_t) == 4140, "the detector state is 4140 bytes");
#endif
#endif

#endif  // VOICE_EFNN_PDET_H_
