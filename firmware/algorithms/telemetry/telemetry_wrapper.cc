#define PW_LOG_MODULE_NAME "TLM"

#include "morvel/sensors/telemetry_wrapper.h"

#include "pw_log/log.h"

namespace morvel::sensors {

void TelemetryWrapper::LogVekVersionReported(const std::string& version) {
  PW_LOG_INFO("Atom VekVersionReported: %s", version.c_str());
}

void TelemetryWrapper::LogVekWatchdogMaxPeriodUpdate(int old_value, int new_value) {
  PW_LOG_INFO("Atom VekWatchdogMaxPeriodUpdate: %d %d", old_value, new_value);
}

void TelemetryWrapper::LogM47McuStackUsageReported(const std::string& thread, int bytes) {
  PW_LOG_INFO("Atom M47McuStackUsageReported: %s %d", thread.c_str(), bytes);
}

void TelemetryWrapper::LogM47McuDeepSleepStatsReported(int uptime_s, float deep_sleep_share) {
  PW_LOG_INFO("Atom M47McuDeepSleepStatsReported: %d %f", uptime_s,
              static_cast<double>(deep_sleep_share));
}

void TelemetryWrapper::LogM47McuMemoryUsageReported(int uptime_s, int high_watermark,
                                                    int current) {
  PW_LOG_INFO("Atom M47McuMemoryUsageReported: %d %d %d", uptime_s, high_watermark, current);
}

}  // namespace morvel::sensors
