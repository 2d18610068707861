// Set-up of the network path's noise suppression: the noise estimator, the
// suppression gain's band table and weight profile, the taper corners.
#include <algorithm>
#include <cstring>

#include "nn_bytes.h"
#include "voice/nn_library.h"
#include "voice/nn_netns.h"
#include "vx_compat.h"

namespace {

using nn_internal::Get16;
using nn_internal::Get32;
using nn_internal::Isqrt64;
using nn_internal::Round8;

// Clamps to the int16 range, so 40000 becomes 32767 instead of wrapping to a negative number.
int16_t Sat16(int64_t v) {
  return static_cast<int16_t>(std::min<int64_t>(std::max<int64_t>(v, -32768), 32767));
}

// Critical-band edges in Hz: 16 bands at 8000 Hz, 19 above.
constexpr int32_t kBandEdges[19] = {220,  315,  405,  530,  655,  780,  940,  1095, 1280, 1500,
                                    1750, 2030, 2345, 2720, 3155, 4015, 5315, 6405, 8000};

// The record's corner bins: the apply step holds records 11 and 13's
// frequencies as bins already, limited to the bin range here.
int16_t CornerBin(const uint8_t* rec, uint32_t off, int32_t bins) {
  return static_cast<int16_t>(std::min<int32_t>(std::max<int32_t>(Get16(rec, off), 0), bins - 1));
}

}  // namespace

