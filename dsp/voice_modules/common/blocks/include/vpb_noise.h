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
void vpb_minstat_reset(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* st,
                       const int32_t* power, int16_t e_in);
void vpb_minstat_process(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* st,
                         const int32_t* power, int16_t e_in, int32_t smooth_only,
                         int32_t reset, int32_t split);
int16_t vpb_minstat_smooth(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* st,
                           const int32_t* power, int16_t e_in, int16_t* bias_full,
                           int16_t* bias_sub);
int16_t vpb_minstat_track(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* st,
                          const int32_t* power, int16_t e_in, int16_t* bias_full,
                          int16_t* bias_sub, int32_t reset, int32_t split);
void vpb_minstat_estimate(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* st,
                          const int16_t* bias_full, const int16_t* bias_sub, int16_t g);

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

/* Sets the state and lays the floor tracker out in `tracker_mem` (of at least
 * vpb_minstat_init(&cfg->tracker_cfg, 0) bytes, 8-byte aligned). */
void vpb_vad_init(const vpb_vad_cfg_t* cfg, vpb_vad_state_t* st, void* tracker_mem);
void vpb_vad_update(const vpb_vad_cfg_t* cfg, vpb_vad_state_t* st, int32_t energy,
                    int32_t split);

#ifdef __cplusplus
}
#endif

#endif /* VPB_NOISE_H */
