// Reads of the little-endian record words, and the integer square root, the
// NN library's parts share.
#ifndef VOICE_NN_BYTES_H_
#define VOICE_NN_BYTES_H_

#include <cstdint>
#include <cstring>

namespace nn_internal {

inline int16_t Get16(const uint8_t* p, uint32_t off) {
  int16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}
inline uint32_t Get32(const uint8_t* p, uint32_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}
inline uint32_t Round8(uint32_t n) { return (n + 7u) & ~7u; }

// floor(sqrt(v)), which always fits 32 bits.
inline uint32_t Isqrt64(uint64_t v) {
  uint64_t r = 0;
  for (uint64_t bit = uint64_t{1} << 62; bit != 0; bit >>= 2) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
  }
  return static_cast<uint32_t>(r);
}

}  // namespace nn_internal

#endif  // VOICE_NN_BYTES_H_