extern "C" {

// Scales in Q16 and rounds to the nearest bin, with bins2 as the transform length: 1000 Hz at
// 16000 Hz gives the ratio 4096, and with 512 points bin 32. A rate of zero or less returns bin 0
// instead of dividing by it.
int16_t nn_freq_to_bin(int32_t frequency, int32_t rate, int32_t bins2) {
  if (rate <= 0) return 0;
  const int64_t ratio = (static_cast<int64_t>(frequency) << 16) / rate;  // Q16
  return Sat16((ratio * bins2 + (1 << 15)) >> 16);
}

int32_t nn_counter_reset(const void* settings, uint32_t* counter) {
  if (settings == nullptr || counter == nullptr) return -1;
  counter[0] = counter[1] = counter[2] = 0;
  return 0;
}

// Called twice: with null memory it only returns the byte count, then with a block of at least
// that size it clears it and lays the arrays out behind the header. The pointers lead into the
// caller's block, so the block must outlive the estimator and must not be moved.
uint32_t nn_noise_estimator_init(NnConfig* c, void* memory, int32_t bins, uint32_t /*rate*/) {
  const uint32_t n = static_cast<uint32_t>(bins);
  const uint32_t size = Round8(sizeof(NnNoiseEstimator)) + 5 * Round8(4 * n) + Round8(2 * n);
  if (memory == nullptr) return size;
  std::memset(memory, 0, size);
  auto* e = static_cast<NnNoiseEstimator*>(memory);
  uint8_t* at = static_cast<uint8_t*>(memory) + Round8(sizeof(NnNoiseEstimator));
  // The size above budgets five int32 arrays and one int16 array. This walk has to advance by the
  // same rounded steps, or the weights at the end would run past the block.
  for (auto& a : e->arrays) {
    a = reinterpret_cast<int32_t*>(at);
    at += Round8(4 * n);
  }
  e->weights = reinterpret_cast<int16_t*>(at);
  e->corners[0] = CornerBin(c->rec11, 52, bins);
  e->corners[1] = CornerBin(c->rec11, 56, bins);
  const int32_t level = static_cast<int32_t>(Get32(c->rec11, 36));
  const int32_t root = vx_sqrt_q32(level, 16, 13);
  // Q15 product with rounding: a root of 8192 and a factor of 16384 (one half) give 4096.
  const int32_t scaled =
      static_cast<int32_t>((static_cast<int64_t>(root) * Get16(c->rec11, 68) + (1 << 14)) >> 15);
  for (uint32_t k = 0; k < n; ++k) {
    e->arrays[0][k] = level;
    e->arrays[1][k] = scaled;
  }
  e->blockCounts[0] = e->blockCounts[1] = 16;
  e->header[0] = e->header[1] = Get16(c->rec11, 28);
  return size;
}

// Follows the same two-call pattern as nn_noise_estimator_init: null memory asks for the size, a
// real block is cleared and filled. Three int16 arrays of one entry per bin follow the header.
uint32_t nn_ns_gain_init(NnConfig* c, void* memory, int32_t bins, uint32_t sample_rate) {
  const uint32_t n = static_cast<uint32_t>(bins);
  const uint32_t size = Round8(sizeof(NnNsGain)) + 3 * Round8(2 * n);
  if (memory == nullptr) return size;
  std::memset(memory, 0, size);
  auto* g = static_cast<NnNsGain*>(memory);
  uint8_t* at = static_cast<uint8_t*>(memory) + Round8(sizeof(NnNsGain));
  g->weights = reinterpret_cast<int16_t*>(at);
  g->gainsA = reinterpret_cast<int16_t*>(at + Round8(2 * n));
  g->gainsB = reinterpret_cast<int16_t*>(at + 2 * Round8(2 * n));
  // The band edges are worked out against at most 16 kHz, while the band count further down looks
  // at the uncapped rate.
  const int32_t rate = static_cast<int32_t>(std::min<uint32_t>(sample_rate, 16000));
  const uint8_t* r = c->rec13;
  for (int i = 0; i < 4; ++i) {
    const uint32_t offs[4] = {4, 8, 12, 32};
    g->corners[i] = CornerBin(r, offs[i], bins);
  }
  g->bandCount = sample_rate > 8000 ? 19 : 16;
  // The transform length follows from the bin count, since both end bins are included: 257 bins
  // mean 512 points.
  const int32_t bins2 = 2 * (bins - 1);
  int16_t prev = 0;
  for (int b = 0; b < g->bandCount; ++b) {
    // Edges past half the rate are pulled back to it. At 8000 Hz the sixteenth edge, 4015, becomes
    // 4000 and lands on the last bin, 128 of 129.
    const int16_t edge = nn_freq_to_bin(std::min(kBandEdges[b], rate / 2), rate, bins2);
    g->bandEdge[b] = edge;
    // Two edges can fall on the same bin in a short transform; a width of at least 1 keeps the
    // division below defined. At 16 kHz with 512 points the first two edges are bins 7 and 10, so
    // the second reciprocal is 131072 / 3 = 43690.
    const int32_t width = std::max<int32_t>(edge - prev, 1);
    g->bandRecip[b] = (1 << 17) / width;  // Q17
    prev = edge;
  }
  const int16_t w0 = Get16(r, 16);
  const int16_t w1 = Get16(r, 18);
  const int16_t w2 = Get16(r, 20);
  // The weight is flat at w0, then flat at w1, then runs linearly to w2. With corners 10, 20 and
  // 40, w1 = 1000 and w2 = 3000, bin 30 gets 2000. If the third corner is not above the second,
  // the ramp vanishes and the weight steps straight to w2.
  for (int32_t k = 0; k < bins; ++k) {
    int16_t w;
    if (k < g->corners[0]) {
      w = w0;
    } else if (k <= g->corners[1]) {
      w = w1;
    } else if (k <= g->corners[2]) {
      const int32_t span = std::max<int32_t>(g->corners[2] - g->corners[1], 1);
      w = Sat16(w1 + static_cast<int64_t>(w2 - w1) * (k - g->corners[1]) / span);
    } else {
      w = w2;
    }
    g->weights[k] = w;
    // Both gain histories need a starting value, because nn_ns_gain reads the previous hop's entry
    // before it writes the new one.
    g->gainsA[k] = Get16(r, 22);
    g->gainsB[k] = Get16(r, 22);
  }
  return size;
}

// Has to run after nn_ns_gain_init on the same object, whose memset would otherwise wipe the taper
// bins.
void nn_taper_init(NnConfig* c, NnNsGain* gain, int32_t bins, uint32_t /*rate*/) {
  if (gain == nullptr) return;
  const uint32_t offs[3] = {56, 60, 64};
  for (int i = 0; i < 3; ++i) gain->taper[i] = CornerBin(c->rec13, offs[i], bins);
}

}  // extern "C"

