#pragma once

// Record fields of animation elements shared by the animation sources.

#include <stdint.h>

#include "svgml/svgml_events.h"
#include "svgml/svgml_internal.h"

namespace svgml_anim_detail {

// Element types the animation sources treat apart.
constexpr uint32_t kTypeManifest = 0x81414;
constexpr uint32_t kTypeAudio = 0xA0506;
constexpr uint32_t kTypeTransform = 0x80521;

inline int64_t Read64(const void* base, uint32_t offset) {
  return static_cast<int64_t>(static_cast<uint64_t>(svgml_detail::Read32(base, offset)) |
                              static_cast<uint64_t>(svgml_detail::Read32(base, offset + 4)) << 32);
}
inline void Write64(void* base, uint32_t offset, int64_t value) {
  svgml_detail::Write32(base, offset, static_cast<uint32_t>(value));
  svgml_detail::Write32(base, offset + 4, static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
}
inline float ReadFloat(const void* base, uint32_t offset) {
  uint32_t bits = svgml_detail::Read32(base, offset);
  float value;
  __builtin_memcpy(&value, &bits, 4);
  return value;
}
inline void WriteFloat(void* base, uint32_t offset, float value) {
  uint32_t bits;
  __builtin_memcpy(&bits, &value, 4);
  svgml_detail::Write32(base, offset, bits);
}
inline bool IsNaN(float value) { return value != value; }
// The event set of a `begin` or `end` trigger.
inline eventset ReadSet(const void* base, uint32_t offset) { return static_cast<uint64_t>(Read64(base, offset)); }

}  // namespace svgml_anim_detail
