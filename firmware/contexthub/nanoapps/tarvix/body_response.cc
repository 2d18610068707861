#define PW_LOG_MODULE_NAME "Tarvix"

#include "tarvix_app/body_response.h"

#include "pw_log/log.h"

namespace chre::tarvix {

void SkinTemperatureFilter::ProcessApAwakeFilterPerMinute(Algolib& library, uint32_t awake_seconds,
                                                          float temperature) {
  const bool was_active = hold_off_minutes_ != 0;
  if (was_active) --hold_off_minutes_;
  const bool expired = hold_off_minutes_ == 0;
  if (temperature == 0.0f || awake_seconds < awake_seconds_required_) {
    reference_ = 0.0f;
    qualifying_minutes_ = 0;
    awake_seconds_required_ = kInitialAwakeSeconds;
  } else {
    awake_seconds_required_ = kStreakAwakeSeconds;
    ++qualifying_minutes_;
    if (reference_ == 0.0f) reference_ = last_temperature_;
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

hsvq_hal_tarvix_Response AlertResponse(const algo_hr_alert_info_t& info, uint64_t host_time_ns) {
  hsvq_hal_tarvix_Response response = hsvq_hal_tarvix_Response_init_zero;
  response.timestamped_data_count = 1;
  auto& data = response.timestamped_data[0];
  data.has_timestamp = true;
  data.timestamp = host_time_ns;
  data.which_data = hsvq_hal_tarvix_Response_TimestampedData_heart_rate_notification_data_tag;
  auto& n = data.data.heart_rate_notification_data;
  n.has_notification_type = true;
  n.notification_type = static_cast<hsvq_hal_tarvix_Response_HeartRateNotificationData_NotificationType>(
      info.kind == 1 ? 2 : info.kind == 2 ? 1 : 0);
  n.data_points_count = 1;
  n.data_points[0].has_timestamp = true;
  n.data_points[0].timestamp = info.alert_time_ms;
  n.data_points[0].has_heart_rate_data = true;
  n.data_points[0].heart_rate_data.has_bpm = true;
  n.data_points[0].heart_rate_data.bpm = static_cast<float>(info.bpm);
  n.data_points[0].heart_rate_data.has_accuracy = true;
  n.data_points[0].heart_rate_data.accuracy = static_cast<decltype(n.data_points[0].heart_rate_data.accuracy)>(4);
  response.has_provider_id = true;
  response.provider_id = hsvq_hal_tarvix_ProviderId_PROVIDER_ID_DEFAULT;
  return response;
}

}  // namespace chre::tarvix
