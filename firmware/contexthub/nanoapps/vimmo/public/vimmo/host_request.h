#pragma once

// Requests from outside to the loss-of-pulse nanoapp, decoded: the health
// service's (host endpoint 0x9026) and the command-line utility's (0x9027).
// The host client's requests carry no payload (the message type alone).

#include <cstddef>
#include <cstdint>

namespace chre::vimmo {

inline constexpr uint16_t kHalEndpoint = 0x9026;
inline constexpr uint16_t kUtilityEndpoint = 0x9027;

struct HalRequest {
  enum class Kind { kRequestData, kPushConfiguration, kOther };
  Kind kind = Kind::kOther;
  uint32_t which = 0;  // the oneof's field number (0 = none)
  bool has_request_id = false;
  uint64_t request_id = 0;
  bool has_delivery_type = false;
  uint32_t delivery_type = 0;
  bool has_wall_clock_offset = false;
  uint64_t wall_clock_offset_ns = 0;
};
// False (logged) when the bytes are not a request.
bool DecodeHalRequest(const void* data, size_t size, HalRequest* out);

struct UtilityRequest {
  enum class Kind { kNotVimmo, kGenerateEvent, kSwitchMode, kOther };
  Kind kind = Kind::kNotVimmo;
  uint32_t which = 0;  // the sub-request's oneof field number
  uint32_t value = 0;
};
// False (logged) when the bytes are not a utility request.
bool DecodeUtilityRequest(const void* data, size_t size, UtilityRequest* out);

}  // namespace chre::vimmo
