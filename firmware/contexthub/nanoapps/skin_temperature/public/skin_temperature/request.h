#pragma once

// The skin-temperature nanoapp's requests from outside: the health
// service's `hsvq_hal.oem.skin_temp.Request` (message type 1) and the
// command-line utility's message types.

#include <cstdint>
#include <optional>
#include <span>

namespace chre::skin_temperature {

inline constexpr uint16_t kHealthServiceEndpoint = 0x9026;
inline constexpr uint16_t kCliUtilityEndpoint = 0x9027;
inline constexpr uint32_t kHealthServiceRequestType = 1;

// What a host message asks of the manager.
struct SkinTemperatureRequest {
  enum class Kind : uint8_t { kNone, kEnable, kDisable, kWallClockOffset } kind = Kind::kNone;
  uint64_t wall_clock_offset_ns = 0;
};

// A message from the health service (message type 1), decoded; nullopt
// when it is no request or asks for nothing.
std::optional<SkinTemperatureRequest> DecodeHealthServiceRequest(std::span<const uint8_t> bytes);
// A command-line utility message type: 1 disables, 2 enables.
std::optional<SkinTemperatureRequest> DecodeCliUtilityRequest(uint32_t message_type);

}  // namespace chre::skin_temperature
