/*
 * Level control blocks: the level tracker and activity gate, the
 * single-microphone mute detector that shares its records, and the
 * level-and-ratio estimator with its gain control. No heap: every state
 * lives in memory the caller provides.
 */
#ifndef VPB_LEVEL_H
#define VPB_LEVEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Level tracker and activity gate ---------------------------------
 * Parameter record (byte offsets): 2 block length Lb of the minimum tracker
 * (frames), 4 activity scale (Q15), 6 ratio shift r, 8 decision window N
 * (frames), 10 hold length H (read by the mute detectors), 12 floor
 * threshold, 16 mute threshold M (read by the mute detectors).
 */
typedef struct {
  int16_t reserved;
  int16_t block_len;
  int16_t act_scale;
  int16_t ratio_shift;
  int16_t window;
  int16_t hold_len;
  int32_t floor_thr;
  int32_t mute_thr;
} vpb_actgate_prm_t;

/* Gate fields, in record order. */
typedef struct {
  int16_t use; /* when non-zero, enable &= mask each frame */
  int16_t mask;
  int16_t enable;
  int16_t hits;
  int16_t frames;
  int16_t flag;     /* this frame's gate condition */
  int16_t decision; /* the window decision */
} vpb_actgate_gate_t;

#define VPB_ACTGATE_WORDS 9
#define VPB_ACTGATE_WORD_INIT 2147484 /* 0.001 in Q31 */

/* 80 bytes. Words 0 .. 8 hold energies: the users keep words 0 .. 5 (the
 * single-microphone mute detector: 0 previous frame energy, 1 this frame's,
 * 2 smoothed level; the two-signal detector: 2 and 5 the smoothed energies of
 * its signals), the gate keeps word 6 (last frame energy) and word 8 (its
 * smoothed energy). user[0] mute flag, user[2] frames-below counter,
 * user[3] hold flag (single-microphone detector). */
typedef struct {
  int32_t words[VPB_ACTGATE_WORDS];
  int32_t run_min;
  int32_t block_min; /* the floor */
  int16_t countdown;
  int16_t floor_low; /* 1 when the floor is at or below the floor threshold */
  int16_t active;    /* 1 when the level exceeds 1.8 x floor */
  int16_t user[4];
  vpb_actgate_gate_t gate;
  int16_t reserve[4];
} vpb_actgate_state_t;

void vpb_level_track_init(const vpb_actgate_prm_t* p, vpb_actgate_state_t* st);
/* Updates the floor and both flags from level v; returns 1.8 x floor. */
int32_t vpb_level_track_update(const vpb_actgate_prm_t* p, vpb_actgate_state_t* st, int32_t v);
void vpb_level_gate_update(const vpb_actgate_prm_t* p, vpb_actgate_state_t* st,
                           const int16_t* samples, int32_t n);
void vpb_level_gate_count(const vpb_actgate_prm_t* p, vpb_actgate_gate_t* g, int32_t gate_flag,
                          int32_t floor_low);

/* Single-microphone mute detector; returns what vpb_level_track_update returns. */
int32_t vpb_mute_detect_update_1ch(const vpb_actgate_prm_t* p, vpb_actgate_state_t* st,
                                   const int16_t* samples, int32_t n);

/* Two-signal mute detector of the EF module, on the same record: words 1 and
 * 4 take the energies of `first` and `second`, words 2 and 5 their smoothed
 * energies (each toward the previous frame's); user[0] is set while the first
 * signal is far weaker than the second (16 times) or below the mute threshold
 * M, user[1] the same the other way round; user[2] counts the frames with
 * user[0] set and user[3] (the done flag) rises once it reaches the hold
 * length H (every frame when H <= 0). Returns what vpb_level_track_update
 * returns for the first signal's smoothed energy. */
int32_t ef_mute_detect_update(const vpb_actgate_prm_t* p, vpb_actgate_state_t* st,
                              const int16_t* first, const int16_t* second, int32_t n);

/* ---- Level-and-ratio estimator with gain control ---------------------- */
enum {
  VX_BLK_ENABLE = 1u << 0,
  VX_BLK_MODE_DECIDES = 1u << 1,
  VX_BLK_STEP_LIMIT = 1u << 2,
  VX_BLK_FREEZE = 1u << 3,
  VX_BLK_UNITY_FLOOR = 1u << 4,
  VX_BLK_HANGOVER = 1u << 5,
  VX_BLK_SLOW_RELEASE = 1u << 6,
  VX_BLK_RESET_HELD = 1u << 7,
  VX_BLK_QUIET_INACTIVE = 1u << 8,
};

typedef struct {
  uint32_t flags;
  int32_t target; /* target energy, Q15 */
  int32_t offset; /* added to the energy before the logarithm, Q31 */
  int16_t peak_w;
  int16_t valley_w;
  int32_t ratio_thr;
  int16_t rise_w;      /* Q15 */
  int16_t fall_w;      /* Q15 */
  int32_t gain_offset; /* Q15 */
  int32_t init_held;   /* Q15 */
  int16_t release_w;   /* Q15 */
} vx_blk_cfg_t;

typedef struct {
  int16_t e0; /* tracker weight fraction bits */
  int16_t o;  /* logarithm output parameter */
  int16_t e4; /* ratio fraction bits */
  int16_t e6; /* rise/fall weight fraction bits */
  int16_t e8; /* gain fraction bits */
  int32_t decision;
  int32_t ratio_flag;
  int32_t mode;
  int32_t raw_gain;
  int32_t energy;
  int16_t energy_q;
  int32_t level;
  int32_t peak;
  int32_t valley;
  int32_t gain;
  int16_t gain_q;
  int32_t ratio;
  int32_t spare;
  int32_t held;
  uint8_t converged;
  int8_t hangover;
} vx_blk_state_t;

void vx_blk_init(const vx_blk_cfg_t* c, vx_blk_state_t* st);
void vx_blk_set_mode(const vx_blk_cfg_t* c, vx_blk_state_t* st, int32_t v);
void vx_blk_clear_flag(vx_blk_cfg_t* c);
/* E: band energy in Q(q); k: frame counter, 1 on the first frame. */
void vx_blk_process(const vx_blk_cfg_t* c, vx_blk_state_t* st, int32_t e, int32_t q, int32_t k);

#ifdef __cplusplus
}
#endif

#endif /* VPB_LEVEL_H */
