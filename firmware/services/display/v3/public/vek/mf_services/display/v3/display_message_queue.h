#pragma once

// The display-control link's message handler and the display service's
// answers on that link. The handler turns each datagram from the AP into a
// framework message for the display service (ServiceId 9) or the brightness
// service (ServiceId 4); the Send* functions encode one answer each and
// write it to the link. Everything but OnMessageReceived runs on the display
// service's thread.

#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "vek/hardware/display/dsi_display.h"
#include "vek/mf_services/render/v3/display_offload_over_data_link.h"
#include "vek/mf_services/render/v3/halv3_mcu_message_codec.h"
#include "vek/msgframework/message_types.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::brightness {

// Ramp durations (ms) and values of the brightness service.
struct BrightnessRampConfiguration {
  struct RampSet {
    uint32_t durations_ms[4] = {300, 300, 300, 300};
    uint16_t value = 100;
  };
  RampSet aod;
  RampSet nbm;
  uint32_t fade_in_ms = 300;
  uint32_t fade_out_ms = 300;
  uint16_t final_value = 4000;
};

}  // namespace vek::mf_services::brightness

namespace vek::mf_services::display::v3 {

inline constexpr ServiceId kDisplayServiceId = kDisplayService;
inline constexpr ServiceId kBrightnessServiceId = kBrightnessService;

// Bits 0-15 the AP's display brightness value, 16-23 the refresh rate in Hz,
// 24-31 the power mode (0 on, 1 always-on, 2 high brightness, 3 off,
// 4 unknown). Posted as the value of the display's kTakeControl.
using DisplaySyncData = uint32_t;

enum class SyncPowerMode : uint8_t { kOn = 0, kAod = 1, kHbm = 2, kOff = 3, kUnknown = 4 };
inline constexpr uint8_t kSyncRefreshRateHz = 60;

// The AP's brightness (truncated, held to 0-65535) and power mode (OFF,
// DOZE, ON; any other value is "unknown").
DisplaySyncData MakeDisplaySyncData(float brightness, int32_t ap_power_mode);
inline uint16_t SyncBrightness(DisplaySyncData data) { return static_cast<uint16_t>(data); }
inline uint8_t SyncRefreshRate(DisplaySyncData data) { return static_cast<uint8_t>(data >> 16); }
inline SyncPowerMode SyncMode(DisplaySyncData data) {
  return static_cast<SyncPowerMode>(data >> 24);
}
const char* SyncPowerModeToString(uint8_t mode);

inline constexpr size_t kMaxBrightnessPoints = 20;

struct BrightnessConfig {
  float aod_lux[kMaxBrightnessPoints] = {};
  float interactive_lux[kMaxBrightnessPoints] = {};
  float aod_brightness[kMaxBrightnessPoints] = {};
  float interactive_brightness[kMaxBrightnessPoints] = {};
  uint32_t display_timeout_ms = 0;
  uint8_t aod_lux_count = 0;
};

struct GestureConfig {
  bool wake_on_tilt = false;
  bool interactive_on_tilt = false;
};

// The parameter readers of the datagrams that carry parameters; an absent
// parameter field is NOT_FOUND.
pw::Result<DisplaySyncData> ParseBeginDisplayControlParams(pw::ConstByteSpan datagram);
// More than 20 values in one list fail with RESOURCE_EXHAUSTED.
pw::Result<BrightnessConfig> ParseSetBrightnessConfigParams(pw::ConstByteSpan datagram);
pw::Result<GestureConfig> ParseSetGestureConfigParams(pw::ConstByteSpan datagram);
pw::Result<brightness::BrightnessRampConfiguration> ParseSetBrightnessRampConfigParams(
    pw::ConstByteSpan datagram);

class DisplayMessageQueue : public render::v3::MessageHandler {
 public:
  // The display service hands its sender over before it opens the link and
  // takes it back (null) after it closed it; without one nothing is posted.
  void SetSender(msgframework::Sender* sender) { sender_ = sender; }

  // On the link's thread: tells the display service a datagram waits.
  void OnMessageReceived(pw::ConstByteSpan message) override;
  // Decodes one datagram and posts what it asks; a datagram that does not
  // decode is logged and dropped (the AP gets no answer). Returns OK.
  pw::Status ProcessReceivedMessage(pw::ByteSpan message) override;

 private:
  void Post(ServiceId destination, msgframework::Message&& message);

  msgframework::Sender* sender_ = nullptr;
};

// The display service's answers (none carries a session id). A failure to
// encode is logged with the message's name; the link's write status is
// returned as it is.
pw::Status SendBeginDisplayControlResponse(pw::Status status,
                                           render::v3::DisplayOffloadOverDataLink& link);
// The mode as the AP's power mode: idle is DOZE, on is ON, every other OFF.
pw::Status SendEndDisplayControlResponse(float brightness, hardware::display::DisplayMode mode,
                                         render::v3::DisplayOffloadOverDataLink& link);
pw::Status SendBeginDisplayUpdatesResponse(pw::Status status,
                                           render::v3::DisplayOffloadOverDataLink& link);
pw::Status SendEndDisplayUpdatesResponse(pw::Status status,
                                         render::v3::DisplayOffloadOverDataLink& link);
pw::Status SendIsSurfaceShownResponse(bool shown, render::v3::DisplayOffloadOverDataLink& link);
pw::Status SendFramebufferInfo(int32_t width, int32_t stride_pixels, int32_t height, bool rle,
                               render::v3::DisplayOffloadOverDataLink& link);
// The largest run-length chunk one FRAMEBUFFER_PAYLOAD carries.
inline constexpr size_t kFramebufferChunkBytes = 475;
pw::Status SendFramebufferChunk(pw::ConstByteSpan pixels, bool last,
                                render::v3::DisplayOffloadOverDataLink& link);

}  // namespace vek::mf_services::display::v3
