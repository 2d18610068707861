/*
 * Voice-processing blocks built on the fixed-point core: frame analysis,
 * synthesis and time-domain bypass, the sample-rate converter and the
 * dual-rate bridge, the biquad bank, and the allpass and FIR sub-band splits
 * and merges. No heap: every state lives in memory the caller provides.
 */
#ifndef VPB_BLOCKS_H
#define VPB_BLOCKS_H

#include <stdint.h>

#include "vx_filter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Framing ------------------------------------------------------------
 * Transform size N = 128, 256 or 512 (anything else behaves as 256):
 * overlap R = 40 / 80 / 160, new samples F = 80 / 160 / 160.
 */
typedef struct {
  int32_t n;
  int32_t bins;
  int32_t overlap;
  int32_t fresh;
  int32_t window;
  int32_t log2_half;
  const int16_t* rise;
  const int16_t* fall;
} vpb_frame_cfg_t;

vpb_frame_cfg_t vpb_frame_cfg(int32_t n);

#define VPB_ANALYSIS_SCRATCH_WORDS 1026
#define VPB_ANALYSIS_PAIR_SCRATCH_WORDS 2054
#define VPB_SYNTHESIS_SCRATCH_WORDS 2568
#define VPB_SYNTHESIS_PAIR_SCRATCH_WORDS (514 + VPB_SYNTHESIS_SCRATCH_WORDS)
#define VPB_BYPASS_SCRATCH_WORDS (256 + 320)

/* Spectrum: N/2 + 1 bins of (re, im) 32-bit mantissas, value m 2^(e - 15). */
void vpb_frame_analysis(int16_t* history, const int16_t* input, int32_t count, int32_t* spectrum,
                        int16_t* exponent, int32_t n, int32_t channel, int32_t* scratch);
/* Packed two-channel spectrum of N + 1 slots with one exponent. */
void vpb_frame_analysis_pair(int16_t* history1, int16_t* history2, const int16_t* input1,
                             const int16_t* input2, int32_t count, int32_t* packed,
                             int16_t* exponent, int32_t n, int32_t* scratch);
/* Spectrum: N/2 + 1 packed 16-bit bins (real low, imaginary high). */
void vpb_frame_synthesis(int32_t* overlap, const int32_t* spectrum, int32_t e, int16_t* output,
                         int32_t count, int32_t n, int32_t channel, int32_t* scratch);
void vpb_frame_synthesis_pair(int32_t* overlap1, int32_t* overlap2, const int32_t* packed,
                              int32_t e, int16_t* output1, int16_t* output2, int32_t count,
                              int32_t n, int32_t* scratch);
void vpb_frame_bypass(int16_t* history, const int16_t* input, int32_t count, int32_t gain,
                      int32_t shift, int32_t* overlap, int16_t* output, int32_t n,
                      int32_t* scratch);
/* Six sub-frames per call; history and overlap of up to 960 samples. */
void vpb_frame_bypass_long(int16_t* history, const int16_t* input, int32_t subframe_len,
                           int32_t gain, int32_t shift, int32_t* overlap, int16_t* output,
                           int32_t n);

extern const int16_t vpb_win_rise40[40], vpb_win_fall40[40];
extern const int16_t vpb_win_rise80[80], vpb_win_fall80[80];
extern const int16_t vpb_win_rise160[160], vpb_win_fall160[160];
extern const int16_t vpb_fade960[960], vpb_fade480[480];

/* ---- Sample-rate converter -------------------------------------------------
 * Rates 8000, 16000, 24000, 32000, 48000 Hz; 16 bits; input frames a non-zero
 * multiple of 8 samples. Results 0, or 1 on a bad request, too little memory
 * or wrong frame lengths. The configuration record is vpb_resamp_state_t.
 */
int32_t vpb_resamp_config(vpb_resamp_state_t* st, int32_t in_rate, int32_t out_rate, int32_t bits,
                          int32_t in_len, int32_t* out_len);
