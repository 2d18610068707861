/*
 * Changes a signal's sample rate by a rational factor l/m with a polyphase windowed-sinc FIR
 * filter. Initialize reduces the two rates to l and m and binds the caller's tap and history
 * arrays to the state; it does not write the taps, which DesignFilterTaps lays out separately.
 * ProcessBlock pushes each input through RunInput, which emits zero or more outputs according to
 * the phase carried from call to call. The taps must stand in polyphase order for the same l and
 * taps per phase before the first block runs.
 */
#include "morvel/sensors/common/rational_resampler.h"

#include <math.h>
#include <string.h>

#include "arm_math.h"

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr double kPi = 3.14159265358979323846;

// Euclid's algorithm. GetFactors passes only positive rates, so the result is at least 1 and can
// be divided by: (120, 50) goes through (50, 20) and (20, 10) to (10, 0) and gives 10.
int Gcd(int a, int b) {
  while (b != 0) {
    const int t = a % b;
    a = b;
    b = t;
  }
  return a;
}

float calculate_windowed_sinc_tap(int i, int n, float center, float fc) {
  const float t = static_cast<float>(i) - center;
  float h;
  // At the centre the quotient below is 0/0, so its limit 2·fc is used.
  if (fabsf(t) < kEpsilon) {
    h = 2.0f * fc;
  } else {
    h = static_cast<float>(sin(2.0 * kPi * fc * t) / (kPi * t));
  }
  // Hamming window: 0.08 at both ends and 1 in the middle. The divisor n − 1 is why fewer than two
  // taps are refused.
  const float window =
      static_cast<float>(0.54 - 0.46 * cos(2.0 * kPi * i / static_cast<double>(n - 1)));
  return h * window;
}

// The oldest sample meets the first tap: the history's two contiguous parts
// against the matching parts of the phase's taps.
float compute_fir_output(const float* phase_taps, const float* history, int write_index, int p) {
  // write_index holds the newest sample, so the next slot holds the oldest. With p = 4 and
  // write_index 1, taps 0..1 meet history slots 2..3 and taps 2..3 meet slots 0..1.
  const int start = (write_index + 1) % p;
  float first = 0.0f;
  float second = 0.0f;
  arm_dot_prod_f32(phase_taps, history + start, static_cast<uint32_t>(p - start), &first);
  arm_dot_prod_f32(phase_taps + (p - start), history, static_cast<uint32_t>(start), &second);
  return first + second;
}

RationalResamplerError RunInput(RationalResamplerState* s, float x, float* out, int out_capacity,
                                int* n_out) {
  s->history[s->write_index] = x;
  s->last_input = x;
  // The phase counts in 1/l of an input period, and a value below l is an output due before the
  // next input. With l = 5 and m = 12 the outputs come at inputs 0, 2, 4 and 7, using phases 0, 2,
  // 4 and 1.
  while (s->phase < s->l) {
    if (*n_out >= out_capacity) return kRationalResamplerOutputFull;
    out[(*n_out)++] = compute_fir_output(s->taps + s->phase * s->taps_per_phase, s->history,
                                         s->write_index, s->taps_per_phase);
    s->phase += s->m;
  }
  // The remainder may still be l or more when m > l; the next input then only enters the history.
  s->phase -= s->l;
  s->write_index = s->write_index + 1 >= s->taps_per_phase ? 0 : s->write_index + 1;
  return kRationalResamplerOk;
}

}  // namespace

