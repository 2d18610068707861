// Spectral peak analysis of the tonal stage.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "efnn_kit_ops.h"
#include "efnn_tonal.h"

// Finds spectral peaks and measures each one between bins. efnn_peak_find collects local maxima,
// thins them by threshold, spacing and count, stores the bins with a floor estimate, and then
// calls efnn_peak_params. That second step refines frequency, amplitude and phase from the three
// bins around each peak and rates how well the surrounding spectrum fits a lobe table. Both carve
// the same work block through CarveWork, and efnn_peak_work_bytes gives its size.
static_assert(sizeof(efnn_peak_record_t) == EFNN_PEAK_RECORD_BYTES, "peak record");
static_assert(offsetof(efnn_peak_record_t, amp) == 164, "peak amplitudes");
static_assert(offsetof(efnn_peak_record_t, flag) == 724, "peak flags");

using namespace efnn_ops;

namespace {

const int16_t kLobe[29] = {1502, 767,  836,   701,   275,   502,   1592,  3023, 4825, 6412,
                           8044, 9677, 11283, 11685, 11823, 11685, 11283, 9677, 8044, 6412,
                           4825, 3023, 1592,  502,   275,   701,   836,   767,  1502};

// The factor is unsigned, so values from 32768 up stay positive instead of wrapping to negative
// ones.
int32_t MulU16(int32_t a, uint16_t b) { return Sat(((int64_t)a * b * 2 + 32768) >> 16); }

template <typename T>
int16_t LocalMax(const T* x, int32_t n, int16_t* out, int32_t max_count) {
  int16_t count = 0;
  for (int32_t k = 1; k + 1 < n; ++k) {
    // Strict on the left only, so 1, 5, 5, 2 reports the first 5 and not the second. Two adjacent
    // samples cannot both qualify, so n / 2 entries are enough. The end samples are never
    // reported.
    if (x[k] > x[k - 1] && x[k] >= x[k + 1] && count < max_count) out[count++] = (int16_t)k;
  }
  return count;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

struct Carve {
  int16_t* cand;
  int32_t* vals;
  int32_t* temp;
  int32_t* recips;
};

// The order and sizes must stay in step with efnn_peak_work_bytes. Rounding each part up to 8
// bytes keeps the next one aligned.
Carve CarveWork(void* work, int32_t n) {
  const int32_t half = n >> 1;
  uint8_t* at = static_cast<uint8_t*>(work);
  Carve c;
  c.cand = reinterpret_cast<int16_t*>(at);
  at += efnn_size8(half * 2 > 0 ? half * 2 : 0);
  c.vals = reinterpret_cast<int32_t*>(at);
  at += efnn_size8(half * 4 > 0 ? half * 4 : 0);
  c.temp = reinterpret_cast<int32_t*>(at);
  at += efnn_size8(half * 4 > 0 ? half * 4 : 0);
  c.recips = reinterpret_cast<int32_t*>(at);
  return c;
}

}  // namespace

extern "C" {

const efnn_lobe_t efnn_main_lobe = {4, 29, kLobe, 94372, {-6392, 21840, 17284}, 14013};

int32_t efnn_peak_work_bytes(int32_t n) {
  const int32_t half = n > 0 ? n >> 1 : 0;
  return efnn_size8(half * 2) + 2 * efnn_size8(half * 4) + efnn_size8(EFNN_TONAL_MAX_PEAKS * 4);
}

int16_t efnn_local_max32(const int32_t* x, int32_t n, int16_t* out, int32_t max_count) {
  return LocalMax(x, n, out, max_count);
}

int16_t efnn_local_max16(const int16_t* x, int32_t n, int16_t* out, int32_t max_count) {
  return LocalMax(x, n, out, max_count);
}

void efnn_peak_find(const void* pcfg, const efnn_peak_target_t* target, const int32_t* mags,
                    const int16_t* phases, int32_t n, void* work) {
  const uint8_t* p = static_cast<const uint8_t*>(pcfg);
  uint8_t relative_off = p[0];
  int32_t abs_thr = 0;
  int16_t rel_thr = 0, max_peaks = 0;
  uint16_t spacing = 0, F = 0, c = 0;
  int32_t s = 0;
  memcpy(&abs_thr, p + 4, 4);
  memcpy(&rel_thr, p + 8, 2);
  memcpy(&spacing, p + 10, 2);
  memcpy(&max_peaks, p + 12, 2);
  memcpy(&F, p + 14, 2);
  memcpy(&s, p + 16, 4);
  memcpy(&c, p + 20, 2);

  efnn_peak_record_t* rec = target->record;
  memset(rec, 0, sizeof(*rec));
  if (n <= 0) return;
  // Clears just the candidate list, whose size is (n >> 1) * 2 bytes.
  memset(work, 0, (size_t)(n & ~1));
  const Carve w = CarveWork(work, n);

  int32_t count = efnn_local_max32(mags, n, w.cand, n >> 1);
  int32_t top = INT32_MIN;
  for (int32_t i = 0; i < n; ++i) top = mags[i] > top ? mags[i] : top;
  // The larger of the two thresholds applies: a top of 80000 with rel_thr 8192 gives 20000, unless
  // abs_thr is higher. A nonzero first byte turns the relative part off.
  int32_t thr = relative_off == 0 ? Mul(top, rel_thr) : 0;
  thr = thr > abs_thr ? thr : abs_thr;
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (mags[w.cand[i]] > thr) w.cand[kept++] = w.cand[i];
  }
  count = kept;

  if (spacing != 0 && count > 0) {
    const auto mag = [&](int32_t b) { return mags[Clamp(b, 0, n - 1)]; };
    // The previous bin is kept in variables because compaction may already have overwritten its
    // slot in the list.
    int32_t prev = -1;
    int32_t prev_mag = 0;
    kept = 0;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t b = w.cand[i];
      const int32_t mb = mag(b);
      bool keep;
      if (i + 1 < count) {
        const int32_t q = w.cand[i + 1];
        // A candidate must exceed each neighbour that lies within the spacing, even a neighbour
        // that was itself dropped. With spacing 3, bins 10, 12, 14 at magnitudes 5, 7, 9 leave
        // just bin 14.
        keep = (b - prev > spacing || mb > prev_mag) && (q - b > spacing || mb > mag(q));
      } else {
        keep = mb > prev_mag || b - prev > spacing;
      }
      prev = b;
      prev_mag = mb;
      if (keep) w.cand[kept++] = (int16_t)b;
    }
    count = kept;
  }

