// Little-endian words and halves in the byte records the voice libraries'
// tests send and read back.
#ifndef VOICE_VX_RECORD_BYTES_H
#define VOICE_VX_RECORD_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vx::rec {

using Bytes = std::vector<uint8_t>;

inline uint32_t WordAt(const Bytes& b, size_t at) {
  uint32_t w;
  std::memcpy(&w, b.data() + at, 4);
  return w;
}
inline int16_t HalfAt(const Bytes& b, size_t at) {
  int16_t h;
  std::memcpy(&h, b.data() + at, 2);
  return h;
}
// Stores the low 16 bits of `v`.
inline void PutHalf(Bytes& b, size_t at, int32_t v) {
  const int16_t h = static_cast<int16_t>(v);
  std::memcpy(b.data() + at, &h, 2);
}
inline void PutWord(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

}  // namespace vx::rec

#endif  // VOICE_VX_RECORD_BYTES_H
