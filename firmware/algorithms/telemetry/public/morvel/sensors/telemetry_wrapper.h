#pragma once

// Telemetry atoms of the firmware: each call records one atom. The atom goes
// to the statistics service that the composition installed as the atom
// outlet (and is also written to the log as one line naming it and its
// values); without an outlet only the log line remains.

#include <cstdint>
#include <string>

#include "vek/mf_services/stats/stats_service.h"

namespace morvel::sensors {

// Sends one atom through the installed statistics service; true when it was
// queued.
class AtomLogger {
 public:
  template <typename... Fields>
  static bool logAtom(uint32_t atom_id, const Fields&... fields) {
    vek::mf_services::stats::StatsService* service = vek::mf_services::stats::AtomOutlet();
    if (service == nullptr) return false;
    return service->logAtom(atom_id, fields...).ok();
  }
};

class TelemetryWrapper {
 public:
  static void LogVekVersionReported(const std::string& version);
  static void LogVekWatchdogMaxPeriodUpdate(int old_value, int new_value);
  static void LogM47McuStackUsageReported(const std::string& thread, int bytes);
  static void LogM47McuDeepSleepStatsReported(int uptime_s, float deep_sleep_share);
  static void LogM47McuMemoryUsageReported(int uptime_s, int high_watermark, int current);
  // Latencies in nanoseconds.
  static void LogDspHotwordStartLatency(int64_t latency, int64_t minimum, int64_t maximum);
  static void LogRttStartLatency(int64_t latency, int64_t minimum, int64_t maximum);
  // One sensor's use over a window: type, id, 0, window length, time enabled
  // (both in ms), number of enables and number of samples.
  static bool LogVudSensorUsageReported(int32_t sensor_type, int32_t sensor_id, int32_t reserved,
                                        int32_t window_ms, int32_t enabled_ms,
                                        int32_t enable_count, int32_t sample_count);
  // One front-end operation over a day: its id, how often it was executed,
  // its share of the measured time and the measured time in ms.
  static bool LogAfeOperationStatsReported(int32_t op_id, int32_t exec_count, float time_share,
                                           int32_t total_ms);
};

}  // namespace morvel::sensors
