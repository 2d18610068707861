// The network path's own noise suppression: block-floating-point vector
// operations, the minimum-tracking noise estimator with speech-presence
// weighting and the comfort-noise generator. A block-floating-point (BFP)
// vector is 32-bit mantissas with one exponent: element k is
// mantissa[k] x 2^exponent. Every operation renormalises its result (the
// largest magnitude gets the top bit below the sign) and lowers the exponent
// by the shift. Nothing here allocates; arrays are the caller's.
#ifndef VOICE_NN_NETNS_H_
#define VOICE_NN_NETNS_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// out = b + (a - b) x coef[k] (Q15: the weight of a), at the larger of the
// two exponents (the other input shifted right with rounding). out may be a.
void nn_bfp_smooth(int32_t* out, int16_t* out_exp, const int32_t* a, int16_t a_exp,
                   const int32_t* b, int16_t b_exp, const int16_t* coef, int32_t n);
// The element-wise smaller of a and b, at the smaller exponent (the other
// input shifted left with saturation). out may be a or b.
void nn_bfp_min(int32_t* out, int16_t* out_exp, const int32_t* a, int16_t a_exp, const int32_t* b,
                int16_t b_exp, int32_t n);

// The element-wise larger of a and b, at the larger exponent (the other
// input shifted right with rounding). out may be a or b.
void nn_bfp_max(int32_t* out, int16_t* out_exp, const int32_t* a, int16_t a_exp, const int32_t* b,
                int16_t b_exp, int32_t n);
// Adds value x 2^value_exp to the running sum *sum x 2^*sum_exp: a zero sum
// takes the value as it is; otherwise both are aligned to the larger
// exponent, added with saturation and the sum renormalised.
void nn_bfp_accumulate(int32_t* sum, int16_t* sum_exp, int32_t value, int16_t value_exp);
// The mean energy (re^2 + im^2) of the top bins of a complex spectrum (2 x
// bins 32-bit values, real first, value = mantissa x 2^exponent): the sum
// from bin round(bins x fraction) (fraction Q15) to bins - 1, taken in 64
// bits with a pre-shift that keeps it there, divided by bins, as a
// renormalised mantissa (*out) with its exponent. 0 when no bin is summed.
void nn_band_energy_bfp(const int32_t* spectrum, int16_t exponent, int32_t bins, int16_t fraction,
                        int32_t* out, int16_t* out_exp);

typedef struct NnNoiseEstConfig {
  int16_t powerSmooth;     // Q15 weight of the old smoothed power
  int16_t windowStep;      // growth of the window length at each window's end
  int16_t windowMax;       // longest window, hops
  int16_t limit[2];        // bins below limit[0], below limit[1], the rest
  int32_t threshold[3];    // presence thresholds on S / Smin, Q7, per bin range
  int16_t presenceSmooth;  // Q15 weight of the old presence probability
  int16_t noiseSmooth;     // base Q15 weight of the old noise estimate
  int16_t overestimate;    // Q12 factor on the smoothed power
} NnNoiseEstConfig;

// Arrays of `bins` elements each, the caller's: S (smoothed power), the
// window's running minimum, Smin, N (noise), its square root, the presence
// probability p (Q15) and one coefficient per bin of work.
typedef struct NnNoiseEstState {
  uint16_t initialised;
  int16_t windowLength;
  int16_t framesLeft;
  int16_t sExp, runExp, minExp, noiseExp, rootExp;
  int32_t* s;
  int32_t* run;
  int32_t* min;
  int32_t* noise;
  int32_t* root;
  int16_t* presence;
  int16_t* coef;
} NnNoiseEstState;

// One hop of the power spectrum `power` (its exponent `power_exp`).
void nn_noise_estimate(const NnNoiseEstConfig* config, NnNoiseEstState* state, const int32_t* power,
                       int16_t power_exp, int32_t bins);

