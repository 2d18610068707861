#pragma once

// One channel of a rational polyphase FIR resampler: L/M (interpolate by L,
// decimate by M) with a windowed-sinc low-pass designed for the pair of
// rates. The caller owns the taps and the history; nothing allocates.
// Outputs of ProcessBlock follow its inputs with the filter's group delay.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  kRationalResamplerOk = 0,
  kRationalResamplerBadArgument = 1,  // or not initialised
  kRationalResamplerBadRates = 2,     // rates or factors
  kRationalResamplerBufferTooSmall = 3,
  kRationalResamplerEmptyInput = 4,
  kRationalResamplerOutputFull = 6,
} RationalResamplerError;

typedef struct {
  const float* taps;  // L phases of taps_per_phase, each in reverse order
  float* history;     // circular, taps_per_phase samples
  int l;
  int m;
  int taps_per_phase;
  int history_capacity;
  float last_input;
  int phase;
  int write_index;
  bool initialised;
  bool no_input_yet;
  char name[32];
} RationalResamplerState;

typedef struct {
  int input_rate;
  int output_rate;
  int taps_per_phase;
  float* taps;  // must hold taps_per_phase × L designed taps
  int taps_capacity;
  float* history;
  int history_capacity;
  const char* name;  // optional
} RationalResamplerConfig;

// L = out / gcd, M = in / gcd.
RationalResamplerError RationalResampler_GetFactors(int input_rate, int output_rate, int* l,
                                                    int* m);
// Writes N windowed-sinc taps with cut-off fc (fraction of the rate, ≤ 0.5)
// normalised to unit DC gain; polyphase: arranged by phase, each phase
// reversed, gain L. Writes nothing for invalid arguments.
void RationalResampler_DesignFilterTaps(int n, int l, bool polyphase, float* taps, float fc,
                                        int capacity);
RationalResamplerError RationalResampler_Initialize(RationalResamplerState* state,
                                                    const RationalResamplerConfig* config);
void RationalResampler_Reset(RationalResamplerState* state);
RationalResamplerError RationalResampler_ProcessBlock(RationalResamplerState* state,
                                                      const float* in, int n_in, float* out,
                                                      int out_capacity, int* n_out);
// Feeds the last input once more (sample and hold).
RationalResamplerError RationalResampler_Flush(RationalResamplerState* state, float* out,
                                               int out_capacity, int* n_out);

#ifdef __cplusplus
}  // extern "C"
#endif