namespace {

int32_t SatQ31(int64_t v) {
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
}

// x x 2^-k with rounding (k >= 0), or x x 2^k saturated (k < 0).
int32_t ShiftDown(int32_t x, int32_t k) {
  // A shift up by 32 already drives each nonzero x into saturation, so larger ones are cut to 32;
  // even -2^31 x 2^32 = -2^63 still fits the int64 product.
  if (k <= 0) {
    const int32_t up = std::min(-k, 62);
    return SatQ31(static_cast<int64_t>(x) * (int64_t{1} << std::min(up, 32)));
  }
  // From 32 places on, the rounded result is 0 for each int32 input, and stopping here also keeps
  // the 64-bit shift within its legal range.
  if (k > 31) return 0;
  return static_cast<int32_t>((static_cast<int64_t>(x) + (int64_t{1} << (k - 1))) >> k);
}

// Shifts the vector up until its largest magnitude has one bit of headroom
// left; the exponent goes down by the shift.
void Renormalise(int32_t* x, int16_t* e, int32_t n) {
  // A value is x[k] x 2^e. The peak ends between 2^30 and INT32_MAX: a peak of 5 shifts by 28, to
  // 1342177280, and e drops by 28. The magnitude is taken in 64 bits because -INT32_MIN does not
  // fit in 32. An all-zero vector keeps its exponent.
  int64_t peak = 0;
  for (int32_t k = 0; k < n; ++k) peak = std::max<int64_t>(peak, x[k] < 0 ? -int64_t{x[k]} : x[k]);
  if (peak == 0) return;
  int32_t h = 0;
  while ((peak << (h + 1)) <= INT32_MAX && h < 30) ++h;
  if (h == 0) return;
  for (int32_t k = 0; k < n; ++k) x[k] = static_cast<int32_t>(static_cast<int64_t>(x[k]) << h);
  *e = static_cast<int16_t>(*e - h);
}

// sqrt of the BFP vector x (non-negative): mantissas sqrt(m x 2^30) at the
// exponent e / 2 - 15 (e made even first).
void SqrtVector(const int32_t* x, int16_t e, int32_t* out, int16_t* out_e, int32_t n) {
  // An odd exponent lends one factor of 2 to the mantissa, so that halving it is exact. For 8 at
  // exponent 1 (value 16), the root of 8 x 2^31 is 2^17 at exponent -15, which is 4.
  const bool odd = (e & 1) != 0;
  for (int32_t k = 0; k < n; ++k) {
    const uint64_t m = static_cast<uint64_t>(std::max(x[k], 0)) << (odd ? 31 : 30);
    out[k] = static_cast<int32_t>(std::min<uint64_t>(Isqrt64(m), INT32_MAX));
  }
  *out_e = static_cast<int16_t>((e - (odd ? 1 : 0)) / 2 - 15);
  Renormalise(out, out_e, n);
}

}  // namespace

