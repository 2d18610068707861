#pragma once

#include <cstdint>

namespace vek::mf_services {

// One-byte identifier of a firmware service; 0 to 37 are valid.
using ServiceId = uint8_t;
// Message type: the high byte is the owning service's id.
using MessageType = uint16_t;

inline constexpr ServiceId kMaxServiceId = 37;
// Number of route slots, and the end marker of set iteration.
inline constexpr ServiceId kServiceIdCount = 38;

}  // namespace vek::mf_services