  const int32_t most = Clamp(max_peaks, 0, EFNN_TONAL_MAX_PEAKS);
  if (count > most) {
    for (int32_t i = 0; i < count; ++i) w.vals[i] = mags[w.cand[i]];
    count = efnn_topk32(rec->bin, nullptr, most, w.cand, w.vals, count, w.temp);
  } else {
    for (int32_t i = 0; i < count; ++i) rec->bin[i] = w.cand[i];
  }
  rec->n_peaks = (int16_t)count;
  for (int32_t i = 0; i < count; ++i) {
    rec->flag[i] = 1;
    const int32_t b = rec->bin[i];
    const int32_t lo = b - 4 > 0 ? b - 4 : 0;
    const int32_t hi = b + 4 < n - 1 ? b + 4 : n - 1;
    int32_t left = mags[lo];
    if (b - lo >= 2) {
      for (int32_t k = lo; k < b; ++k) left = mags[k] < left ? mags[k] : left;
    }
    int32_t right = mags[hi];
    for (int32_t k = b + 1; k <= hi; ++k) right = mags[k] < right ? mags[k] : right;
    // The floor is the mean of the lowest magnitude on each side within four bins: minima of 200
    // and 400 give 300.
    rec->floor[i] = Mul(Sat((int64_t)left + right), 16384);
  }
  // Has to come last, as it reads n_peaks and the bins stored above.
  efnn_peak_params(F, s, c, rec, target->lobe, mags, phases, n, work);
}

