#pragma once

// Records the metrics-manager nanoapp posts to the offload data provider.
// Most are fixed records read at byte offsets; event 0x8013 carries a
// protobuf NanoappData (pointer and size) whose heart-rate statistics fields
// (103) each hold a HeartRateStatsData: StatsDataFloat, whose third float is
// the average heart rate.

#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_status/status.h"

namespace chre::offload_data_provider {

inline constexpr uint16_t kEventMetricsPaceSpeed = 0x8001;
inline constexpr uint16_t kEventMetricsStepsPerMinute = 0x8004;
inline constexpr uint16_t kEventMetricsSegmentCardioLoad = 0x800D;
inline constexpr uint16_t kEventMetricsSegmentDistance = 0x800E;
inline constexpr uint16_t kEventMetricsSegmentElevationGain = 0x800F;
inline constexpr uint16_t kEventMetricsSegmentSteps = 0x8012;
inline constexpr uint16_t kEventMetricsHeartRateStats = 0x8013;
inline constexpr uint16_t kEventMetricsGroundContactTime = 0x8015;
inline constexpr uint16_t kEventMetricsVerticalOscillation = 0x8016;
inline constexpr uint16_t kEventMetricsVerticalRatio = 0x8017;
inline constexpr uint16_t kEventMetricsStrideLength = 0x8018;

// The payload of event 0x8013.
struct MetricsManagerMessage {
  const uint8_t* data;
  uint32_t size;
};

// Calls `average` with the average heart rate of every field 103, in order.
// DATA_LOSS when the bytes do not decode (the averages before the fault have
// been handed on); OK otherwise.
pw::Status ReadHeartRateAverages(pw::ConstByteSpan message, void (*average)(float));

}  // namespace chre::offload_data_provider
