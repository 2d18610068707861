/* Single-channel noise suppression and level control on caller memory, in
 * the order a module runs the blocks: analysis (256-point frames, 160 new
 * samples at 16 kHz), band noise floor, band gains, start-up gain ceiling,
 * comfort noise, synthesis, then the level-and-ratio gain control on the
 * 10 ms frame, updated while the energy activity detector finds speech. The output is the input
 * delayed by 80 samples. No heap: every state lives in the memory handed to vpb_nr_chain_init. */
#ifndef VPB_NR_CHAIN_H
#define VPB_NR_CHAIN_H

#include <stdint.h>

#include "vpb_level.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VPB_NR_CHAIN_FRAME 160 /* new samples a frame */
#define VPB_NR_CHAIN_DELAY 80  /* the framing's delay in samples */

typedef struct {
  int16_t bands;
  int16_t corner_hz;
  int16_t min_gain;         /* Q15, per band */
  int16_t oversubtract_exp; /* the band weights times 2^this */
  int16_t comfort_level;    /* Q15 */
  int16_t comfort_shift;
  int16_t comfort;       /* non-zero: add comfort noise */
  int16_t level_control; /* non-zero: run the gain control after synthesis */
  vx_blk_cfg_t level;    /* the gain control's configuration */
  int16_t level_gate;    /* non-zero: the gain control runs only while the
                            energy activity detector (its defaults) finds
                            speech on the input, and holds its gain otherwise */
} vpb_nr_tuning_t;

/* Suppression as tuned for 16 kHz speech, no level control. */
void vpb_nr_default_tuning(vpb_nr_tuning_t* t);
/* Level control to -20 dB, rise and fall 10 % a frame at most. */
void vpb_nr_default_level(vx_blk_cfg_t* c);

typedef struct vpb_nr_chain_s vpb_nr_chain_t;

/* Lays the chain out in `mem` (8-byte aligned). Returns 0 when done, the
 * number of bytes needed when `size` is short (nothing is kept then), or a
 * negative code for a bad tuning or pointer. */
int32_t vpb_nr_chain_init(const vpb_nr_tuning_t* t, void* mem, int32_t size);
/* One frame of VPB_NR_CHAIN_FRAME samples; `in` and `out` may be the same. */
void vpb_nr_chain_frame(vpb_nr_chain_t* c, const int16_t* in, int16_t* out);

#ifdef __cplusplus
}
#endif

#endif /* VPB_NR_CHAIN_H */
