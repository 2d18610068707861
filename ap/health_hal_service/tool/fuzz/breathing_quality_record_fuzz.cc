// The bytes of a breathing-quality update as health_tool receives them from
// the watch: decoded and printed, or refused with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "breathing_quality_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const auto record = vek::health_tool::DecodeBreathingQuality(
      std::string(reinterpret_cast<const char*>(data), size), &error);
  if (!record) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (vek::health_tool::BreathingQualityLine(*record).empty()) std::abort();
  return 0;
}
