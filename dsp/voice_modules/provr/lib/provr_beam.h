// The steered-beam stage: learns a per-bin spatial covariance of up to three
// microphones, forms minimum-variance distortionless-response weights for up
// to five look directions, and gives microphone 0's spectrum the magnitude
// of the strongest beam; mode B adds a learned noise-floor gain.
#ifndef VOICE_PROVR_BEAM_H_
#define VOICE_PROVR_BEAM_H_

#include <stdint.h>

#include "provr_cbfp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PROVR_BEAM_MAX_BEAMS 5
#define PROVR_BEAM_MICS 3
#define PROVR_BEAM_STEER_BINS 256
#define PROVR_BEAM_MAX_VECTORS 15
#define PROVR_BEAM_BINS 513
#define PROVR_BEAM_LOWBAND 26

// Flags of the parameter record.
#define PROVR_BEAM_A (1u << 0)
#define PROVR_BEAM_A_THREE (1u << 1)
#define PROVR_BEAM_A_NO_BOOST (1u << 2)
#define PROVR_BEAM_B (1u << 3)
#define PROVR_BEAM_B_NO_BOOST (1u << 4)
#define PROVR_BEAM_B_NOISE (1u << 5)
#define PROVR_BEAM_LOWBAND_ON (1u << 6)
#define PROVR_BEAM_B_MUTE_SELECT (1u << 8)
#define PROVR_BEAM_B_MUTE_NOISE (1u << 9)

// The stage's parameters as the tuning set holds them: 72 16-bit values,
// then the steering tables.
typedef struct provr_beam_params_t {
  uint32_t flags;
  int16_t beams;  // 0..5, set with the steering vectors
  uint16_t enable[PROVR_BEAM_MAX_BEAMS];
  int16_t steering_bins;  // <= 256, set with the steering vectors
  int16_t reserved0;
  int32_t load_a;  // Q24
  int32_t load_b;  // Q24
  int16_t a_first, a_end;
  int16_t b_first, b_end;
  int16_t warmup_frames;
  int16_t warmup_gain;  // Q15 with a factor 4: 8192 is unity
  int16_t a_learn_frames, a_last_frame;
  int16_t b_learn_frames, b_last_frame;
  int16_t bins_per_frame;
  int16_t noise_first, noise_end;
  int16_t noise_learn_frames;
  int32_t noise_scale;                  // Q16
  int32_t noise_oversub;                // Q16
  int32_t noise_factor;                 // Q16
  int16_t noise_floor;                  // Q14
  int16_t noise_attack;                 // Q14
  int16_t noise_release;                // Q14
  int16_t lowband[PROVR_BEAM_LOWBAND];  // Q14, bins 1..26
  int16_t reserved1[9];
  int32_t steer_re[PROVR_BEAM_MAX_BEAMS][PROVR_BEAM_MICS][PROVR_BEAM_STEER_BINS];  // Q24
  int32_t steer_im[PROVR_BEAM_MAX_BEAMS][PROVR_BEAM_MICS][PROVR_BEAM_STEER_BINS];  // Q24
} provr_beam_params_t;

typedef struct provr_beam_state_t {
  uint16_t bins;
  uint16_t alt_bins;
  int32_t frames;
  int32_t learned_a;
  int32_t learned_b;
  vx_bfp_t inv_learn_a;
  vx_bfp_t inv_learn_b;
  int16_t na;
  int16_t nb;
  int16_t done_a;
  int16_t next_a;
  int16_t done_b;
  int16_t next_b;
  int16_t ready_a;
  int16_t ready_b;
  int16_t beam_code;  // 0, 500 warm-up gain, 1000 + 500 b mode B, 3500 + 500 b mode A
  int16_t mute;       // set by the caller, read by mode B
  provr_cbfp_t out[PROVR_BEAM_BINS];
  int32_t noise_learned;
  int16_t noise_ready;
  int16_t reserved;
  vx_bfp_t noise_ref[PROVR_BEAM_BINS];
  vx_bfp_t noise_gain[PROVR_BEAM_BINS];
  vx_bfp_t mic_power[PROVR_BEAM_BINS];  // mode B's frame-local microphone-0 power
  vx_bfp_t* power[PROVR_BEAM_MAX_BEAMS];
  provr_cbfp_t* mat_a[PROVR_BEAM_STEER_BINS];
  provr_cbfp_t* w_a[PROVR_BEAM_MAX_BEAMS][PROVR_BEAM_MICS];
  provr_cbfp_t* mat_b[PROVR_BEAM_STEER_BINS];
  provr_cbfp_t* w_b[PROVR_BEAM_MAX_BEAMS][PROVR_BEAM_MICS];
} provr_beam_state_t;

// No params: -1. No state: the bytes the stage needs. With a state of that
// size: lays it out and returns 0, or -1 when the configured ranges do not
// fit (a bin range outside 0..255 or wider than the bin count).
int32_t provr_beam_init(const provr_beam_params_t* params, provr_beam_state_t* state, int32_t bins);
// One frame: channels are the packed spectra of the microphones (microphone
// 0 first) with their exponents; out_spectrum receives two words a bin (real,
// imaginary, Q(31 - exp[0])), out_packed the packed words.
void provr_beam_process(const provr_beam_params_t* params, provr_beam_state_t* state,
                        int32_t mode_flag, const int32_t* const* channels, int32_t bins,
                        const int16_t* exps, int32_t* out_spectrum, int32_t* out_packed,
                        int16_t* out_exp);
// The steering vectors: `count` vectors of a header word (beam << 16 | mic)
// and `bins` real then `bins` imaginary Q24 words. 0, or -1 when bins is not
// in 0..256, count not in 1..15 or not a multiple of 3, or size too small.
int32_t provr_beam_set_steering(provr_beam_params_t* params, int32_t bins, int32_t count,
                                const uint8_t* data, uint32_t size);
int32_t provr_beam_get_steering(const provr_beam_params_t* params, int16_t* bins, int16_t* count,
                                uint8_t* data, uint32_t size);
uint32_t provr_beam_steering_size(int32_t bins, int32_t count);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_PROVR_BEAM_H_
