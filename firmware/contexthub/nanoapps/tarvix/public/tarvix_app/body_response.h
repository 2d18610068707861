#pragma once

// Body response and heart-rate alerts of the wellness nanoapp: the
// once-a-minute skin-temperature filter that holds the stress module's
// temperature filter on while the wearer warms up, and the heart-rate alert
// thresholds and notifications. Event thread only.

#include <cstdint>
#include <optional>

#include "hsvq_hal_tarvix.pb.h"
#include "tarvix_app/algolib.h"

namespace chre::tarvix {

class SkinTemperatureFilter {
 public:
  static constexpr uint32_t kInitialAwakeSeconds = 40;
  static constexpr uint32_t kStreakAwakeSeconds = 10;
  static constexpr uint32_t kHoldOffMinutes = 15;

  // One minute: seconds the host was awake and the last skin temperature
  // (°C, 0 for none). Switches the library's filter on or off on a change.
  void ProcessApAwakeFilterPerMinute(Algolib& library, uint32_t awake_seconds, float temperature);

  bool active() const { return hold_off_minutes_ != 0; }
  uint32_t hold_off_minutes() const { return hold_off_minutes_; }
  uint32_t required_seconds() const { return awake_seconds_required_; }

 private:
  float reference_ = 0.0f;
  uint32_t qualifying_minutes_ = 0;
  uint32_t awake_seconds_required_ = kInitialAwakeSeconds;
  float last_temperature_ = 0.0f;
  uint32_t hold_off_minutes_ = 0;
};

// The heart-rate alert thresholds a pushed configuration carries (low in
// field 3, high in field 4, each its field 2); none when it carries neither.
std::optional<algo_skellin_thresholds_t> ThresholdsFromConfig(
    const hsvq_hal_tarvix_Request_PushConfiguration& push, algo_skellin_thresholds_t current);

// The window record of a stress window site record (11 bytes: u32 start,
// u32 end, u8 threshold, u8 window ended, u8).
hsvq_hal_oem_msa_MsaWindowRecord MsaWindowRecord(const uint8_t (&record)[11]);

// The notification reporting one alert (kind 1 high, 2 low).
hsvq_hal_tarvix_Response_HeartRateNotificationData AlertNotification(
    const algo_hr_alert_info_t& info);

}  // namespace chre::tarvix