int32_t vpb_resamp_get_mem_size(const vpb_resamp_state_t* st, int32_t* size);
int32_t vpb_resamp_init(const vpb_resamp_state_t* st, void* mem, int32_t size);
int32_t vpb_resamp_process(const vpb_resamp_state_t* st, void* mem, const int16_t* in,
                           int32_t in_len, int16_t* out, int32_t out_len);

/* ---- Dual-rate bridge of the PRO VC library ---------------------------------
 * 8000 -> 16000 Hz converters per near and reference channel, 16000 -> 8000 Hz
 * converters per near channel and one shared, and frame buffers at both rates.
 */
#define VPB_DUALRATE_NEAR_MAX 4
#define VPB_DUALRATE_REF_MAX 2
#define VPB_DUALRATE_RECORD_BYTES 616

typedef struct {
  vpb_resamp_state_t cfg_a; /* 8000 -> 16000 Hz, 160-sample input */
  void* mem_a[VPB_DUALRATE_NEAR_MAX + VPB_DUALRATE_REF_MAX];
  vpb_resamp_state_t cfg_b; /* 16000 -> 8000 Hz, 320-sample input */
  void* mem_b[VPB_DUALRATE_NEAR_MAX + 1];
  int16_t* buf648[14 + 11]; /* near channels, then reference channels by number */
  int16_t* buf328_first;
  int16_t* buf328[14];
  int16_t* buf328_last[2];
} vpb_dualrate_t;

/* The start of the PRO VC state as the bridge sees it: the bump pointer of
 * the library memory and the bridge slot. */
typedef struct {
  uint8_t* bump;
  vpb_dualrate_t* bridge;
} vpb_dualrate_alloc_t;

/* Total bytes, or -1; mode 1 lays the bridge out, any other mode only sizes. */
int32_t vpb_dualrate_layout(vpb_dualrate_alloc_t* alloc, int32_t near_count, int32_t ref_first,
                            int32_t ref_end, int32_t mode);

/* ---- Multi-channel frame record ----------------------------------------
 * Channel k's frame is `block_count` blocks of `block_len` samples, block j
 * starting at sample j x block_len of ch[k].
 */
#define EF_FRAME_MAX_CHANNELS 11

typedef struct {
  int16_t channel_count;
  int16_t block_count;
  int16_t block_len;
  int16_t reserved;
  int16_t* ch[EF_FRAME_MAX_CHANNELS];
} ef_frame_desc_t;

/* ---- Biquad bank ---------------------------------------------------------
 * Up to four sections; section values are passed to the section kernel plus
 * one. Section states: three int32 words per section, zeroed by the caller.
 */
#define VPB_BIQUAD_MAX_SECTIONS 4
#define VPB_BIQUAD_STATE_WORDS 3

typedef struct {
  int32_t count;
  uint16_t first[VPB_BIQUAD_MAX_SECTIONS];
  uint16_t second[VPB_BIQUAD_MAX_SECTIONS];
  int32_t num[VPB_BIQUAD_MAX_SECTIONS][3];
  int32_t den[VPB_BIQUAD_MAX_SECTIONS][2];
} vpb_biquad_bank_t;

/* The fixed eight-pole bank run on two- and four-block frames. */
extern const vpb_biquad_bank_t vpb_biquad_bank_fixed;
/* High-pass rows for 50 + 128 i Hz: b0 (= b2), b1, a1, a2. */
extern const int16_t vpb_biquad_hp_table[17][4];

void vpb_biquad_bank_run(const vpb_biquad_bank_t* bank, const ef_frame_desc_t* in,
                         const ef_frame_desc_t* out, int32_t* states, int32_t in_ch, int32_t out_ch,
                         int32_t blocks, int32_t e);
void vpb_biquad_bank_run2(const ef_frame_desc_t* in, const ef_frame_desc_t* out, int32_t* states,
                          int32_t ch, int32_t e);