// The suppression gain's settings (record 13 +36 to +49).
typedef struct NnNsGainConfig {
  int16_t leadingBins;  // bins that keep their own gains after the banding
  int16_t minGain;      // Q14
  int16_t rise;         // Q15 weights of the new value, rising and falling
  int16_t fall;
  int16_t offset;          // Q13, taken off the raw gain before the smoothing
  int16_t a;               // Q15 weight of the previous smoothed gain
  int16_t b;               // Q13 weight of the raw gain
  int16_t taperFraction;   // Q12 lift of the taper's first stretch (0: none)
  int16_t taperIncrement;  // Q12 growth of the lift over its second stretch
} NnNsGainConfig;

// The band table and per-bin arrays of the gain (fields of NnNsGain in
// voice/nn_library.h): per-bin overestimation (Q15), smoothed and final
// gains (Q14), the band count and upper edges.
struct NnNsGain;
// One hop's gains from the magnitudes and the noise magnitudes into
// `gains` (Q14, at most 16384): the magnitude over the smaller of the two
// times the bin's overestimation (Q13 ratio, at most 2), smoothed in time
// with the offset taken off, raised and lowered towards the final gains,
// then evened across the bands. `work` holds `bins` 32-bit values.
void nn_ns_gain(const NnNsGainConfig* config, struct NnNsGain* gain, const int32_t* mag,
                int16_t mag_exp, const int32_t* noise_mag, int16_t noise_exp, int16_t* gains,
                int32_t bins, int32_t* work);

// The gain taper over the gain's three taper bins (start, middle, end):
// from start to middle the gains take the factor f = min(fraction + 4096,
// 32767) (Q12, 4096 = 1.0) as min(f x g / 4096, 16384); from middle to end
// f first grows by increment / (end - middle) (rounded, f at most 16384)
// before each bin. Nothing without a configuration.
void nn_gain_taper(const NnNsGainConfig* config, const struct NnNsGain* gain, int16_t* gains,
                   int32_t bins);

// The frame clamp of the network path's echo post-filter gains.
typedef struct NnGainClampConfig {
  int16_t firstLimit;
  int16_t secondLimit;
  int16_t threshold;
} NnGainClampConfig;

// Caps the gains of the low range (bins 0 to r, r = fft_len / 2 with one
// block, fft_len / 4 with more): while `decision` is below the threshold at
// the second limit, with more than one block also bins r + 1 to 2r; else at
// the first limit when `low_flag` is set, and bins r + 1 to 2r likewise when
// `high_flag` is set and there is more than one block. Nothing when
// `enable` is 0 or without a configuration.
void nn_gain_clamp_frame(const NnGainClampConfig* config, int16_t* gains, int16_t low_flag,
                         int16_t high_flag, int16_t enable, int16_t decision, int32_t blocks,
                         int32_t fft_len);

// One hop of the network path's suppression on a spectrum (2 x bins 32-bit
// values, real first, value = mantissa x 2^exponent): its power and
// magnitudes, the noise estimate and the per-bin gains (Q14, 16384 = 1,
// into `gains`; all 16384 without a gain configuration). The spectrum is
// left as it is. `work` holds 3 x bins 32-bit values; the estimator's state
// arrays and the gain's are the caller's.
void nn_net_ns_hop(const NnNoiseEstConfig* est_config, NnNoiseEstState* est,
                   const NnNsGainConfig* gain_config, struct NnNsGain* gain,
                   const int32_t* spectrum, int16_t exponent, int32_t bins, int32_t* work,
                   int16_t* gains);

// Comfort noise of the magnitudes `mag` (exponent `mag_exp`) into the
// complex spectrum `spectrum` (2 x bins values, real first): random phases at
// the magnitudes, bins 0 and bins - 1 real. The spectrum's exponent is
// written; `seed` holds the generator's two words.
void nn_comfort_noise_gen(const int32_t* mag, int16_t mag_exp, uint16_t seed[2], int32_t* spectrum,
                          int16_t* spectrum_exp, int32_t bins);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_NN_NETNS_H_
