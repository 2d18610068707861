// Pairs each telemetry call with its atom id and hands the values, in parameter order, to
// AtomLogger::logAtom, which looks up the installed outlet at every call. Five methods write a log
// line first, so their values stay visible without an outlet; the two latency methods and the two
// that return bool send the atom alone. The module name has to be defined before pw_log/log.h is
// included, because the log macros pick it up from there.
#define PW_LOG_MODULE_NAME "TLM"

#include "morvel/sensors/telemetry_wrapper.h"

#include "pw_log/log.h"

namespace morvel::sensors {
namespace {

// Atom ids of the application processor's statistics system.
enum AtomId : uint32_t {
  // The enum is unscoped, so its values convert to logAtom's uint32_t parameter without a cast.
  kM47McuMemoryUsageReported = 100093,
  kM47McuDeepSleepStatsReported = 100094,
  kM47McuStackUsageReported = 100102,
  kVudSensorUsageReported = 100107,
  kAfeOperationStatsReported = 100162,
  kDspHotwordStartLatency = 100165,
  kVekWatchdogMaxPeriodUpdate = 100305,
  kVekVersionReported = 100331,
  kRttStartLatency = 100333,
};

}  // namespace

void TelemetryWrapper::LogVekVersionReported(const std::string& version) {
  PW_LOG_INFO("Atom VekVersionReported: %s", version.c_str());
  // The result is dropped: if the atom is not queued, the caller is not told and just the log line
  // is left.
  AtomLogger::logAtom(kVekVersionReported, version);
}

void TelemetryWrapper::LogVekWatchdogMaxPeriodUpdate(int old_value, int new_value) {
  PW_LOG_INFO("Atom VekWatchdogMaxPeriodUpdate: %d %d", old_value, new_value);
  AtomLogger::logAtom(kVekWatchdogMaxPeriodUpdate, old_value, new_value);
}

void TelemetryWrapper::LogM47McuStackUsageReported(const std::string& thread, int bytes) {
  PW_LOG_INFO("Atom M47McuStackUsageReported: %s %d", thread.c_str(), bytes);
  AtomLogger::logAtom(kM47McuStackUsageReported, thread, bytes);
}

void TelemetryWrapper::LogM47McuDeepSleepStatsReported(int uptime_s, float deep_sleep_share) {
  // The cast spells out the promotion to double that %f expects; the atom below still carries the
  // float.
  PW_LOG_INFO("Atom M47McuDeepSleepStatsReported: %d %f", uptime_s,
              static_cast<double>(deep_sleep_share));
  AtomLogger::logAtom(kM47McuDeepSleepStatsReported, uptime_s, deep_sleep_share);
}

void TelemetryWrapper::LogM47McuMemoryUsageReported(int uptime_s, int high_watermark,
                                                    int current) {
  PW_LOG_INFO("Atom M47McuMemoryUsageReported: %d %d %d", uptime_s, high_watermark, current);
  AtomLogger::logAtom(kM47McuMemoryUsageReported, uptime_s, high_watermark, current);
}

void TelemetryWrapper::LogDspHotwordStartLatency(int64_t latency, int64_t minimum,
                                                 int64_t maximum) {
  // Nothing is logged here, so without an outlet the three values leave no trace.
  AtomLogger::logAtom(kDspHotwordStartLatency, latency, minimum, maximum);
}

void TelemetryWrapper::LogRttStartLatency(int64_t latency, int64_t minimum, int64_t maximum) {
  AtomLogger::logAtom(kRttStartLatency, latency, minimum, maximum);
}

bool TelemetryWrapper::LogVudSensorUsageReported(int32_t sensor_type, int32_t sensor_id,
                                                 int32_t reserved, int32_t window_ms,
                                                 int32_t enabled_ms, int32_t enable_count,
                                                 int32_t sample_count) {
  // False means either that no outlet is installed or that the service did not accept the atom.
  // All seven fields are int32_t, so two swapped arguments would compile unnoticed.
  return AtomLogger::logAtom(kVudSensorUsageReported, sensor_type, sensor_id, reserved, window_ms,
                             enabled_ms, enable_count, sample_count);
}

bool TelemetryWrapper::LogAfeOperationStatsReported(int32_t op_id, int32_t exec_count,
                                                    float time_share, int32_t total_ms) {
  // Field types are deduced from the parameters, so changing one, such as time_share from float to
  // double, also changes the type handed to the service.
  return AtomLogger::logAtom(kAfeOperationStatsReported, op_id, exec_count, time_share, total_ms);
}

}  // namespace morvel::sensors