void efnn_peak_params(uint16_t F, int32_t s, uint16_t c, efnn_peak_record_t* record,
                      const efnn_lobe_t* lobe, const int32_t* mags, const int16_t* phases,
                      int32_t n, void* work) {
  if (n < 3) return;  // a peak needs a neighbour on each side
  const int32_t count = Clamp(record->n_peaks, 0, EFNN_TONAL_MAX_PEAKS);
  int32_t* r = CarveWork(work, n).recips;
  // A peak bin stays 1 .. n - 2: both of its neighbours are read.
  const auto bin_of = [&](int32_t i) { return Clamp(record->bin[i], 1, n - 2); };
  // The reciprocal of the peak magnitude is computed once and used for both neighbour ratios and
  // for the lobe comparison.
  for (int32_t i = 0; i < count; ++i) r[i] = efnn_recip_q(mags[bin_of(i)], 0);
  // Second-order polynomial that bends a neighbour's ratio before the parabola fit. With the
  // coefficients of efnn_main_lobe, a ratio of 16384 becomes 26606.
  const auto shape = [&](int32_t x) {
    return (int32_t)Sat16(Sat(
        (int64_t)Mul(Sat((int64_t)Mul(lobe->shape[0], x) + lobe->shape[1]), x) + lobe->shape[2]));
  };
  for (int32_t i = 0; i < count; ++i) {
    const int32_t b = bin_of(i);
    const int32_t L = Sat16(((int64_t)mags[b - 1] * r[i]) >> 15);
    const int32_t R = Sat16(((int64_t)mags[b + 1] * r[i]) >> 15);
    int16_t d = 0;
    efnn_parabola_q15(shape(L > lobe->min_ratio ? L : lobe->min_ratio), 32768,
                      shape(R > lobe->min_ratio ? R : lobe->min_ratio), &d);
    // d is the offset from the bin centre, with 32768 for one bin. Bin 10 with d = 8192 and F =
    // 128 gives 1312, or 10.25 * 128, the scale efnn_notch_apply uses.
    record->freq[i] = Sat16(MulU16(Sat(((int64_t)b << 15) + d), F));
    const int32_t X = Mul(Sat((int64_t)mags[b - 1] - mags[b + 1]), d);
    // Height of a parabola at offset d, with the quarter rounded: magnitudes 800, 1000, 900 and d
    // = 8192 give X = -25 and an amplitude of 1006.
    record->amp[i] = Sat((int64_t)mags[b] - ((X >> 2) + ((X >> 1) & 1)));

    const int32_t o = (int32_t)(((int64_t)c * d * 2 + 32768) >> 16);
    const int32_t pm = phases[b - 1] - o, p0 = phases[b] - o, pp = phases[b + 1] - o;
    const int32_t D = 2 * (int32_t)c - pm + pp;
    // A full turn is 65536. D = 70000 holds one turn, so h, the phase step per bin, is 35000 -
    // 32768 = 2232.
    const int32_t turns = Sat((int64_t)D + 32768) >> 16;
    const int32_t h = ((D >> 1) + (D & 1)) - 32768 * turns;
    const int32_t Q = pp + pm - 2 * (p0 - 32768 * turns);
    const int32_t Qw = Q - 131072 * ((Q >> 17) + ((Q >> 16) & 1));
    const int64_t hd = ((int64_t)h * d * 2 + 32768) >> 16;
    // 10923 is one third in Q15, so p0 plus a third of the second difference is the mean of the
    // three unwrapped phases; hd moves it to the offset d.
    record->phase[i] = Sat16((int64_t)p0 + Mul(Qw, 10923) + hd);
    record->slope[i] = Sat16(Mul(s, -(int32_t)Sat16(h)));

    const int32_t pos = (b << 15) + d;
    // With the half-width 94372 and d = 0, a peak at bin 10 is compared over bins 7 to 13.
    const int32_t lo = Clamp((pos - lobe->half_width + 16384) >> 15, 0, n - 1);
    const int32_t hi = Clamp((pos + lobe->half_width + 16384) >> 15, 0, n - 1);
    uint32_t sum = 0;
    if (lo <= hi) {
      // Four table steps make one bin and entry 14 is the centre, so d = 8192 moves the start to
      // entry 13.
      const int32_t c0 = 14 - (int32_t)((4 * (int64_t)d * 2 + 32768) >> 16);
      // Scales the spectrum so that the peak bin lands on its own table entry. The sum then
      // measures differences in shape and not in level.
      const int32_t gain = Mul(r[i], lobe->table[c0]);
      for (int32_t k = lo; k <= hi; ++k) {
        const int32_t j = c0 + 4 * (k - b);
        if (j < 0 || j > 28) continue;  // outside the lobe table
        sum +=
            (uint32_t)AbsSat(Sat(Sat(((int64_t)mags[k] * gain) >> 15) - (int64_t)lobe->table[j]));
      }
    }
    record->match[i] = Sat16(Sat((int64_t)32768 - (int32_t)sum));
  }
}

}  // extern "C"
