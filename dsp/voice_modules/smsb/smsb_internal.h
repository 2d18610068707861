// Helpers shared by the SM SB library's sources.
#ifndef VOICE_SMSB_INTERNAL_H_
#define VOICE_SMSB_INTERNAL_H_

#include <cstdint>
#include <cstring>

#include "voice/smsb.h"

namespace smsb {

inline int16_t Get16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
inline int32_t Sat32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}
inline int16_t Sat16(int32_t v) {
  return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}
// Signed shift of a 64-bit value: positive left (saturated to 32 bits by the
// caller), negative an arithmetic right shift.
inline int64_t Shift64(int64_t v, int32_t s) {
  if (s >= 0) {
    if (s > 62) s = 62;
    const int64_t lim = INT64_MAX >> s;
    if (v > lim) return INT64_MAX;
    if (v < -lim) return INT64_MIN;
    return v * (static_cast<int64_t>(1) << s);
  }
  return s <= -63 ? (v < 0 ? -1 : 0) : (v >> -s);
}

// Band-record defaults into the configuration (0x1097A reloads them first).
void LoadBandDefaults(SmsbConfig* c);
// The suppressor's settings of the built-in image.
void LoadSuppressorDefaults(vpb_ns_cfg_t* ns);
// Copies the stored 0x10986 payload into the noise-suppression record.
void ApplyNsPayload(SmsbConfig* c);
// Copies the 0x100B record into the mute-detection settings.
void ApplyMute(SmsbConfig* c);

// The live stages, or null before the data memory is built.
const SmsbProcState* Proc(const SmsbInstance* in);
const SmsbAdaptiveStage* Stage(const SmsbInstance* in);
const SmsbNsStage* Ns(const SmsbInstance* in);
// Parameter 0x0002: re-initialises the adaptive-filter stage in place.
int32_t ResetAdaptive(SmsbInstance* in);
// Parameter 0xEEED.
void SetDiagnostic(SmsbInstance* in, uint32_t word);

}  // namespace smsb

#endif  // VOICE_SMSB_INTERNAL_H_
