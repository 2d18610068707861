#define PW_LOG_MODULE_NAME "Tarvix"

#include "tarvix_app/wellness_algolib.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "chre.h"
#include "pw_log/log.h"
#include "wellness/mode_manager.h"

namespace chre::tarvix {
namespace {

// The listener the library's context-free time hooks read.
AlgolibListener* gListener = nullptr;

uint64_t MonotonicHook() { return gListener != nullptr ? gListener->MonotonicMs() : 0; }
uint64_t RealtimeHook() { return gListener != nullptr ? gListener->RealtimeMs() : 0; }

void LogHook(int level, const char* tag, const char* format, va_list args) {
  char text[128];
  vsnprintf(text, sizeof(text), format, args);
  switch (level) {
    case 1:
      PW_LOG_ERROR("[%s] %s", tag != nullptr ? tag : "", text);
      break;
    case 2:
      PW_LOG_WARN("[%s] %s", tag != nullptr ? tag : "", text);
      break;
    case 3:
      PW_LOG_INFO("[%s] %s", tag != nullptr ? tag : "", text);
      break;
    default:
      PW_LOG_DEBUG("[%s] %s", tag != nullptr ? tag : "", text);
      break;
  }
}

void EventHook(void* cb_ctx, uint32_t event_id, const void*, size_t) {
  if (cb_ctx != nullptr) static_cast<AlgolibListener*>(cb_ctx)->OnLibraryEvent(event_id);
}

void SiteDataHook(void* cb_ctx, uint32_t type, const void* record, size_t size) {
  if (cb_ctx != nullptr) static_cast<AlgolibListener*>(cb_ctx)->OnSiteData(type, record, size);
}

}  // namespace

bool WellnessAlgolib::AllocateContext() {
  if (ctx_ != nullptr) return true;
  ctx_ = static_cast<sAlgorithmContext*>(
      chreHeapAlloc(static_cast<uint32_t>(algo_get_context_byte_size())));
  if (ctx_ != nullptr) std::memset(static_cast<void*>(ctx_), 0, algo_get_context_byte_size());
  return ctx_ != nullptr;
}

int WellnessAlgolib::Init() { return algo_init_unsafe(ctx_); }
int WellnessAlgolib::SetLogHook() { return algo_set_console_logging_hook_unsafe(ctx_, LogHook); }

int WellnessAlgolib::SetTimeHooks(AlgolibListener& listener) {
  gListener = &listener;
  const int ret = algo_set_time_hooks_unsafe(ctx_, MonotonicHook, RealtimeHook);
  if (ret != 0) return ret;
  return algo_set_callback_context_unsafe(ctx_, &listener);
}

int WellnessAlgolib::SetEventCallback(uint32_t id) {
  return algo_set_event_callback_unsafe(ctx_, id, EventHook);
}

int WellnessAlgolib::SetSiteDataCallback() {
  return algo_set_site_data_callback_unsafe(ctx_, SiteDataHook);
}

int WellnessAlgolib::SetUpPersistentStats() {
  if (persistent_stats_ == nullptr) {
    const size_t size = algo_get_persistent_stats_byte_size();
    persistent_stats_ = static_cast<uint8_t*>(chreHeapAlloc(static_cast<uint32_t>(size)));
    if (persistent_stats_ == nullptr) return ALGO_ENOMEM;
    std::memset(persistent_stats_, 0, size);
  }
  const int ret = algo_set_persistent_stats_ptr_unsafe(ctx_, persistent_stats_);
  if (ret != 0) return ret;
  return algo_reset_persistent_stats_unsafe(ctx_, 1, 1);
}

int WellnessAlgolib::EnableProcessing(uint32_t id, bool enable) {
  return algo_enable_processing_unsafe(ctx_, id, enable ? 1 : 0);
}
int WellnessAlgolib::Start() { return algo_start_unsafe(ctx_); }
int WellnessAlgolib::SetCharging(bool charging) {
  return algo_set_charging_unsafe(ctx_, charging ? 1 : 0);
}
int WellnessAlgolib::SetOffwrist(bool off) { return algo_set_offwrist_unsafe(ctx_, off ? 1 : 0); }
int WellnessAlgolib::OverrideOffwrist(bool off) {
  return algo_override_offwrist_unsafe(ctx_, off ? 1 : 0);
}
int WellnessAlgolib::EnableConsoleLogging(uint32_t module, bool enable) {
  return algo_enable_console_logging_unsafe(ctx_, module, enable ? 1 : 0);
}
int WellnessAlgolib::ProcessTick(uint32_t period_ms) {
  return algo_process_tick_unsafe(ctx_, period_ms);
}
int WellnessAlgolib::SetHeartRate(uint8_t bpm, uint8_t confidence) {
  return algo_set_heartrate_bpm_unsafe(ctx_, bpm, confidence);
}
int WellnessAlgolib::IncrementStepOverride(uint64_t timestamp_ns) {
  return algo_increment_step_override_unsafe(ctx_, timestamp_ns);
}
int WellnessAlgolib::GetBodyData(algo_body_data_t* out) {
  return algo_get_body_data_unsafe(ctx_, out);
}
int WellnessAlgolib::SetBodyData(const algo_body_data_t& body) {
  return algo_set_body_data_unsafe(ctx_, &body);
}
int WellnessAlgolib::GetHrZoneSettings(algo_hr_zone_settings_t* out) {
  return algo_get_hr_zone_settings_unsafe(ctx_, out);
}
int WellnessAlgolib::SetHrZoneSettings(const algo_hr_zone_settings_t& zones) {
  return algo_set_hr_zone_settings_unsafe(ctx_, &zones);
}
int WellnessAlgolib::GetZoneMinutesTotals(uint32_t (&out)[3]) {
  return algo_get_zone_minutes_zone_totals_unsafe(ctx_, out);
}
uint32_t WellnessAlgolib::GetDecimets() { return algo_get_decimets_unsafe(ctx_); }
uint32_t WellnessAlgolib::GetZoneMinutesWeekly() {
  return algo_get_zone_minutes_weekly_unsafe(ctx_);
}
int WellnessAlgolib::GetSleepCoefficient(algo_sleep_coefficient_t* out) {
  return algo_get_sleep_coefficient_unsafe(ctx_, out);
}
uint8_t WellnessAlgolib::GetSleepState() { return algo_get_sleep_state_unsafe(ctx_); }
int WellnessAlgolib::OverrideSleepState(uint8_t state, bool enable) {
  return algo_override_sleep_state_unsafe(ctx_, state, enable ? 1 : 0);
}
int WellnessAlgolib::SetLapSwimSettings(uint16_t settings) {
  return algo_set_lap_swim_settings_unsafe(ctx_, &settings);
}
int WellnessAlgolib::GetLapSwimSettings(uint16_t* out) {
  return algo_get_lap_swim_settings_unsafe(ctx_, out);
}
int WellnessAlgolib::GetMsaNormalization(algo_msa_norm_t* out, uint32_t n) {
  return algo_get_msa_user_normalization_params_unsafe(ctx_, out, n);
}
int WellnessAlgolib::SetMsaNormalization(const algo_msa_norm_t* params) {
  return algo_set_msa_user_normalization_params_unsafe(ctx_, params);
}
int WellnessAlgolib::ProcessAppInteraction(uint8_t interaction) {
  return algo_process_app_interaction(ctx_, interaction);
}
int WellnessAlgolib::SetMsaSkinTemperatureFilter(bool on) {
  return algo_set_msa_skin_temperature_filter_unsafe(ctx_, on ? 1 : 0);
}
int WellnessAlgolib::SetMsaMinuteOverride(uint8_t value) {
  return algo_process_set_msa_minute_override_unsafe(ctx_, value);
}
int WellnessAlgolib::SetSkellinThresholds(const algo_skellin_thresholds_t* thresholds) {
  return algo_set_skellin_thresholds_unsafe(ctx_, thresholds);
}
int WellnessAlgolib::GetSkellinThresholds(algo_skellin_thresholds_t* out) {
  return algo_get_skellin_thresholds_unsafe(ctx_, out);
}
bool WellnessAlgolib::SkellinThresholdsValid(const algo_skellin_thresholds_t& thresholds) {
  return algo_check_skellin_thresholds_valid_unsafe(ctx_, &thresholds) == 0;
}
int WellnessAlgolib::ProcessSkellinOverride(const algo_skellin_override_t& flags) {
  return algo_process_skellin_override_unsafe(ctx_, &flags);
}
int WellnessAlgolib::GetHrAlertInfo(algo_hr_alert_info_t* out) {
  return algo_get_hr_alert_info_unsafe(ctx_, out);
}
int WellnessAlgolib::GetSprennFeatures(algo_sprenn_features_t* out) {
  return algo_get_sprenn_features_unsafe(ctx_, out);
}
int WellnessAlgolib::GetHrAtRestFeatures(algo_hr_at_rest_features_t* out) {
  return algo_get_hr_at_rest_features_unsafe(ctx_, out);
}
int WellnessAlgolib::GetHrvFeatures(algo_hrv_features_t* out) {
  return algo_get_hrv_features_unsafe(ctx_, out);
}
int WellnessAlgolib::GetSwimLapStats(algo_swim_lap_stats_t* out) {
  return algo_get_swim_lap_stats_unsafe(ctx_, out);
}
int WellnessAlgolib::GetInputFrequencyRequest(uint32_t input, uint8_t* frequency) {
  return algo_get_input_frequency_request_hz(ctx_, input, frequency);
}
bool WellnessAlgolib::IsInputChannelRequested(uint32_t input, uint32_t channel) {
  return algo_is_input_channel_requested(ctx_, input, channel) > 0;
}
int WellnessAlgolib::ProcessAccel(const algo_accel_sample_t* samples, uint32_t n,
                                  uint8_t frequency) {
  return algo_process_accel_data_unsafe(ctx_, samples, n, frequency);
}
int WellnessAlgolib::ProcessImuAccel(const algo_accel_sample_t* samples, uint32_t n,
                                     uint8_t frequency) {
  return algo_process_imu_accel_data_unsafe(ctx_, samples, n, frequency);
}
int WellnessAlgolib::ProcessImuGyro(const AlgoRecord16* samples, uint32_t n, uint8_t frequency) {
  return algo_process_imu_gyro_data_unsafe(ctx_, samples, n, frequency);
}
int WellnessAlgolib::ProcessImuQuaternion(const AlgoRecord16* samples, uint32_t n,
                                          uint8_t frequency) {
  return algo_process_imu_quaternion_data_unsafe(ctx_, samples, n, frequency);
}
int WellnessAlgolib::ProcessAltim(const AlgoRecord16* samples, uint32_t n, uint8_t frequency) {
  return algo_process_altim_data_unsafe(ctx_, samples, n, frequency);
}
int WellnessAlgolib::ProcessTemperature(const algo_therm_sample_t* samples, uint32_t n,
                                        uint8_t frequency) {
  return algo_process_temperature_unsafe(ctx_, samples, n, frequency, THERM_WRIST);
}
int WellnessAlgolib::ProcessEdaImpedance(const algo_eda_impedance_sample_t* samples, uint32_t n,
                                         uint8_t frequency) {
  return algo_process_eda_impedance_unsafe(ctx_, samples, n, frequency);
}
int WellnessAlgolib::ProcessPhotocurrent(const algo_ppg_sample_t* samples, uint32_t n,
                                         uint8_t frequency) {
  return algo_process_photocurrent_data_unsafe(ctx_, samples, n, frequency);
}
int WellnessAlgolib::ProcessOpticalSettings(const algo_measurement_setting_t& settings) {
  return algo_process_optical_settings_unsafe(ctx_, &settings);
}

}  // namespace chre::tarvix
