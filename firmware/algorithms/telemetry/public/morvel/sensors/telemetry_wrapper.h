#pragma once

// Telemetry atoms of the firmware: each call records one atom. Until the
// statistics service carries atoms to the application processor, an atom
// is written to the log as one line naming it and its values.

#include <string>

namespace morvel::sensors {

class TelemetryWrapper {
 public:
  static void LogVekVersionReported(const std::string& version);
  static void LogVekWatchdogMaxPeriodUpdate(int old_value, int new_value);
  static void LogM47McuStackUsageReported(const std::string& thread, int bytes);
  static void LogM47McuDeepSleepStatsReported(int uptime_s, float deep_sleep_share);
  static void LogM47McuMemoryUsageReported(int uptime_s, int high_watermark, int current);
};

}  // namespace morvel::sensors
