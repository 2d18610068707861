#include "fitness_common/stats_dump.h"

#include "chre.h"

namespace fitness {

void StartStats(chre::common::SensorStatsUtil& stats, uint64_t now_ns) {
  stats.Start(now_ns, kStatsIntervalBounds, kStatsLatencyBounds, 0.0f,
              chre::common::SensorStatsUtil::kFlatLineOff);
}

void DumpStats(const char* title, const chre::common::SensorStatsUtil& stats, uint64_t now_ns) {
  chre::common::SensorStatsUtil::Stats s;
  stats.GetStats(now_ns, &s);
  chreDebugDumpLog("\n%s", title);
  chreDebugDumpLog("\n  Duration %.1f sec, Enabled duration %.1f sec", double(s.duration_s),
                   double(s.enabled_duration_s));
  chreDebugDumpLog("\n  Time Since Last Event %.1f sec", double(s.time_since_last_event_s));
  chreDebugDumpLog("\n  Enabled %d, Enable count %u, Disable count %u", s.enabled ? 1 : 0,
                   unsigned(s.enable_count), unsigned(s.disable_count));
  chreDebugDumpLog("\n  Interval:");
  for (uint32_t count : s.interval_counts) chreDebugDumpLog(" %u", unsigned(count));
  chreDebugDumpLog(", min %.1f ms, max %.1f ms", double(s.interval_min_ms),
                   double(s.interval_max_ms));
  chreDebugDumpLog("\n  Latency: ");
  for (uint32_t count : s.latency_counts) chreDebugDumpLog(" %u", unsigned(count));
  chreDebugDumpLog(", min %.1f ms, max %.1f ms", double(s.latency_min_ms),
                   double(s.latency_max_ms));
  chreDebugDumpLog("\n  Accuracy:");
  for (uint32_t count : s.accuracy_counts) chreDebugDumpLog(" %u", unsigned(count));
}

}  // namespace fitness
