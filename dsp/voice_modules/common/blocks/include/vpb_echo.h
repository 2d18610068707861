/*
 * Echo-cancelling blocks: the threshold detector with hangover, the
 * time-domain two-path echo canceller (one or several far-end references),
 * its echo-path level tracker, and the frequency-domain adaptive filter.
 * No heap: every state lives in caller memory laid out by the blocks' init.
 *
 * Records are laid out for the 32-bit DSP build to the byte (checked with
 * static_assert there); on a 64-bit host the pointer fields are wider and the
 * size queries grow with them, so a size query and the following layout
 * always agree.
 */
#ifndef VPB_ECHO_H
#define VPB_ECHO_H

#include <stdint.h>

#include "vx_adapt.h"
#include "vx_filter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Threshold detector with hangover ------------------------------------ */
typedef struct {
  int32_t threshold;
  int16_t hang_len;
  int16_t min_run;
} vpb_hangover_cfg_t;

typedef struct {
  int16_t run;
  int16_t hang;
  int16_t flag;
  int32_t level; /* written by the owner before each update */
} vpb_hangover_t;

int32_t vpb_hangover_reset(const vpb_hangover_cfg_t* cfg, vpb_hangover_t* st);
void vpb_hangover_update(const vpb_hangover_cfg_t* cfg, vpb_hangover_t* st);
/* A detector setting stored as four 16-bit words: threshold (low, high), hang, run. */
vpb_hangover_cfg_t vpb_hangover_cfg_at(const int16_t* words);

/* ---- Echo-path level tracker -------------------------------------------- */
typedef struct {
  int16_t shift;  /* smoothing shift of the error level (negative: left) */
  int16_t floor;  /* lowest output, Q15 */
  int32_t offset; /* added to S1 after division by 4 */
} efnn_level_track_cfg_t;

typedef struct {
  int16_t output;
  int16_t headroom; /* leading sign bits of the output minus 1 (0 for 0) */
  int32_t mic_level;
  int32_t err_level;
  vx_minwin_t tracker;
} efnn_level_track_t;

/* stats: the five frame statistics S0 .. S4 of a canceller path. */
void efnn_level_track_step(const efnn_level_track_cfg_t* cfg, efnn_level_track_t* st,
                           const int32_t* stats);

/* ---- Time-domain echo canceller ------------------------------------------
 * Parameter block: the canceller's own 16-bit fields (D at 8, the reference
 * detectors at 10 .. 25, smoothing at 26 .. 30, the path choice at 31 .. 40,
 * X2 at 202), then five path entries of 40 fields.
 */
#define VPB_LEC_MAX_CHANNELS 4
#define VPB_LEC_MAX_PATHS 6
#define VPB_LEC_MAX_REFS 2
#define VPB_LEC_MAX_TAPS 1500
#define VPB_LEC_MAX_DELAY 2048
#define VPB_LEC_FRAME_MAX 161

typedef struct {
  int16_t f[204];
  int16_t path[5][40];
} vpb_lec_cfg_t;

/* Statistics S0 .. S4 (each a 64-bit sum shifted right by 4, saturated). */
typedef struct {
  int32_t s[7];
} vpb_lec_stats_t;

typedef struct {
  int32_t w0, w1, w2;
  int16_t hang, flag1, flag2, run;
  int16_t counter;
  int16_t factor; /* transfer factor k */
  int32_t ratio;
  int32_t reserved[2];
} vpb_lec_xfer_t;

typedef struct {
  int32_t* bg[VPB_LEC_MAX_REFS];  /* background taps per reference (lag order between frames) */
  int32_t* fg[VPB_LEC_MAX_REFS];  /* foreground taps per reference */
  int16_t mark[VPB_LEC_MAX_REFS]; /* transfer marks of the frame: +1, +2, +4, +8 */
  int32_t eb, ef, mic;            /* smoothed background-error, foreground-error, mic energies */
  int32_t active;                 /* active frames seen by the path */
  int32_t candidates;             /* rule-1 candidate count */
  int16_t good, no_flag1, better;
  int16_t diverge;   /* rule-3 count */
  int16_t bits;      /* smallest b >= 1 with 2^b > taps */
  int16_t countdown; /* foreground update period counter */
} vpb_lec_filter_t;

