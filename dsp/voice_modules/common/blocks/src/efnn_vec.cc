// Vector, search and selection operations of the tonal stage.
#include <stdint.h>

#include "efnn_kit_ops.h"
#include "efnn_tonal.h"

using namespace efnn_ops;

namespace {

// Moves the k-th largest (k counted from 0) of v[0 .. n - 1] into v[k] by
// repeated partitioning around the median of the range's first, middle and
// last values; returns it.
template <typename T>
T SelectKthLargest(T* v, int32_t n, int32_t k) {
  // The wanted position k stays within lo..hi throughout, which requires 0 <= k < n on entry.
  int32_t lo = 0, hi = n - 1;
  while (lo < hi) {
    const T a = v[lo], b = v[lo + (hi - lo) / 2], c = v[hi];
    // The pivot is one of the values in the range, so both scans below stop at it at the latest on
    // the first pass. For 5, 9, 7 it is 7.
    const T pivot = (a > b) == (a < c) ? a : ((b > a) == (b < c) ? b : c);
    int32_t i = lo, j = hi;
    while (i <= j) {  // descending: larger values to the left
      while (v[i] > pivot) ++i;
      while (v[j] < pivot) --j;
      // Equal values are swapped as well, so that both indices move on and the loop ends even when
      // all values are the same.
      if (i <= j) {
        const T t = v[i];
        v[i] = v[j];
        v[j] = t;
        ++i;
        --j;
      }
    }
    // Now lo..j holds values not below the pivot and i..hi values not above it. Only the side
    // containing k is searched further; a k between j and i already sits on the pivot value.
    if (k <= j) {
      hi = j;
    } else if (k >= i) {
      lo = i;
    } else {
      break;
    }
  }
  return v[k];
}

template <typename T>
int32_t TopK(int16_t* idx_out, T* val_out, int32_t k, const int16_t* idx_in, const T* vals,
             int32_t n, T* temp) {
  // Either output may be null, but not both.
  if ((idx_out == nullptr && val_out == nullptr) || vals == nullptr || k <= 0 || n <= 0) return 0;
  // Everything is selected, so temp is not needed here and may be null.
  if (k >= n) {
    for (int32_t i = 0; i < n; ++i) {
      if (idx_out != nullptr) idx_out[i] = idx_in != nullptr ? idx_in[i] : (int16_t)i;
      if (val_out != nullptr) val_out[i] = vals[i];
    }
    return n;
  }
  if (temp == nullptr) return 0;
  // The selection reorders its input, so it works on a copy; temp needs room for n values.
  for (int32_t i = 0; i < n; ++i) temp[i] = vals[i];
  const T cut = SelectKthLargest(temp, n, k - 1);
  // Several values may equal the cut. Those above it are all taken, and equal_left is the number
  // of places left for equal ones, filled from the front. With {5, 9, 5, 7} and k = 3 the cut is
  // 5, two values lie above it, and one 5 is taken.
  int32_t above = 0;
  for (int32_t i = 0; i < n; ++i) above += vals[i] > cut;
  int32_t equal_left = k - above;
  int32_t taken = 0;
  // The results keep the input order and are not ranked: the example gives indices 0, 1, 3. taken
  // never passes i, so an output may share the array it is selected from.
  for (int32_t i = 0; i < n && taken < k; ++i) {
    const bool take = vals[i] > cut || (vals[i] == cut && equal_left > 0);
    if (!take) continue;
    if (vals[i] == cut) --equal_left;
    if (idx_out != nullptr) idx_out[taken] = idx_in != nullptr ? idx_in[i] : (int16_t)i;
    if (val_out != nullptr) val_out[taken] = vals[i];
    ++taken;
  }
  return taken;
}

}  // namespace

extern "C" {

int32_t efnn_sum32(const int32_t* x, int32_t n) {
  int32_t s = 0;
  // Saturates at each step, so the order of the values can matter: INT32_MAX, 1, -1 ends at
  // INT32_MAX - 1.
  for (int32_t i = 0; i < n; ++i) s = Sat((int64_t)s + x[i]);
  return s;
}

int32_t efnn_sum16(const int16_t* x, int32_t n) {
  int32_t s = 0;
  for (int32_t i = 0; i < n; ++i) s = Sat((int64_t)s + x[i]);
  return s;
}

int32_t efnn_dot32x16(const int32_t* a, const int16_t* b, int32_t n) {
  int32_t s = 0;
  for (int32_t i = 0; i < n; ++i) s = Sat((int64_t)s + Mul(a[i], b[i]));
  return s;
}

void efnn_add32(int32_t* out, const int32_t* a, const int32_t* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = Sat((int64_t)a[i] + b[i]);
}

void efnn_mul32x16(int32_t* out, const int32_t* a, const int16_t* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = Mul(a[i], b[i]);
}

void efnn_scale32(int32_t* out, const int32_t* in, int16_t g, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = Mul(in[i], g);
}

void efnn_shift_scale32(int32_t* out, const int32_t* in, int16_t g, int32_t s, int32_t n) {
  // The shift comes first, so whatever it clips or drops is not brought back by a small g.
  for (int32_t i = 0; i < n; ++i) out[i] = Mul(SatShift(in[i], s), g);
}

void efnn_shift32(int32_t* out, const int32_t* in, int32_t s, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = SatShift(in[i], s);
}

void efnn_shift16(int16_t* out, const int16_t* in, int32_t s, int32_t n) {
  // The shift is done in 32 bits and only the result is limited to 16.
  for (int32_t i = 0; i < n; ++i) out[i] = Sat16(SatShift(in[i], s));
}

void efnn_acc_scaled16(int16_t* acc, const int16_t* v, int16_t g, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    // Rounded product of two Q15 values: 16384 * 16384 gives 8192, or 0.5 * 0.5 = 0.25. The 64-bit
    // product and Sat cover -32768 * -32768, which doubled would not fit in 32 bits.
    acc[i] = Sat16((int32_t)acc[i] + (Sat((int64_t)v[i] * g * 2 + 32768) >> 16));
  }
}