void vpb_biquad_bank_run4(const ef_frame_desc_t* in, const ef_frame_desc_t* out, int32_t* states,
                          int32_t ch, int32_t e);
int32_t vpb_biquad_coef_interp(int32_t f, int32_t* coefs);
void vpb_biquad_bank_init(vpb_biquad_bank_t* bank, const int32_t* coefs);

/* ---- Allpass QMF split and merge ----------------------------------------
 * One state per split or merge stage, zero at start. Work areas: the split of
 * 2m samples and the merge of m + m samples use 2m samples; the two-block
 * forms 2n samples and the four-block forms 8n samples (n the block length).
 */
typedef struct {
  int32_t a_st[2][2];
  int32_t b_st[2][2];
  int32_t prev_odd;
  uint16_t exps[4]; /* A0, A1, B0, B1 */
} vpb_qmf_state_t;

void vpb_qmf_split(vpb_qmf_state_t* st, const int16_t* input, int16_t* low, int16_t* high,
                   int16_t* work, int32_t m, int32_t e);
void vpb_qmf_merge(vpb_qmf_state_t* st, const int16_t* low, const int16_t* high, int16_t* output,
                   int16_t* work, int32_t m, int32_t e);
void vpb_qmf_split2(vpb_qmf_state_t* st, int32_t c, const ef_frame_desc_t* in,
                    const ef_frame_desc_t* out, int16_t* work, int32_t e);
void vpb_qmf_merge2(vpb_qmf_state_t* st, int32_t c, const ef_frame_desc_t* in,
                    const ef_frame_desc_t* out, int16_t* work, int32_t e);
void vpb_qmf_split4(vpb_qmf_state_t* st1, vpb_qmf_state_t* st2, vpb_qmf_state_t* st3, int32_t c,
                    const ef_frame_desc_t* in, const ef_frame_desc_t* out, int16_t* work,
                    int32_t e);
void vpb_qmf_merge4(vpb_qmf_state_t* st1, vpb_qmf_state_t* st2, vpb_qmf_state_t* st3, int32_t c,
                    const ef_frame_desc_t* in, const ef_frame_desc_t* out, int16_t* work,
                    int32_t e);

/* ---- FIR sub-band split and merge ------------------------------------------
 * Q15 designs (tools/gen_fir_designs.py). Decimators are convolutions
 * (impulse-response order); the interpolation pairs are stored in the
 * kernel's correlation order.
 */
extern const int16_t vpb_fir_D64L[64], vpb_fir_D64H[64];
extern const int16_t vpb_fir_D128L[128], vpb_fir_D128H[128];
extern const int16_t vpb_fir_D96L[96], vpb_fir_D96H[96];
extern const int16_t vpb_fir_I32L0[32], vpb_fir_I32L1[32], vpb_fir_I32H0[32], vpb_fir_I32H1[32];
extern const int16_t vpb_fir_I48L0[48], vpb_fir_I48L1[48], vpb_fir_I48H0[48], vpb_fir_I48H1[48];
extern const int16_t vpb_fir_I64L0[64], vpb_fir_I64L1[64], vpb_fir_I64H0[64], vpb_fir_I64H1[64];
extern const int16_t vpb_fir_R288[288], vpb_fir_L288[288], vpb_fir_U288[288];

/* Split state of a 16 kHz frame: the histories of the two decimators. */
typedef struct {
  int16_t lo[63];
  int16_t hi[63];
} vpb_fir_split2_state_t;

/* Split state of one 16 kHz half of a 32 kHz frame. */
typedef struct {
  int16_t half[127];
  int16_t lo[95];
  int16_t hi[95];
} vpb_fir_split4_state_t;

/* Merge state of a 16 kHz frame: the histories of the two band interpolators. */
typedef struct {
  int16_t lo[31];
  int16_t hi[31];
} vpb_fir_merge2_state_t;

/* Merge state of one half of a 32 kHz frame: its two band interpolators and
 * the interpolator of the half. */