typedef struct {
  vpb_lec_filter_t* filter;
  vpb_lec_stats_t stats;
  vpb_lec_xfer_t xfer;
  efnn_level_track_t level;
  int16_t init24, init35;
  int16_t* est_fg; /* output: foreground estimate */
  int16_t* est_bg; /* second output: background estimate */
  int16_t* err;    /* spare: background error */
  vpb_lec_filter_t filt;
} vpb_lec_path_t;

typedef struct {
  int16_t choice;
  int32_t m, ef, eb;
  int16_t hang;
  int16_t taps;
  int32_t* shadow[VPB_LEC_MAX_REFS];
  int16_t count[VPB_LEC_MAX_REFS][2];
  int32_t diverged; /* frames in a row both filters ran well above the microphone */
} vpb_lec_shadow_t;

typedef struct {
  int32_t activity;
  int32_t span;
  int16_t* hist;
  vpb_hangover_t det;
} vpb_lec_ref_t;

typedef struct {
  int32_t counter;
  vpb_hangover_t det;
} vpb_lec_det_t;

typedef struct {
  int16_t refs;
  int16_t flag_h1, flag_h2, flag_new, flag_comb;
  int16_t ref_first, ref_end;
  int16_t frame_len; /* the three trailing 16-bit fields sit in alignment holes */
  int32_t active1, active2;
  int32_t extra_delay;
  vpb_lec_path_t* path[VPB_LEC_MAX_PATHS];
  vpb_lec_ref_t* hist1[VPB_LEC_MAX_REFS];
  vpb_lec_ref_t* hist2[VPB_LEC_MAX_REFS];
  vpb_lec_det_t det[VPB_LEC_MAX_REFS][2]; /* combined level, newest-frame level */
  int16_t soft;
  int16_t energy_shift;
  int32_t p4, p3;
  int16_t main_flag;
  int16_t pair_count;
  int32_t q4, q3;
  int16_t second_flag;
  int16_t paths; /* number of main paths laid out */
  int32_t q4b, q3b;
  vpb_lec_shadow_t* shadow[VPB_LEC_MAX_PATHS];
} vpb_lec_state_t;

/* Frame descriptor: count (microphones) or a spare field (references),
 * streams, frame length, one pointer per channel. */
typedef struct {
  int16_t count;
  int16_t streams;
  int16_t frame_len;
  int16_t* ch[VPB_LEC_MAX_CHANNELS];
} vpb_lec_frame_t;

/* Returns the size (state null), 0, or -1 / -4 / -6 / -5. */
int32_t vpb_lec_init(const vpb_lec_cfg_t* cfg, vpb_lec_state_t* st, int32_t channels,
                     int32_t groups, int32_t ref_first, int32_t ref_end, int32_t extra_delay,
                     int32_t pair_limit, int32_t energy_len, int32_t dual);
/* scratch: 161 samples (322 with dual). */
void vpb_lec_process(const vpb_lec_cfg_t* cfg, vpb_lec_state_t* st, vpb_lec_frame_t* mic,
                     const vpb_lec_frame_t* ref, int32_t main_channel, int32_t dual,
                     int16_t* scratch);

/* The filter drivers of one path, as vpb_lec_process calls them. */
typedef struct {
  const int16_t* entry; /* path entry f0 .. f39 */
  vpb_lec_filter_t* filter;
  int16_t* mic;
  int16_t* est_fg;
  int16_t* est_bg;
  int16_t* err;
  int32_t active;       /* reference active */
  int32_t active_count; /* the state's active-frame counter */
  int32_t delay_term;
  int32_t frame_len;
  vpb_lec_stats_t* stats;
  const int16_t* stats_block; /* entry f30 .. f37 */
  vpb_lec_xfer_t* xfer;
  int32_t pass;
  int32_t choice;
} vpb_lec_call_t;

