// Adapts body signals between the library and the messages around it. The filter class keeps state
// from minute to minute and switches the library's skin temperature filter on and off. The other
// functions are stateless conversions: pushed alert settings into thresholds, a raw window record
// into a message, and a heart rate alert into a notification.
#define PW_LOG_MODULE_NAME "Tarvix"

#include "tarvix_app/body_response.h"

#include <cstring>

#include "pw_log/log.h"

namespace chre::tarvix {

// Expects one call per minute. The filter turns on after three qualifying minutes in a row with a
// rise of at least 0.5 over the reference. With 33.0 before the streak, then 33.2, 33.4 and 33.5,
// the third minute gives 0.5 and starts the hold-off.
void SkinTemperatureFilter::ProcessApAwakeFilterPerMinute(Algolib& library, uint32_t awake_seconds,
                                                          float temperature) {
  // Taken before the countdown, so the end of the method can compare old and new and call the
  // library only on a change.
  const bool was_active = hold_off_minutes_ != 0;
  if (was_active) --hold_off_minutes_;
  const bool expired = hold_off_minutes_ == 0;
  // A reading of exactly zero counts as no reading. The streak is reset but the hold-off is not,
  // so an active filter runs out its remaining minutes.
  if (temperature == 0.0f || awake_seconds < awake_seconds_required_) {
    reference_ = 0.0f;
    qualifying_minutes_ = 0;
    awake_seconds_required_ = kInitialAwakeSeconds;
  } else {
    awake_seconds_required_ = kStreakAwakeSeconds;
    ++qualifying_minutes_;
    // The reference is the reading from the minute before the streak. If that was zero, the
    // reference stays unset and the next minute takes the streak's first reading.
    if (reference_ == 0.0f) reference_ = last_temperature_;
    // While the hold-off has not expired, a long enough streak renews it even without a rise. Once
    // it has expired, only a rise of 0.5 or more does.
    if (qualifying_minutes_ >= 3 && !(temperature - reference_ < 0.5f && expired)) {
      hold_off_minutes_ = kHoldOffMinutes;
    }
  }
  if (!was_active && hold_off_minutes_ == kHoldOffMinutes) {
    PW_LOG_INFO("Enabling skin temperature filter");
    library.SetMsaSkinTemperatureFilter(true);
  } else if (was_active && hold_off_minutes_ == 0) {
    PW_LOG_INFO("Disabling skin temperature filter");
    library.SetMsaSkinTemperatureFilter(false);
  }
  last_temperature_ = temperature;
}

// Starts from the current pair and replaces only what the push carries, so a push with just a low
// limit keeps the current high one. An empty result means neither limit was present.
std::optional<algo_skellin_thresholds_t> ThresholdsFromConfig(
    const hsvq_hal_tarvix_Request_PushConfiguration& push, algo_skellin_thresholds_t current) {
  const bool low = push.has_low_heart_rate_alert_parameters &&
                   push.low_heart_rate_alert_parameters.has_threshold_bpm;
  const bool high = push.has_elevated_heart_rate_alert_parameters &&
                    push.elevated_heart_rate_alert_parameters.has_threshold_bpm;
  if (!low && !high) return std::nullopt;
  if (low) current.low_bpm = static_cast<float>(push.low_heart_rate_alert_parameters.threshold_bpm);
  if (high) {
    current.high_bpm = static_cast<float>(push.elevated_heart_rate_alert_parameters.threshold_bpm);
  }
  return current;
}

// The 11 bytes are start (0 to 3), end (4 to 7), then one byte each for threshold, ended flag and
// value_5. The array reference makes the compiler reject any other length.
hsvq_hal_oem_msa_MsaWindowRecord MsaWindowRecord(const uint8_t (&record)[11]) {
  hsvq_hal_oem_msa_MsaWindowRecord w = hsvq_hal_oem_msa_MsaWindowRecord_init_zero;
  uint32_t start = 0, end = 0;
  // Copied because the bytes need not be aligned for a uint32_t. The number is read in the
  // processor's own byte order.
  std::memcpy(&start, record, sizeof(start));
  std::memcpy(&end, record + 4, sizeof(end));
  w.has_start_time = true;
  w.start_time = start;
  w.has_end_time = true;
  w.end_time = end;
  w.has_threshold = true;
  w.threshold = record[8];
  w.has_window_ended = true;
  w.window_ended = record[9] != 0;
  w.has_value_5 = true;
  w.value_5 = record[10];
  return w;
}

hsvq_hal_tarvix_Response_HeartRateNotificationData AlertNotification(
    const algo_hr_alert_info_t& info) {
  hsvq_hal_tarvix_Response_HeartRateNotificationData n =
      hsvq_hal_tarvix_Response_HeartRateNotificationData_init_zero;
  n.has_notification_type = true;
  n.notification_type =
      static_cast<hsvq_hal_tarvix_Response_HeartRateNotificationData_NotificationType>(
          info.kind == 1   ? 2
          : info.kind == 2 ? 1
                           : 0);
  // nanopb encodes as many array entries as this count says, so without it the point below would
  // be left out.
  n.data_points_count = 1;
  auto& point = n.data_points[0];
  point.has_timestamp = true;
  point.timestamp = info.alert_time_ms;
  point.has_heart_rate_data = true;
  point.heart_rate_data.has_bpm = true;
  point.heart_rate_data.bpm = static_cast<float>(info.bpm);
  point.heart_rate_data.has_accuracy = true;
  point.heart_rate_data.accuracy = hsvq_hal_hr_HeartRateData_Accuracy_ACCURACY_VALUE_4;
  return n;
}

}  // namespace chre::tarvix