typedef struct {
  int16_t lo[47];
  int16_t hi[47];
  int16_t half[63];
} vpb_fir_merge4_state_t;

/* Split state of a 48 kHz frame: the decimator's and the full-rate low-pass's
 * histories, the residual delay line (the last 144 inputs, then the last 144
 * residual samples) and the histories of the 0 .. 8 kHz split. */
typedef struct {
  int16_t dec[287];
  int16_t low[287];
  int16_t delay_in[144];
  int16_t delay_res[144];
  int16_t lo[95];
  int16_t hi[95];
} vpb_fir_split6_state_t;

/* The merge delays the residual by 291 samples, not 288: the residual
 * leaves the split 288 samples late and the bands come back from split and
 * merge 579 samples late (144 + 3 x 97 + 144: the 0 .. 8 kHz split and merge
 * at 16 kHz is 97 samples long), so with 288 the band above 8 kHz would come
 * back 3 samples early and cancel the bands around the 8 kHz crossover. */
#define VPB_FIR_MERGE6_DELAY 291

/* Merge state of a 48 kHz frame. */
typedef struct {
  int16_t lo[47];
  int16_t hi[47];
  int16_t up[95];
  int16_t delay[VPB_FIR_MERGE6_DELAY];
} vpb_fir_merge6_state_t;

/* Work areas in 16-bit samples, n the block length. */
#define VPB_FIR_SPLIT2_WORK(n) (63 + 3 * (n))
#define VPB_FIR_MERGE2_WORK(n) (31 + 5 * (n))
#define VPB_FIR_SPLIT4_WORK(n) (127 + 8 * (n))
#define VPB_FIR_MERGE4_WORK(n) (63 + 17 * (n))
#define VPB_FIR_SPLIT6_WORK(n) (287 + 20 * (n))
#define VPB_FIR_MERGE6_WORK(n) (VPB_FIR_MERGE6_DELAY + 14 * (n))

void vpb_fir_decim2(const int16_t* h, int16_t* hist, const int16_t* in, int16_t* out, int32_t l,
                    int32_t m, int16_t* work);
void vpb_fir_split2(vpb_fir_split2_state_t* st, int32_t c, const ef_frame_desc_t* in,
                    const ef_frame_desc_t* out, int16_t* work);
void vpb_fir_merge2(vpb_fir_merge2_state_t* st, int32_t c, const ef_frame_desc_t* in,
                    const ef_frame_desc_t* out, int32_t e_now, int32_t e_before, int16_t* work);
/* A null second state gives zeros in blocks 2 and 3. */
void vpb_fir_split4(vpb_fir_split4_state_t* st, vpb_fir_split4_state_t* st2, int32_t c,
                    const ef_frame_desc_t* in, const ef_frame_desc_t* out, int16_t* work);
/* A null second state merges the low half alone; a null first state takes
 * blocks 0 and 1 as the low half as they are (its interpolator then starts
 * from a cleared history every call). */
void vpb_fir_merge4(vpb_fir_merge4_state_t* st, vpb_fir_merge4_state_t* st2, int32_t c,
                    const ef_frame_desc_t* in, const ef_frame_desc_t* out, int32_t e_now,
                    int32_t e_before, int16_t* work);
/* 48 kHz: only 0 .. 8 kHz is split; with a residual buffer of 6n samples the
 * band above travels beside the bands (6n >= 144) and the merge adds it back. */
void vpb_fir_split6(vpb_fir_split6_state_t* st, int32_t c, const ef_frame_desc_t* in,
                    const ef_frame_desc_t* out, int16_t* residual, int16_t* work);
void vpb_fir_merge6(vpb_fir_merge6_state_t* st, int32_t c, const ef_frame_desc_t* in,
                    const ef_frame_desc_t* out, const int16_t* residual, int32_t e_now,
                    int32_t e_before, int16_t* work);

#ifdef __cplusplus
}
#endif

#endif /* VPB_BLOCKS_H */
