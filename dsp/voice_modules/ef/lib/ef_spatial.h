// The two-microphone spatial filter of the noise-suppression mode, main pass:
// a blocking stage E = X1 - conj(w) X0 that removes the talker from the
// partner microphone, and a noise canceller Y = X0 - conj(v) E that removes
// the partner's noise from the primary. The canceller output becomes the
// suppressor's input spectrum, |E| its spatial noise array.
#ifndef VOICE_EF_SPATIAL_H_
#define VOICE_EF_SPATIAL_H_

#include <stdint.h>

#include "vpb_noise.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EF_SP_BINS 513     // bins of one slot's spectrum (C at most)
#define EF_SP_HIST 16      // frames of the blocking training's history
#define EF_SP_EXP_HIST 50  // frames of the exponent history
#define EF_SP_CANC_BINS 257
// The configuration the filter reads: the suppressor's fields and the spatial
// tables behind them (weights at 784 and 1812, bands at 2840, steps at 2878).
#define EF_SP_CFG_FIELDS 2882

#define EF_SP_W 777           // spatial feature word
#define EF_SP_CMP_MODE 172    // 0: bin by bin, 1: summed comparison
#define EF_SP_FLOOR 174       // 32-bit step-normalisation floor T
#define EF_SP_BETA 176        // three canceller step factors
#define EF_SP_EDGE 179        // two band edges of the step factors
#define EF_SP_K1 181          // first bin of the canceller
#define EF_SP_K0 182          // first bin of the blocking stage
#define EF_SP_CENTRE 184      // Q14 centre weight of the frequency smoothing
#define EF_SP_ADOPT_F 185     // Q15 factor against the reference residual
#define EF_SP_ADOPT_X 186     // Q15 factor against the partner
#define EF_SP_TAB2 217        // Q14 per-bin table (first configuration word bit 11)
#define EF_SP_TAB1 474        // Q14 per-bin table (first configuration word bit 10)
#define EF_SP_SCALE 776       // scale of the spatial noise array (8192 when 0)
#define EF_SP_W_REF_TAB 784   // 257 complex 32-bit blocking weights
#define EF_SP_W_FIX_TAB 1812  // a second such table
#define EF_SP_BAND_LO 2840    // eight lower band edges
#define EF_SP_BAND_HI 2848    // eight upper band edges
#define EF_SP_BAND_F 2856     // eight band factors
#define EF_SP_UPPER_SCALE 2864
#define EF_SP_TRN_BETA 2878   // four blocking step factors
#define EF_SP_BLK_BETA 183    // blocking step factor of the second pass
#define EF_SP_SLOW_AFTER 189  // frames after which the second canceller slows
#define EF_SP_EARLY_EXP 190   // its step exponent before then
#define EF_SP_ALT_SCALE 778   // scale of the alternative spectrum (8192 when 0)

typedef struct ef_sp_stat_t {
  int32_t pow;
  int32_t inv;
  int16_t inv_exp;
  int32_t mag;
} ef_sp_stat_t;

// Per-call temporaries, not kept between calls.
typedef struct ef_spatial_work_t {
  int32_t e[2 * EF_SP_BINS];
  int32_t y[2 * EF_SP_BINS];
  int32_t m_e[EF_SP_BINS];
  int32_t m_y[EF_SP_BINS];
} ef_spatial_work_t;

// The filter's own state; complex arrays interleave real and imaginary parts.
typedef struct ef_spatial_state_t {
  int16_t spat_pass;  // calls counted; the caller presets it per frame
  int16_t exp_off;    // S
  int16_t avg_exp;    // e0 - S of avg0 and avg1
  int16_t shift1;     // the first shift field: 8 at 257 bins, else 7
  int16_t shift;      // s, the second: -7 at 257 bins, else -8
  int16_t ref_exp;    // exponent written with the spatial noise array
  int16_t adopted;    // 1 when the last call adopted the trained weights
  uint8_t enable[2];  // the two spatial enable bytes; the first gates the second
                      // pass's blocking update
  int16_t on_frames;  // frames in which the stage ran with the level byte set
  int16_t decision;   // set once the second spatial pass has run its two calls
  int16_t hist_e[EF_SP_HIST];
  int16_t hist_eo[EF_SP_HIST];
  int16_t exp_hist[EF_SP_EXP_HIST];
  int16_t max_age[EF_SP_BINS];
  int32_t max_pow[EF_SP_BINS];
  int16_t blk_flag[EF_SP_BINS];
  uint8_t cmp_flag[EF_SP_BINS];
  int16_t src_copy[EF_SP_BINS];
  int32_t hist0[EF_SP_HIST][2 * EF_SP_BINS];
  int32_t hist1[EF_SP_HIST][2 * EF_SP_BINS];
  int32_t avg0[2 * EF_SP_BINS];
  int32_t avg1[2 * EF_SP_BINS];
  int32_t w_ref[2 * EF_SP_BINS];
  int32_t w_adapt[2 * EF_SP_BINS];
  int32_t w_alt[2 * EF_SP_BINS];
  int32_t w_fix2[2 * EF_SP_BINS];
  int32_t w_anc[2 * EF_SP_BINS];
  int32_t w_anc_new[2 * EF_SP_BINS];
  int32_t w_fix2_new[2 * EF_SP_BINS];
  int32_t w_c1[2 * EF_SP_BINS];
  int32_t w_c2[2 * EF_SP_BINS];
  int32_t w_c2_new[2 * EF_SP_BINS];
  ef_sp_stat_t trn_stats[EF_SP_BINS];
  ef_sp_stat_t anc_stats[EF_SP_CANC_BINS];
  ef_spatial_work_t work2;  // the second pass's temporaries
} ef_spatial_state_t;

// The filter's record kept with a noise-suppression state: the state's
// fixed part ends in a region no block of the state uses, whose first word
// holds where the record lies (null until the owner attaches one).
ef_spatial_state_t* ef_spatial_state(const vpb_ns_state_t* ns);
void ef_spatial_attach(vpb_ns_state_t* ns, ef_spatial_state_t* sp);

// cfg: EF_SP_CFG_FIELDS signed 16-bit fields; ns: the suppression state (bin
// counts, second-stage flag, init flag, mask, adopt level and the filter's
// record; receives spec_in, ps_in and ns_src_a); spec: slot 0's and slot 1's
// packed spectra; power: the two slots' power spectra, slot 1's from word
// 513; exps: e0, e1. A state without a record is left as it is.
void ef_spatial_filter_main(const int16_t* cfg, vpb_ns_state_t* ns, const vpb_nsctl_state_t* ctl,
                            const int32_t* const spec[2], const int32_t* power, const int16_t* exps,
                            ef_spatial_work_t* work);

// The second pass, right after the main pass with the same arguments: its
// own blocking weights tracking the current frame's cross-spectrum, and a
// canceller whose speed depends on the spectral frame counter. Writes the
// suppressor's input on every call and, with bit 3 of the first
// configuration byte, the state's alternative spectrum.
void ef_spatial_filter_second(const int16_t* cfg, vpb_ns_state_t* ns, const vpb_nsctl_state_t* ctl,
                              const int32_t* const spec[2], const int32_t* power,
                              const int16_t* exps, int32_t frames);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_EF_SPATIAL_H_
