// Frequency-domain pattern detector.
#include "efnn_pdet.h"

#include <cstring>

#include "efnn_ops.h"
#include "efnn_patterns.h"
#include "vx_fixed.h"

namespace {

using efnn::kMax32;
using efnn::Sat32;

// Scores incoming hops against a reference pattern and holds a positive answer for a while. Each
// hop's spectrum goes into a ring of eight slots in two forms, packed 16-bit bins for the
// correlation and 32-bit powers for the normalisation, with an exponent per slot. Scoring sums
// both forms over the ring through the block-floating-point row sum. A slot must be written and
// the index advanced before scoring, because the index then names the oldest slot. Init leaves the
// transform pointer alone, and process does nothing while it is null.
int64_t Shift64(int64_t v, int32_t s) {
  s = s < -64 ? -64 : (s > 63 ? 63 : s);
  if (s <= -64) return v < 0 ? -1 : 0;
  return s >= 0 ? static_cast<int64_t>(static_cast<uint64_t>(v) << s) : v >> -s;
}

// min(saturate64(re^2 + im^2 + 2^31) / 2^32, 0x7FFFFFFF)
int32_t Power(int32_t re, int32_t im) {
  // The sum is unsigned because two full-scale negative parts reach 2^63. The added 2^31 rounds
  // the low word that is dropped.
  const uint64_t p = static_cast<uint64_t>(static_cast<int64_t>(re) * re) +
                     static_cast<uint64_t>(static_cast<int64_t>(im) * im) + (uint64_t{1} << 31);
  const uint64_t sat = p > 0x7FFFFFFFFFFFFFFFull ? 0x7FFFFFFFFFFFFFFFull : p;
  const uint64_t q = sat >> 32;
  return q > static_cast<uint64_t>(kMax32) ? kMax32 : static_cast<int32_t>(q);
}

int16_t Re(uint32_t w) { return static_cast<int16_t>(w & 0xFFFFu); }
int16_t Im(uint32_t w) { return static_cast<int16_t>(w >> 16); }

struct Pattern {
  const uint32_t* refs;
  const int32_t* weights;
};

bool PatternOf(int16_t mode, Pattern* p) {
  switch (mode) {
    case 1:
      *p = {efnn::kPatternRefs1, efnn::kPatternWeights1};
      return true;
    case 2:
      *p = {efnn::kPatternRefs2, efnn::kPatternWeights2};
      return true;
    case 3:
      *p = {efnn::kPatternRefs3, efnn::kPatternWeights3};
      return true;
    default:
      // The pattern stays unset here, so the caller must test the result before using it.
      return false;
  }
}

uint32_t Round8(uint32_t n) { return (n + 7u) & ~7u; }

struct Scratch {
  uint8_t* rfft;
  int32_t* spectrum;  // n + 2 words
  int32_t* products;  // 8 rows of 64 complex values
  int32_t* p;         // 64
  int32_t* s;         // 64 complex
};

// The regions must match the sizes in efnn_pdet_scratch_size, so change both together. With n =
// 128 and f = 40 the pieces take 592, 520, 4096, 256 and 512 bytes, 5976 in all.
Scratch Carve(const efnn_pdet_cfg_t* cfg, void* scratch) {
  auto* b = static_cast<uint8_t*>(scratch);
  Scratch s;
  s.rfft = b;
  b += Round8(efnn_rfft_scratch_size(&cfg->rfft));
  s.spectrum = reinterpret_cast<int32_t*>(b);
  b += Round8(4 * (cfg->rfft.n + 2));
  s.products = reinterpret_cast<int32_t*>(b);
  b += 4 * EFNN_PDET_SLOTS * 2 * EFNN_PDET_BINS;
  s.p = reinterpret_cast<int32_t*>(b);
  b += 4 * EFNN_PDET_BINS;
  s.s = reinterpret_cast<int32_t*>(b);
  return s;
}

int16_t HopScore(const Pattern& pat, efnn_pdet_state_t* st, const Scratch& sc) {
  int32_t ep = 0;
  efnn_bfp_sum_rows(&st->power[0][0], st->power_exp, EFNN_PDET_SLOTS, EFNN_PDET_BINS, sc.p, &ep);
  int16_t exps[EFNN_PDET_SLOTS];
  for (int32_t i = 0; i < EFNN_PDET_SLOTS; ++i) {
    // Reference row 0 meets the oldest slot and row 7 the newest. The power sum needs no such
    // rotation, as its order does not matter.
    const int32_t slot = (st->index + i) % EFNN_PDET_SLOTS;
    exps[i] = static_cast<int16_t>(st->packed_exp[slot] + 8);
    int32_t* row = sc.products + 2 * EFNN_PDET_BINS * i;
    const uint32_t* ref = pat.refs + EFNN_PDET_BINS * i;
    for (int32_t k = 0; k < EFNN_PDET_BINS; ++k) {
      const int64_t xr = Re(st->packed[slot][k]), xi = Im(st->packed[slot][k]);
      const int64_t rr = Re(ref[k]), ri = Im(ref[k]);
      // This is the conjugate of the stored bin times the reference, so a bin whose phase offset
      // from the pattern is the same in all slots adds up, while changing offsets cancel. The
      // clamp catches four factors of -32768, whose sum is 2^31.
      row[2 * k] = Sat32(xi * ri + xr * rr);
      row[2 * k + 1] = Sat32(xr * ri - xi * rr);
    }
  }
  int32_t es = 0;
  efnn_bfp_sum_rows(sc.products, exps, EFNN_PDET_SLOTS, 2 * EFNN_PDET_BINS, sc.s, &es);
  // Squaring the coherent sum doubles its exponent, and the 1 matches the one added to the stored
  // power exponents.
  const int32_t q = 32 + ep - (2 * es + 1);
  int32_t sum = 0;
  for (int32_t k = 0; k < EFNN_PDET_BINS; ++k) {
    int64_t d = (static_cast<int64_t>(sc.p[k]) * pat.weights[k]) >> 31;
    // Adding 1 keeps the divisor from being zero when the ring holds silence.
    d = (d > kMax32 ? kMax32 : d) + 1;
    d = d > kMax32 ? kMax32 : d;
    const int32_t n = Power(sc.s[2 * k], sc.s[2 * k + 1]);
    sum = Sat32(static_cast<int64_t>(sum) + vx_div_q32(n, static_cast<int32_t>(d), q));
  }
  int64_t score = static_cast<int64_t>(vx_div_q32(sum, 64, 15)) + 32768;
  score = score > kMax32 ? kMax32 : score;
  return static_cast<int16_t>(score >> 16);
}

}  // namespace

