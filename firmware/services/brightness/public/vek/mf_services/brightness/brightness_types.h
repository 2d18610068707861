#pragma once

// The brightness service's records and message types, shared by its
// components and by whoever posts to it. Every record is little-endian and
// packed as the application processor lays it out on the "brightness"
// channel.

#include <cstddef>
#include <cstdint>

#include "vek/msgframework/ids.h"
#include "vek/msgframework/message_types.h"

namespace vek::mf_services::brightness {

inline constexpr size_t kMaxCurvePoints = 20;
// What the service asks for when a curve or a manual value cannot be used.
inline constexpr uint16_t kFallbackBrightness = 110;

#pragma pack(push, 1)
// The application processor's brightness settings (247 bytes).
struct BrightnessConfiguration {
  float lux[kMaxCurvePoints];
  float aod_brightness[kMaxCurvePoints];
  float nbm_brightness[kMaxCurvePoints];
  uint32_t screen_timeout_ms;  // 0 keeps the current tilt-to-bright timeout
  uint8_t curve_len;           // 0 or 1: manual brightness
  uint8_t ttw_enabled;
  uint8_t ttb_enabled;
};
#pragma pack(pop)
static_assert(sizeof(BrightnessConfiguration) == 247);

struct BrightnessCurveControlPoint {
  float lux;
  float brightness;
};

// The maxima of the display brightness value, from the board's display.
struct DsiBrightnessConfig {
  uint16_t max_nbm_dbv;
  uint16_t max_aod_dbv;
};

enum class HighBrightnessMonitorEvents : uint8_t { kBelow = 0, kAtOrAbove = 1 };

// The channel protocol ("brightness", message service 10): u8 version, u8
// command, then the command's body.
namespace channel {
inline constexpr uint8_t kVersion = 2;
inline constexpr uint8_t kConfig = 1;       // 252 bytes
inline constexpr uint8_t kSyncRequest = 2;  // any size
inline constexpr uint8_t kSyncReply = 3;    // 6 bytes, MCU to AP
inline constexpr uint8_t kHbmConfig = 4;    // 24 bytes
inline constexpr uint8_t kRampConfig = 5;   // 56 bytes
inline constexpr size_t kConfigBytes = 252;
inline constexpr size_t kConfigOffset = 4;  // header and two padding bytes
inline constexpr size_t kSyncReplyBytes = 6;
inline constexpr size_t kHbmConfigBytes = 24;
inline constexpr size_t kHbmThresholdOffset = 4;
inline constexpr size_t kHbmEnabledOffset = 20;
inline constexpr size_t kRampConfigBytes = 56;
inline constexpr size_t kRampConfigOffset = 4;
}  // namespace channel

// The service's message types (ServiceId 4's block).
namespace msg = msgframework::messages::brightness;

}  // namespace vek::mf_services::brightness
