/*
 * Parses the protobuf bytes of one update into a plain BreathingQuality struct and formats that
 * struct as a line of text.
 */
#include "breathing_quality_record.h"

#include <cstdio>

#include "breathing_quality_metrics.pb.h"

namespace vek::health_tool {

std::optional<BreathingQuality> DecodeBreathingQuality(const std::string& bytes,
                                                       std::string* error) {
  hsvq_hal::oem::breathing_quality_metrics::BreathingQualityMetricsData data;
  // Fields absent from the bytes read as zero or false; error is written only on failure.
  if (!data.ParseFromString(bytes)) {
    *error = "not a breathing-quality message";
    return std::nullopt;
  }
  return BreathingQuality{data.score(), data.sleep_flag(), data.signal_quality_flag()};
}

std::string BreathingQualityLine(const BreathingQuality& record) {
  // The longest line, with an eleven-character score, takes 60 characters.
  char text[96];
  std::snprintf(text, sizeof text, "breathing_quality score=%d sleep=%d signal_quality=%d",
                static_cast<int>(record.score), record.asleep ? 1 : 0, record.good_signal ? 1 : 0);
  return text;
}

}  // namespace vek::health_tool
