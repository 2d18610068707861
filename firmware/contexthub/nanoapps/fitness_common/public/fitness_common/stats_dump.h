#pragma once

// The debug-dump lines of one sensor's delivery statistics, and the bucket
// bounds the fitness nanoapps count them in.

#include <cstdint>

#include "nanoapps/common/sensor_stats_util.h"

namespace fitness {

// Intervals between samples: from 0, 50 ms, 150 ms, 500 ms and 2 s.
inline constexpr int64_t kStatsIntervalBounds[5] = {0, 50'000'000, 150'000'000, 500'000'000,
                                                    2'000'000'000};
// Latencies of deliveries: from 0, 100 ms, 1 s and 5 s.
inline constexpr int64_t kStatsLatencyBounds[4] = {0, 100'000'000, 1'000'000'000, 5'000'000'000};

// Starts `stats` at `now_ns` with the bounds above (no flat-line detection).
void StartStats(chre::common::SensorStatsUtil& stats, uint64_t now_ns);

// Writes the statistics under `title` with chreDebugDumpLog.
void DumpStats(const char* title, const chre::common::SensorStatsUtil& stats, uint64_t now_ns);

}  // namespace fitness
