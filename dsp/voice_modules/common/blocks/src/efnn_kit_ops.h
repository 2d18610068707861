// Fixed-point primitives shared by the tonal stage's sources.
#ifndef EFNN_KIT_OPS_H
#define EFNN_KIT_OPS_H

#include <stdint.h>

#include "efnn_tonal.h"

namespace efnn_ops {

inline int32_t Sat(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : (int32_t)v);
}
inline int16_t Sat16(int64_t v) {
  return v > INT16_MAX ? INT16_MAX : (v < INT16_MIN ? INT16_MIN : (int16_t)v);
}
// sat((a * b * 2 + 32768) >> 16).
inline int32_t Mul(int32_t a, int32_t b16) {
  return Sat(((int64_t)a * (int16_t)b16 * 2 + 32768) >> 16);
}
inline int32_t AbsSat(int32_t x) { return x == INT32_MIN ? INT32_MAX : (x < 0 ? -x : x); }
inline int16_t AbsSat16(int16_t x) {
  return x == INT16_MIN ? INT16_MAX : (int16_t)(x < 0 ? -x : x);
}
// Leading bits equal to the sign bit, the sign bit included (32 for 0, -1).
inline int32_t Lead(int32_t x) {
  const uint32_t u = x < 0 ? ~(uint32_t)x : (uint32_t)x;
  return u == 0 ? 32 : __builtin_clz(u);
}
// v << s, right (arithmetic) when s is negative; no overflow for |v| < 2^62
// and s <= 0, results past 62 bits keep only the sign.
inline int64_t ShiftLeft64(int64_t v, int32_t s) {
  if (s >= 0) {
    if (s > 62) s = 62;
    if (v > (INT64_MAX >> s)) return INT64_MAX;
    if (v < (INT64_MIN >> s)) return INT64_MIN;
    return (int64_t)((uint64_t)v << s);
  }
  return -s > 63 ? (v < 0 ? -1 : 0) : v >> -s;
}
inline int32_t SatShift(int32_t x, int32_t s) { return Sat(ShiftLeft64(x, s)); }

inline int16_t LookupNoKind(int16_t x, const efnn_lut_t* d) {
  int32_t u = Mul(Sat((int64_t)d->scale << 1), x);
  const int32_t top = (int32_t)d->size * 65536;
  u = u < 0 ? 0 : (u > top ? top : u);
  const int32_t k = (Sat((int64_t)u + 32768) >> 16) + 1;
  const int32_t delta = (int16_t)(uint16_t)(u & 0xFFFF);
  const int16_t* t = d->table;
  const int32_t h = Sat16(Sat16((int32_t)t[k + 1] - t[k - 1]) >> 1);
  return (int16_t)(Sat(((int64_t)t[k] << 16) + (int64_t)delta * h + 32768) >> 16);
}

}  // namespace efnn_ops

#endif  // EFNN_KIT_OPS_H