extern "C" int32_t efnn_bfp_sum_rows(const int32_t* rows, const int16_t* exps, int32_t count,
                                     int32_t n, int32_t* sum, int32_t* sum_exp) {
  for (int32_t j = 0; j < n; ++j) sum[j] = 0;
  int32_t largest = -32, smallest = 32;
  for (int32_t r = 0; r < count; ++r) {
    // Lowering the exponent by the row's unused bits makes rows comparable by their real size.
    const int32_t ne = exps[r] - vx_headroom32(rows + r * n, n);
    if (ne > largest) largest = ne;
    if (ne < smallest) smallest = ne;
  }
  // Guard bits for the growth of the sum: 8 rows give 4.
  const int32_t g = count <= 0 ? 31 : 32 - __builtin_clz(static_cast<uint32_t>(count));
  const int32_t e = largest + g;
  // The common exponent sits at most 16 below the largest, so the aligned values fit 64 bits and
  // much smaller rows lose low bits instead. Two rows of 2^30 without headroom, exponents 3 and 1,
  // give g = 2, e = 5 and a = 1: acc is 5 x 2^30 and the sum 5 x 2^26, which times 2^5 equals 2^33
  // + 2^31.
  const int32_t a = smallest > largest - 16 ? smallest : largest - 16;
  for (int32_t j = 0; j < n; ++j) {
    int64_t acc = 0;
    for (int32_t r = 0; r < count; ++r) acc += Shift64(rows[r * n + j], exps[r] - a);
    sum[j] = Sat32(Shift64(acc, a - largest - g));
  }
  *sum_exp = e;
  return e;
}

extern "C" int32_t efnn_pdet_init(uint32_t, efnn_pdet_state_t* st) {
  if (st == nullptr) return 1;
  st->index = 0;
  st->counter = 0;
  std::memset(st->packed, 0, sizeof(st->packed));
  std::memset(st->power, 0, sizeof(st->power));
  for (int32_t i = 0; i < EFNN_PDET_SLOTS; ++i) {
    // The marker is -7711, so an empty slot never raises the largest exponent in the row sum.
    st->packed_exp[i] = EFNN_PDET_EMPTY_EXP;
    st->power_exp[i] = EFNN_PDET_EMPTY_EXP;
  }
  st->best = 0;
  return 0;
}

extern "C" uint32_t efnn_pdet_scratch_size(const efnn_pdet_cfg_t* cfg) {
  return Round8(efnn_rfft_scratch_size(&cfg->rfft)) + Round8(4 * (cfg->rfft.n + 2)) +
         4 * EFNN_PDET_SLOTS * 2 * EFNN_PDET_BINS + 4 * EFNN_PDET_BINS + 8 * EFNN_PDET_BINS;
}

extern "C" int32_t efnn_pdet_process(const efnn_pdet_cfg_t* cfg, efnn_pdet_state_t* st,
                                     const int16_t* samples, uint32_t, void* scratch) {
  Pattern pat;
  // A mode that is off or a null pointer returns 0 and leaves the ring and the counter as they
  // were.
  if (cfg == nullptr || st == nullptr || samples == nullptr || scratch == nullptr ||
      st->rfft == nullptr || !PatternOf(cfg->mode, &pat)) {
    return 0;
  }
  const Scratch sc = Carve(cfg, scratch);
  int16_t scores[EFNN_PDET_HOPS];
  for (int32_t h = 0; h < EFNN_PDET_HOPS; ++h) {
    int16_t e = 0;
    efnn_rfft_analyze(&cfg->rfft, st->rfft, samples + h * static_cast<int32_t>(cfg->rfft.h), 0,
                      sc.spectrum, &e, sc.rfft);
    const int32_t slot = st->index;
    for (int32_t k = 0; k < EFNN_PDET_BINS; ++k) {
      const int32_t re = sc.spectrum[2 * k], im = sc.spectrum[2 * k + 1];
      st->power[slot][k] = Power(re, im);
      st->packed[slot][k] = static_cast<uint32_t>(vx_pack_q15x2(re, im));
    }
    st->power_exp[slot] = static_cast<int16_t>(2 * e + 1);
    st->packed_exp[slot] = e;
    st->index = static_cast<int16_t>((slot + 1) % EFNN_PDET_SLOTS);
    scores[h] = HopScore(pat, st, sc);
  }
  int16_t best = scores[0] > 0 ? scores[0] : 0;
  for (int32_t h = 1; h < EFNN_PDET_HOPS; ++h) best = scores[h] > best ? scores[h] : best;
  st->best = best;
  // The comparison is strict, and a hit reloads the counter. With hold = 3 a single hit yields 1
  // for that call and the next two, then 0.
  if (best > cfg->threshold) {
    st->counter = cfg->hold;
  } else if (st->counter > 0) {
    --st->counter;
  }
  return st->counter > 0 ? 1 : 0;
}
