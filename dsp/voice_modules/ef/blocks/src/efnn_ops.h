// Saturating helpers shared by the EF/NN transform blocks.
#ifndef VOICE_EFNN_OPS_H_
#define VOICE_EFNN_OPS_H_

#include <stdint.h>

namespace efnn {

constexpr int32_t kMax32 = 0x7FFFFFFF;
constexpr int32_t kMin32 = -0x7FFFFFFF - 1;

inline int32_t Sat32(int64_t v) {
  return v > kMax32 ? kMax32 : (v < kMin32 ? kMin32 : static_cast<int32_t>(v));
}

// (a + b) / 2 formed in 33 bits, rounded half to even and saturated
// (full-scale differences round up to 2^31).
inline int32_t Half(int64_t s) {
  int64_t r = s >> 1;
  if ((s & 1) != 0 && (r & 1) != 0) ++r;
  return Sat32(r);
}

// Rounded Q31 product of y and w, the real and imaginary parts of y times w.
inline int32_t RotRe(int32_t yre, int32_t yim, const int32_t* w) {
  return Sat32(
      (static_cast<int64_t>(yre) * w[0] - static_cast<int64_t>(yim) * w[1] + (int64_t{1} << 30)) >>
      31);
}
inline int32_t RotIm(int32_t yre, int32_t yim, const int32_t* w) {
  return Sat32(
      (static_cast<int64_t>(yre) * w[1] + static_cast<int64_t>(yim) * w[0] + (int64_t{1} << 30)) >>
      31);
}

}  // namespace efnn

#endif  // VOICE_EFNN_OPS_H_
