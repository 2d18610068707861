#pragma once

// The breathing-quality nanoapp's output as a health client receives it:
// the bytes of an OEM_METRIC_DATA_TYPE_BREATHING_QUALITY_METRICS update are
// one BreathingQualityMetricsData message (score, sleep mask, signal-quality
// mask); the update's own time is the output's.

#include <cstdint>
#include <optional>
#include <string>

namespace vek::health_tool {

struct BreathingQuality {
  int32_t score = 0;  // higher: breathing more disturbed (half-scale 32768)
  bool asleep = false;
  bool good_signal = false;
};

// Decodes one update's bytes; a message that does not parse gives nothing
// and says why in `error`.
std::optional<BreathingQuality> DecodeBreathingQuality(const std::string& bytes,
                                                       std::string* error);

// The line a client prints for it:
//   breathing_quality score=<s> sleep=<0|1> signal_quality=<0|1>
std::string BreathingQualityLine(const BreathingQuality& record);

}  // namespace vek::health_tool