// Scales the values by the reciprocal of their sum, held as a mantissa and an exponent, so only
// one reciprocal is needed for the whole array. Returns the sum.
int32_t efnn_norm_weights(int16_t* out, const int32_t* in, int32_t n) {
  const int32_t s = efnn_sum32(in, n);
  int16_t e = 0;
  const int32_t m = efnn_recip_norm(s, &e);
  const int32_t r = Sat((int64_t)m + 32768) >> 16;
  const int32_t h = e - 16;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t p = Mul(in[i], r);
    // A negative h shifts right and adds the last bit dropped, which rounds to nearest: p = 7 with
    // h = -2 gives 1 + 1 = 2.
    out[i] = h >= 0 ? Sat16(SatShift(p, h)) : Sat16((int64_t)(p >> -h) + ((p >> (-h - 1)) & 1));
  }
  return s;
}

// Finds the first entry not below key in an ascending table: 20 in {10, 20, 20, 30} gives index 1.
// The return value only says whether there is one; if all entries are below key it is 0 and index
// is left unwritten.
int32_t efnn_lower_bound16(const int16_t* t, int32_t n, int16_t key, int16_t* index) {
  if (n <= 0) return 0;
  int32_t lo = 0, hi = n - 1;
  while (lo <= hi) {
    const int32_t mid = Sat16((lo + hi) >> 1);
    if (key > t[mid]) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (lo >= n) return 0;
  *index = (int16_t)lo;
  return 1;
}

// Finds the last entry not above key in an ascending table: 20 in {10, 20, 20, 30} gives index 2.
// With key 9 it returns 0 and leaves index unwritten.
int32_t efnn_upper_index16(const int16_t* t, int32_t n, int16_t key, int16_t* index) {
  if (n <= 0) return 0;
  int32_t lo = 0, hi = n - 1;
  while (lo <= hi) {
    const int32_t mid = Sat16((lo + hi) >> 1);
    if (t[mid] > key) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  if (hi < 0) return 0;
  *index = (int16_t)hi;
  return 1;
}

// The first of several equal maxima wins. With n <= 0 the result is INT32_MIN and the index 0.
int32_t efnn_max32_idx(const int32_t* x, int32_t n, int16_t* index) {
  int32_t best = INT32_MIN;
  int32_t at = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (i == 0 || x[i] > best) {
      best = x[i];
      at = i;
    }
  }
  if (index != nullptr) *index = (int16_t)at;
  return best;
}

int32_t efnn_topk32(int16_t* idx_out, int32_t* val_out, int32_t k, const int16_t* idx_in,
                    const int32_t* vals, int32_t n, int32_t* temp) {
  return TopK(idx_out, val_out, k, idx_in, vals, n, temp);
}

int32_t efnn_topk16(int16_t* idx_out, int16_t* val_out, int32_t k, const int16_t* idx_in,
                    const int16_t* vals, int32_t n, int16_t* temp) {
  return TopK(idx_out, val_out, k, idx_in, vals, n, temp);
}

// Selection sort of the index list by the values it points to, stopped after the first m places;
// the rest is left in no particular order. With idx {2, 0, 1}, vals {5, 1, 9} and m = 1 the list
// becomes {1, 0, 2}.
void efnn_sort_asc_partial(int16_t* idx, int32_t n, int32_t m, const int32_t* vals, int32_t lim) {
  if (lim <= 0) return;
  const auto value = [&](int32_t j) {
    // Limits only the position that is read; the entry in idx keeps its value.
    int32_t at = idx[j] < lim - 1 ? idx[j] : lim - 1;
    return vals[at < 0 ? 0 : at];  // a negative index reads the first value
  };
  const int32_t count = n < m ? n : m;
  for (int32_t i = 0; i < count; ++i) {
    int32_t best = i;
    for (int32_t j = i + 1; j < n; ++j) {
      if (value(j) < value(best)) best = j;
    }
    const int16_t t = idx[i];
    idx[i] = idx[best];
    idx[best] = t;
  }
}

int16_t efnn_ring_add(int16_t i, int16_t step, int16_t len) {
  // Taken in 32 bits because the negative of -32768 does not fit in 16.
  const int32_t mag = step < 0 ? -(int32_t)step : step;
  // A step of a full ring or more gives slot 0, not the remainder. Below that, one correction is
  // enough if i is within 0..len - 1: with len 5, 3 + 4 gives 2 and 1 - 3 gives 3.
  if (mag >= len) return 0;
  int16_t s = (int16_t)(i + step);
  if (s >= len) s = (int16_t)(s - len);
  if (s < 0) s = (int16_t)(s + len);
  return s;
}

}  // extern "C"