extern "C" {

RationalResamplerError RationalResampler_GetFactors(int input_rate, int output_rate, int* l,
                                                    int* m) {
  if (l == nullptr || m == nullptr) return kRationalResamplerBadArgument;
  if (input_rate <= 0 || output_rate <= 0) return kRationalResamplerBadRates;
  const int g = Gcd(input_rate, output_rate);
  // g divides input_rate, so dividing first is exact. Rates 120 and 50 give 120 / 10 * 50 = 600,
  // hence l = 5 and m = 12.
  const long long lcm = static_cast<long long>(input_rate) / g * output_rate;
  *l = static_cast<int>(lcm / input_rate);
  *m = static_cast<int>(lcm / output_rate);
  return kRationalResamplerOk;
}

void RationalResampler_DesignFilterTaps(int n, int l, bool polyphase, float* taps, float fc,
                                        int capacity) {
  // The negated comparison also refuses a NaN cutoff. On any refusal the taps stay as they were.
  if (taps == nullptr || n < 2 || !(fc > 0.0f) || fc > 0.5f || capacity < n) return;
  if (polyphase && (l < 1 || n % l != 0)) return;
  const float center = static_cast<float>(n - 1) / 2.0f;
  float sum = 0.0f;
  for (int j = 0; j < n; ++j) sum += calculate_windowed_sinc_tap(j, n, center, fc);
  if (fabsf(sum) < kEpsilon) {
    memset(taps, 0, static_cast<size_t>(n) * sizeof(float));
    return;
  }
  if (!polyphase) {
    for (int j = 0; j < n; ++j) taps[j] = calculate_windowed_sinc_tap(j, n, center, fc) / sum;
    return;
  }
  const int p = n / l;
  for (int j = 0; j < n; ++j) {
    // Prototype tap j belongs to phase j % l and is stored in reverse, because the first tap of a
    // row meets the oldest sample. With n = 6 and l = 2, taps 0, 1 and 2 go to slots 2, 5 and 1. A
    // row holds only one tap in l, so the factor l restores its gain to about 1.
    taps[p * (j % l) + (p - 1 - j / l)] =
        calculate_windowed_sinc_tap(j, n, center, fc) / sum * static_cast<float>(l);
  }
}

RationalResamplerError RationalResampler_Initialize(RationalResamplerState* state,
                                                    const RationalResamplerConfig* config) {
  if (state == nullptr) return kRationalResamplerBadArgument;
  // Zeroing first leaves initialised false on each later error return, and also terminates the
  // name copied below.
  memset(state, 0, sizeof(*state));
  if (config == nullptr) return kRationalResamplerBadArgument;
  const char* name =
      config->name != nullptr && config->name[0] != '\0' ? config->name : "Resampler";
  strncpy(state->name, name, sizeof(state->name) - 1);
  if (config->taps == nullptr || config->history == nullptr) return kRationalResamplerBadRates;
  if (config->input_rate <= 0 || config->output_rate <= 0 || config->taps_per_phase <= 0) {
    return kRationalResamplerBadRates;
  }
  int l = 0;
  int m = 0;
  if (RationalResampler_GetFactors(config->input_rate, config->output_rate, &l, &m) !=
          kRationalResamplerOk ||
      l <= 0 || m <= 0) {
    return kRationalResamplerBadRates;
  }
  if (config->taps_capacity < config->taps_per_phase * l ||
      config->history_capacity < config->taps_per_phase) {
    return kRationalResamplerBufferTooSmall;
  }
  state->taps = config->taps;
  state->history = config->history;
  state->l = l;
  state->m = m;
  state->taps_per_phase = config->taps_per_phase;
  state->history_capacity = config->history_capacity;
  state->initialised = true;
  RationalResampler_Reset(state);
  return kRationalResamplerOk;
}

void RationalResampler_Reset(RationalResamplerState* state) {
  if (state == nullptr || !state->initialised) return;
  memset(state->history, 0, static_cast<size_t>(state->history_capacity) * sizeof(float));
  // last_input keeps its old value, but this flag stops Flush from replaying it.
  state->no_input_yet = true;
  state->phase = 0;
  state->write_index = 0;
}

RationalResamplerError RationalResampler_ProcessBlock(RationalResamplerState* state,
                                                      const float* in, int n_in, float* out,
                                                      int out_capacity, int* n_out) {
  if (state == nullptr || in == nullptr || out == nullptr || n_out == nullptr ||
      !state->initialised) {
    return kRationalResamplerBadArgument;
  }
  *n_out = 0;
  if (n_in < 1) return kRationalResamplerEmptyInput;
  for (int i = 0; i < n_in; ++i) {
    if (state->no_input_yet) {
      // The first input fills the history, so a constant input is constant
      // at the output from the start.
      for (int k = 0; k < state->taps_per_phase; ++k) state->history[k] = in[i];
      state->no_input_yet = false;
    }
    const RationalResamplerError error = RunInput(state, in[i], out, out_capacity, n_out);
    // n_out keeps the number of outputs written before the error.
    if (error != kRationalResamplerOk) return error;
  }
  return kRationalResamplerOk;
}

RationalResamplerError RationalResampler_Flush(RationalResamplerState* state, float* out,
                                               int out_capacity, int* n_out) {
  if (state == nullptr || out == nullptr || n_out == nullptr || !state->initialised) {
    return kRationalResamplerBadArgument;
  }
  *n_out = 0;
  if (state->no_input_yet) return kRationalResamplerOk;
  // Replays the last input as one more sample, which may yield no output. Phase and history
  // advance, so a new stream needs a Reset.
  return RunInput(state, state->last_input, out, out_capacity, n_out);
}

}  // extern "C"