void vpb_lec_filter_one_ref(const vpb_lec_call_t* c, int32_t span, const int16_t* hist);
/* refs: the history records of ref_first .. ref_end - 1. */
void vpb_lec_filter_multi_ref(const vpb_lec_call_t* c, vpb_lec_ref_t* const* refs,
                              int32_t ref_first, int32_t ref_end);
void vpb_lec_path_stats(const int16_t* c, vpb_lec_xfer_t* t, const vpb_lec_stats_t* s);

/* Defaults of the tuning values the blocks leave to the module. */
void vpb_lec_default_cfg(vpb_lec_cfg_t* cfg, int32_t taps);

/* ---- Frequency-domain adaptive filter ------------------------------------ */
#define VPB_FDAF_MAX_CHANNELS 4

typedef struct {
  int16_t w[60];
} vpb_fdaf_cfg_t;

typedef struct {
  int16_t run, hang, flag, measure;
} vpb_fdaf_det_t;

typedef struct {
  int16_t frames;
  int16_t b1, b2;
  int16_t s1, s2;
  int32_t* far_m;
  int16_t* far_e;
  int16_t* mic_e[VPB_FDAF_MAX_CHANNELS];
  int32_t* mic_m[VPB_FDAF_MAX_CHANNELS];
  int32_t* cross[VPB_FDAF_MAX_CHANNELS];
  int16_t* cross_e[VPB_FDAF_MAX_CHANNELS];
  int16_t* far_floor;
  int16_t* mic_floor[VPB_FDAF_MAX_CHANNELS];
  int16_t start1, start2;
  int16_t cutoff;
  int32_t* w[VPB_FDAF_MAX_CHANNELS];
  int32_t* r[VPB_FDAF_MAX_CHANNELS];
  int32_t* s[VPB_FDAF_MAX_CHANNELS];
  vpb_hangover_t far_a, far_b, far_c;
  vpb_fdaf_det_t det[4];
  int16_t low_flag, high_flag;
  int32_t far_b_frames;
  int16_t coh[VPB_FDAF_MAX_CHANNELS];
  int16_t coh_flag[VPB_FDAF_MAX_CHANNELS];
  int16_t adapted[VPB_FDAF_MAX_CHANNELS];
  int16_t far_share;
  int16_t fallback_share;
  int32_t r_sum, s_sum;
  int16_t ratio;
  int32_t* extra;
  int16_t extra16;
  int16_t ref_count; /* channels below it were laid out with B2 bins */
  int16_t reserved[2];
} vpb_fdaf_state_t;

int32_t vpb_fdaf_init(const vpb_fdaf_cfg_t* cfg, vpb_fdaf_state_t* st, int32_t channels,
                      int32_t ref_count, int32_t b1, int32_t b2);
/* work: at least 20 B1 bytes, aligned to 4 (it holds int32 arrays). */
int32_t vpb_fdaf_process(const vpb_fdaf_cfg_t* cfg, vpb_fdaf_state_t* st, void* work,
                         int32_t work_size, const int32_t* far, int32_t* far_pow, int16_t far_exp,
                         int32_t* const* spec, const int32_t* const* pow, int16_t* exps,
                         int32_t* const* est, int16_t* est_exps, int32_t channels,
                         int32_t main_channel);
void vpb_fdaf_default_cfg(vpb_fdaf_cfg_t* cfg);
/* The block's own settings under a library's tuned flag word (its first 32
 * bits: bit 0 gives every channel a reference path). */
void vpb_fdaf_flagged_cfg(vpb_fdaf_cfg_t* cfg, int32_t flag_word);

#ifdef __cplusplus
}
#endif

#endif /* VPB_ECHO_H */