extern "C" {

// The coefficient is the Q15 weight of a, the rest goes to b. With equal exponents, a = 1000, b =
// 200 and 24576 (0.75), the halves 500 and 100 blend to 400 one exponent up, which is 800. The
// output may be one of the inputs: exponents come by value and each bin is read before it is
// written.
void nn_bfp_smooth(int32_t* out, int16_t* out_exp, const int32_t* a, int16_t a_exp,
                   const int32_t* b, int16_t b_exp, const int16_t* coef, int32_t n) {
  if (out == nullptr || out_exp == nullptr || a == nullptr || b == nullptr || coef == nullptr) {
    return;
  }
  // Aligning to the larger exponent only shifts mantissas down, so nothing can overflow.
  const int16_t e = std::max(a_exp, b_exp);
  for (int32_t k = 0; k < n; ++k) {
    // Both halved first: the sum of two aligned 32-bit values stays in range.
    const int64_t x = ShiftDown(a[k], e - a_exp + 1);
    const int64_t y = ShiftDown(b[k], e - b_exp + 1);
    out[k] = SatQ31(y + (((x - y) * coef[k] + (1 << 14)) >> 15));
  }
  *out_exp = static_cast<int16_t>(e + 1);
  Renormalise(out, out_exp, n);
}

void nn_bfp_min(int32_t* out, int16_t* out_exp, const int32_t* a, int16_t a_exp, const int32_t* b,
                int16_t b_exp, int32_t n) {
  if (out == nullptr || out_exp == nullptr || a == nullptr || b == nullptr) return;
  // Aligning to the smaller exponent keeps every low bit of the smaller-scaled vector. A positive
  // value that saturates on the way up cannot beat the unshifted other side, so the minimum stays
  // right: 5 at exponent 2 against 12 at exponent 0 compares 20 with 12.
  const int16_t e = std::min(a_exp, b_exp);
  for (int32_t k = 0; k < n; ++k) {
    out[k] = std::min(ShiftDown(a[k], e - a_exp), ShiftDown(b[k], e - b_exp));
  }
  *out_exp = e;
  Renormalise(out, out_exp, n);
}

void nn_bfp_max(int32_t* out, int16_t* out_exp, const int32_t* a, int16_t a_exp, const int32_t* b,
                int16_t b_exp, int32_t n) {
  if (out == nullptr || out_exp == nullptr || a == nullptr || b == nullptr) return;
  // Here the larger exponent is the right one, because the maximum must stay representable. Taking
  // the smaller could saturate the very value that wins.
  const int16_t e = std::max(a_exp, b_exp);
  for (int32_t k = 0; k < n; ++k) {
    out[k] = std::max(ShiftDown(a[k], e - a_exp), ShiftDown(b[k], e - b_exp));
  }
  *out_exp = e;
  Renormalise(out, out_exp, n);
}

void nn_bfp_accumulate(int32_t* sum, int16_t* sum_exp, int32_t value, int16_t value_exp) {
  if (sum == nullptr || sum_exp == nullptr || value == 0) return;
  // An empty sum adopts the value's exponent. Aligning with whatever exponent a zero sum still
  // holds could shift the value's bits away.
  if (*sum == 0) {
    *sum = value;
    *sum_exp = value_exp;
  } else {
    // Both halved first: the aligned sum keeps its top bit.
    const int16_t e = std::max(*sum_exp, value_exp);
    *sum = SatQ31(int64_t{ShiftDown(*sum, e - *sum_exp + 1)} + ShiftDown(value, e - value_exp + 1));
    *sum_exp = static_cast<int16_t>(e + 1);
  }
  Renormalise(sum, sum_exp, 1);
}

// Sums the squares of the bins above a skipped lower part, then divides by the full bin count, not
// by the number of bins summed. The outputs are set to zero before the input checks, so each later
// early return reports zero energy.
void nn_band_energy_bfp(const int32_t* x, int16_t exponent, int32_t bins, int16_t fraction,
                        int32_t* out, int16_t* out_exp) {
  if (out == nullptr || out_exp == nullptr) return;
  *out = 0;
  *out_exp = 0;
  if (x == nullptr || bins <= 0) return;
  // The Q15 fraction is the share of low bins to skip: 257 bins and 8192 (a quarter) start the sum
  // at bin 64.
  const int32_t from = std::clamp<int32_t>(
      static_cast<int32_t>((static_cast<int64_t>(bins) * fraction + 16384) >> 15), 0, bins);
  const int32_t count = bins - from;
  if (count <= 0) return;
  // The pre-shift p keeps the 2 x count squares of the largest part's
  // bits below 2^63 (none for small spectra, whose squares keep every bit).
  uint32_t peak = 0;
  for (int32_t k = 2 * from; k < 2 * bins; ++k) {
    // Negating as unsigned turns INT32_MIN into 2^31 without signed overflow.
    peak =
        std::max(peak, x[k] < 0 ? 0u - static_cast<uint32_t>(x[k]) : static_cast<uint32_t>(x[k]));
  }
  int32_t bits = 0;
  while (bits < 32 && (peak >> bits) != 0) ++bits;
  int32_t terms = 0;
  while ((int64_t{1} << terms) < int64_t{2} * count) ++terms;
  // A peak of 31 bits over 193 bins has 386 squares, so terms is 9 and p = 62 + 9 - 63 = 8. Each
  // shifted square is then below 2^54 and the total below 2^63.
  const int32_t p = std::max(0, 2 * bits + terms - 63);
  uint64_t acc = 0;
  for (int32_t k = from; k < bins; ++k) {
    const int64_t re = x[2 * k], im = x[2 * k + 1];
    acc += static_cast<uint64_t>(re * re) >> p;
    acc += static_cast<uint64_t>(im * im) >> p;
  }
  if (acc == 0) return;
  // The sum down to 31 bits, then over the bin count with q fraction bits
  // (as many as the quotient's range leaves; the division's third argument
  // is its integer bits).
  int32_t down = 0;
  while ((acc >> down) > static_cast<uint64_t>(INT32_MAX)) ++down;
  const auto m = static_cast<int32_t>(acc >> down);
  int32_t q = 30;
  while (q > 0 && (int64_t{m} << q) / bins > INT32_MAX) --q;
  int32_t mean = vx_div_q32(m, bins, 31 - q);
  if (mean <= 0) return;
  // Squaring doubles the exponent, p and down put back the bits shifted out, and q takes off the
  // fraction bits the quotient gained.
  int16_t e = static_cast<int16_t>(2 * exponent + p + down - q);
  Renormalise(&mean, &e, 1);
  *out = mean;
  *out_exp = e;
}

// Called once per hop with state that persists between calls. The steps depend on their order:
// smoothed power feeds the minimum, their ratio feeds the presence, and the presence sets how fast
// the noise moves. The result for nn_ns_gain is the magnitude in root with rootExp.
void nn_noise_estimate(const NnNoiseEstConfig* c, NnNoiseEstState* st, const int32_t* power,
                       int16_t power_exp, int32_t bins) {
  if (c == nullptr || st == nullptr || power == nullptr || bins <= 0) return;
  // 1. The first hop starts every tracker at the power.
  if (st->initialised == 0) {
    // State 1 marks the trackers as started but the noise as not yet set; step 6 of the same call
    // moves it on to 2.
    for (int32_t k = 0; k < bins; ++k) st->s[k] = st->run[k] = st->min[k] = power[k];
    st->sExp = st->runExp = st->minExp = power_exp;
    st->windowLength = std::max<int16_t>(c->windowStep, 1);
    st->framesLeft = st->windowLength;
    st->initialised = 1;
  }
  // 2. Smoothed power.
  for (int32_t k = 0; k < bins; ++k) st->coef[k] = c->powerSmooth;
  nn_bfp_smooth(st->s, &st->sExp, st->s, st->sExp, power, power_exp, st->coef, bins);
  // 3. The window's running minimum and Smin.
  if (st->framesLeft > 0) {
    // Inside a window the running minimums can only fall. Keeping run apart from min lets the
    // rollover below forget the older windows.
    --st->framesLeft;
    nn_bfp_min(st->run, &st->runExp, st->run, st->runExp, st->s, st->sExp, bins);
    nn_bfp_min(st->min, &st->minExp, st->min, st->minExp, st->s, st->sExp, bins);
  } else {
    // The countdown takes the length before it grows. With a step of 10 and a maximum of 35, the
    // successive countdowns are 10, 10, 20, 30 and 35. Short early windows let the minimum recover
    // quickly from a poor start.
    st->framesLeft = st->windowLength;
    st->windowLength = static_cast<int16_t>(
        std::min<int32_t>(st->windowLength + c->windowStep, std::max<int16_t>(c->windowMax, 1)));
    // Taking run instead of the old min is what lets the minimum rise again. It must happen before
    // run restarts at the current power.
    nn_bfp_min(st->min, &st->minExp, st->run, st->runExp, st->s, st->sExp, bins);
    for (int32_t k = 0; k < bins; ++k) st->run[k] = st->s[k];
    st->runExp = st->sExp;
  }
  // 4. Smin floored at 214.
  const int32_t floor = std::max(ShiftDown(214, st->minExp), 1);
  // The floor is expressed at the minimum's own exponent: at exponent 3, 214 becomes the mantissa
  // 27. It never drops below 1, which keeps the ratio's divisor positive.
  for (int32_t k = 0; k < bins; ++k) st->min[k] = std::max(st->min[k], floor);
  // 5. Speech presence from S / Smin (Q7) against the bin range's threshold.
  const int32_t a = c->presenceSmooth;
  for (int32_t k = 0; k < bins; ++k) {
    // With equal mantissas and an sExp two above minExp, the shift is 9 and the ratio 512, which
    // is 4.0 in Q7.
    const int32_t shift = st->sExp - st->minExp + 7;  // S / Smin in Q7
    const int64_t num = std::max(st->s[k], 0);
    const int64_t den = std::max(st->min[k], 1);
    int64_t r;
    if (shift >= 0) {
      // Up to 30 places a 31-bit mantissa still fits in 64 bits; beyond that the ratio is taken as
      // the largest value.
      r = shift > 30 ? INT32_MAX : std::min<int64_t>((num << shift) / den, INT32_MAX);
    } else {
      r = -shift > 62 ? 0 : (num / den) >> -shift;
    }
    const int32_t range = k < c->limit[0] ? 0 : (k < c->limit[1] ? 1 : 2);
    const int32_t present = r > c->threshold[range] ? 32768 - a : 0;
    // First-order smoothing in Q15: with a at 16384, two hops of speech in a row take the presence
    // from 0 to 16384 and then 24576. Rounding can reach 32768, which int16 cannot hold, hence the
    // limit on the next line.
    const int64_t pk = ((static_cast<int64_t>(st->presence[k]) * a + (1 << 14)) >> 15) + present;
    st->presence[k] = static_cast<int16_t>(std::min<int64_t>(pk, 32767));
  }
  // 6. The noise follows S x the overestimation, slower where speech is.
  const int32_t base = c->noiseSmooth;
  for (int32_t k = 0; k < bins; ++k) {
    // Presence moves the coefficient from its base towards 1: a base of 24576 and a presence of
    // 16384 give 28672. Near full presence the old noise estimate almost holds still.
    const int64_t w = base + (((32768 - base) * static_cast<int64_t>(st->presence[k])) >> 15);
    st->coef[k] = static_cast<int16_t>(std::min<int64_t>(w, 32767));
  }
  // The target S x the Q12 factor, at one exponent up (the product halved),
  // in the root array until step 7 rewrites it.
  for (int32_t k = 0; k < bins; ++k) {
    st->root[k] = SatQ31((static_cast<int64_t>(st->s[k]) * c->overestimate) >> 13);
  }
  // Smoothing on the first hop would blend the target with a noise value that has not been set
  // yet.
  if (st->initialised == 1) {
    // The noise starts at its target.
    for (int32_t k = 0; k < bins; ++k) st->noise[k] = st->root[k];
    st->noiseExp = static_cast<int16_t>(st->sExp + 1);
    st->initialised = 2;
  } else {
    nn_bfp_smooth(st->noise, &st->noiseExp, st->noise, st->noiseExp, st->root,
                  static_cast<int16_t>(st->sExp + 1), st->coef, bins);
  }
  // 7. The noise magnitude.
  SqrtVector(st->noise, st->noiseExp, st->root, &st->rootExp, bins);
}

// Gives each inner bin the requested magnitude with a random direction. The mantissas are divided
// by 16 and the exponent raised by 4, so the level is unchanged while the mantissas gain headroom.
void nn_comfort_noise_gen(const int32_t* mag, int16_t mag_exp, uint16_t seed[2], int32_t* spectrum,
                          int16_t* spectrum_exp, int32_t bins) {
  if (mag == nullptr || seed == nullptr || spectrum == nullptr || spectrum_exp == nullptr ||
      bins < 2) {
    return;
  }
  uint32_t x =
      static_cast<uint32_t>(seed[1]) * 31847u + static_cast<uint32_t>(seed[0]) * 9u + 13859u;
  // A linear congruential generator that relies on unsigned wrap-around. The draw comes from the
  // top 16 bits, since the low bits of such a generator repeat with short periods; it runs from
  // -32767 to 32768.
  auto next = [&x]() {
    x = 31761u * x + 1u;
    return static_cast<int32_t>(static_cast<int16_t>(x >> 16)) + 1;
  };
  for (int32_t k = 1; k < bins - 1; ++k) {
    const int64_t r1 = next(), r2 = next();
    // Dividing by the pair's length leaves only its direction: 3 and 4 with a magnitude of 1600
    // give 60 and 80, whose length is 100 = 1600 / 16. The floor of 1 covers a pair of two zeros.
    const int64_t len = std::max<int64_t>(static_cast<int64_t>(Isqrt64(r1 * r1 + r2 * r2)), 1);
    const int64_t m = std::max(mag[k], 0);
    spectrum[2 * k] = SatQ31(r1 * m / len / 16);
    spectrum[2 * k + 1] = SatQ31(r2 * m / len / 16);
  }
  // The first and last bins of a real signal's spectrum have no imaginary part, so they take the
  // plain magnitude and draw no random numbers.
  for (int32_t k : {int32_t{0}, bins - 1}) {
    spectrum[2 * k] = std::max(mag[k], 0) / 16;
    spectrum[2 * k + 1] = 0;
  }
  // The old seed[0] moves back before it is overwritten, so the next call starts from the last two
  // values and gives a different sequence.
  seed[1] = seed[0];
  seed[0] = static_cast<uint16_t>(x >> 16);
  *spectrum_exp = static_cast<int16_t>(mag_exp + 4);
}

void nn_ns_gain(const NnNsGainConfig* c, NnNsGain* g, const int32_t* mag, int16_t mag_exp,
                const int32_t* noise_mag, int16_t noise_exp, int16_t* gains, int32_t bins,
                int32_t* work) {
  if (c == nullptr || g == nullptr || mag == nullptr || noise_mag == nullptr || gains == nullptr ||
      work == nullptr || bins <= 0) {
    return;
  }
  // 1. The smaller of the magnitude and the noise magnitude.
  int16_t w_exp = 0;
  // Limiting the divisor to the magnitude itself stops the ratio from falling when the bin lies
  // below the noise: magnitude 100 against noise 200 at a weight near 1 gives 8192, just as
  // magnitude 100 against noise 100 does.
  nn_bfp_min(work, &w_exp, mag, mag_exp, noise_mag, noise_exp, bins);
  for (int32_t k = 0; k < bins; ++k) {
    // 2. Raw gain: magnitude / (w x overestimation), a Q13 ratio capped at 2.
    const int64_t over = std::max<int64_t>(g->weights[k], 1);
    const int64_t den =
        std::max<int64_t>((static_cast<int64_t>(work[k]) * over + (1 << 14)) >> 15, 1);
    const int32_t shift = mag_exp - w_exp + 13;
    const int64_t num = std::max(mag[k], 0);
    int64_t raw;
    if (shift >= 0) {
      raw = shift > 30 ? 16384 : (num << shift) / den;
    } else {
      raw = -shift > 62 ? 0 : (num / den) >> -shift;
    }
    raw = std::min<int64_t>(raw, 16384);
    // 3. Temporal smoothing with the offset taken off, limited.
    int64_t sm = ((static_cast<int64_t>(g->gainsA[k]) * c->a + (1 << 14)) >> 15) +
                 (((raw - c->offset) * c->b + (1 << 12)) >> 13);
    // The lower limit keeps a bin from being muted below minGain. The smoothed value, limits
    // included, is what the next hop starts from.
    sm = std::min<int64_t>(std::max<int64_t>(sm, c->minGain), 16384);
    g->gainsA[k] = static_cast<int16_t>(sm);
    // 4. Towards the final gain by the rise or the fall weight.
    const int64_t fin = g->gainsB[k];
    // Separate Q15 weights let the gain open and close at different speeds: from 8192 towards
    // 16384 with a rise of 16384, it reaches 12288 in this hop.
    const int64_t wgt = sm > fin ? c->rise : c->fall;
    g->gainsB[k] = static_cast<int16_t>(fin + (((sm - fin) * wgt + (1 << 14)) >> 15));
  }
  // 5. Banding: each band's mean, the middle bands drawn towards their
  // neighbours' mean by the band factors, the last towards the one before.
  static constexpr int16_t kFactor[19] = {16384, 16384, 16384, 16384, 16384, 13926, 13926,
                                          13926, 12288, 12288, 12288, 12288, 9011,  9011,
                                          9011,  9011,  8192,  8192,  8192};
  // The factor table and the two local arrays hold 19 entries, so a larger band count must not get
  // through.
  const int32_t nb = std::min<int32_t>(g->bandCount, 19);
  int32_t mean[19] = {};
  int32_t lo = 0;
  for (int32_t b = 0; b < nb; ++b) {
    const int32_t hi = std::min<int32_t>(b == nb - 1 ? bins : g->bandEdge[b], bins);
    int64_t sum = 0;
    for (int32_t k = lo; k < hi; ++k) sum += g->gainsB[k];
    // An empty band, where two edges share a bin, borrows the gain at its start; a zero there
    // would drag down its neighbours' smoothing.
    mean[b] = hi > lo ? static_cast<int32_t>(sum / (hi - lo)) : (lo < bins ? g->gainsB[lo] : 0);
    lo = std::max(lo, hi);
  }
  int32_t band[19] = {};
  for (int32_t b = 0; b < nb; ++b) {
    if (b == 0) {
      band[b] = mean[0];
    } else if (b < nb - 1) {
      // Neighbours are read from the unsmoothed means, so changes do not ripple along the bands.
      // In band 16 of 19, means of 8000, 12000 and 10000 give m = 9000, and the factor 8192 (one
      // half) puts the band at 10500.
      const int32_t m = (mean[b - 1] + mean[b + 1] + 1) / 2;
      band[b] = m + static_cast<int32_t>((static_cast<int64_t>(mean[b] - m) * kFactor[b]) >> 14);
    } else {
      band[b] = band[b - 1] + static_cast<int32_t>(
                                  (static_cast<int64_t>(mean[b] - band[b - 1]) * kFactor[b]) >> 14);
    }
  }
  lo = 0;
  for (int32_t b = 0; b < nb; ++b) {
    const int32_t hi = std::min<int32_t>(b == nb - 1 ? bins : g->bandEdge[b], bins);
    // Only the output is banded. gainsB keeps the per-bin values, so the banding does not feed
    // back into the next hop.
    for (int32_t k = lo; k < hi; ++k) gains[k] = static_cast<int16_t>(std::min(band[b], 16384));
    lo = std::max(lo, hi);
  }
  // The last band always reaches to bins, so this loop has work only when there are no bands at
  // all.
  for (int32_t k = lo; k < bins; ++k) gains[k] = g->gainsB[k];
  for (int32_t k = 0; k < std::min<int32_t>(c->leadingBins, bins); ++k) gains[k] = g->gainsB[k];
}

// Multiplies gains by a Q12 factor that begins at 1 plus taperFraction, so a positive fraction
// raises them: 2048 gives 1.5 and turns 8000 into 12000. Bins below the start and from the end on
// stay as they are.
void nn_gain_taper(const NnNsGainConfig* c, const NnNsGain* g, int16_t* gains, int32_t bins) {
  if (c == nullptr || g == nullptr || gains == nullptr) return;
  // Each corner is clamped against the one before, so corners out of order give empty ranges
  // instead of overlapping ones.
  const int32_t start = std::clamp<int32_t>(g->taper[0], 0, bins);
  const int32_t middle = std::clamp<int32_t>(g->taper[1], start, bins);
  const int32_t end = std::clamp<int32_t>(g->taper[2], middle, bins);
  int32_t f = std::min<int32_t>(c->taperFraction + 4096, 32767);
  auto apply = [&](int32_t k) {
    gains[k] = static_cast<int16_t>(
        std::min<int64_t>((static_cast<int64_t>(f) * std::max<int16_t>(gains[k], 0)) >> 12, 16384));
  };
  for (int32_t k = start; k < middle; ++k) apply(k);
  if (end > middle) {
    const int32_t span = end - middle;
    // The increment is spread over the ramp with rounding: 4096 over 16 bins adds 256 per bin. The
    // factor moves before it is applied, so the first ramp bin already has one step.
    const int32_t step = (c->taperIncrement + span / 2) / span;
    for (int32_t k = middle; k < end; ++k) {
      f = std::min<int32_t>(f + step, 16384);
      apply(k);
    }
  }
}

void nn_gain_clamp_frame(const NnGainClampConfig* c, int16_t* gains, int16_t low_flag,
                         int16_t high_flag, int16_t enable, int16_t decision, int32_t blocks,
                         int32_t fft_len) {
  if (c == nullptr || gains == nullptr || enable == 0 || fft_len < 4) return;
  // With 512 points, several blocks split the bins into 0 to 128 and 129 to 256, one flag for each
  // part; a single block covers 0 to 256 at once. The gains array must therefore hold fft_len / 2
  // + 1 entries.
  const int32_t r = blocks > 1 ? fft_len / 4 : fft_len / 2;
  auto cap = [gains](int32_t from, int32_t to, int16_t limit) {
    for (int32_t k = from; k <= to; ++k) gains[k] = std::min(gains[k], limit);
  };
  // A decision below the threshold caps the whole range at the second limit, whatever the two
  // flags say.
  if (decision < c->threshold) {
    cap(0, r, c->secondLimit);
    if (blocks > 1) cap(r + 1, 2 * r, c->secondLimit);
    return;
  }
  if (low_flag != 0) cap(0, r, c->firstLimit);
  if (high_flag != 0 && blocks > 1) cap(r + 1, 2 * r, c->firstLimit);
}

// Runs one hop: power, noise estimate, gain, taper. The work buffer needs 3 x bins words, for the
// power, the magnitude and the scratch of nn_ns_gain in that order.
void nn_net_ns_hop(const NnNoiseEstConfig* ec, NnNoiseEstState* est, const NnNsGainConfig* gc,
                   NnNsGain* gain, const int32_t* x, int16_t exponent, int32_t bins, int32_t* work,
                   int16_t* gains) {
  if (ec == nullptr || est == nullptr || x == nullptr || work == nullptr || gains == nullptr ||
      bins <= 0) {
    return;
  }
  // Full gain is written first, so a caller without a gain stage still gets usable gains while the
  // noise estimate keeps tracking.
  for (int32_t k = 0; k < bins; ++k) gains[k] = 16384;
  // The power re^2 + im^2 at one exponent, with the shift that keeps it in 31 bits.
  uint64_t peak = 0;
  for (int32_t k = 0; k < bins; ++k) {
    const int64_t re = x[2 * k], im = x[2 * k + 1];
    // Two squares of INT32_MIN add up to 2^63, which fits only because the sum is unsigned.
    peak = std::max(peak, static_cast<uint64_t>(re * re) + static_cast<uint64_t>(im * im));
  }
  int32_t sh = 0;
  while ((peak >> sh) > static_cast<uint64_t>(INT32_MAX)) ++sh;
  int32_t* power = work;
  int32_t* mag = work + bins;
  for (int32_t k = 0; k < bins; ++k) {
    const int64_t re = x[2 * k], im = x[2 * k + 1];
    power[k] = static_cast<int32_t>(
        (static_cast<uint64_t>(re * re) + static_cast<uint64_t>(im * im)) >> sh);
  }
  const int16_t power_exp = static_cast<int16_t>(2 * exponent + sh);
  // Must come before nn_ns_gain, which reads this hop's noise magnitude from est->root.
  nn_noise_estimate(ec, est, power, power_exp, bins);
  if (gc == nullptr || gain == nullptr) return;
  int16_t mag_exp = 0;
  SqrtVector(power, power_exp, mag, &mag_exp, bins);
  nn_ns_gain(gc, gain, mag, mag_exp, est->root, est->rootExp, gains, bins, work + 2 * bins);
  nn_gain_taper(gc, gain, gains, bins);
}

}  // extern "C"
