// The bytes of a nighttime SpO2 update as health_tool receives them from
// the watch: decoded and printed, or refused with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nighttime_spo2_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const auto records = vek::health_tool::DecodeSpo2Records(
      std::string(reinterpret_cast<const char*>(data), size), &error);
  if (!records) {
    if (error.empty()) std::abort();
    return 0;
  }
  const auto lines = vek::health_tool::Spo2RecordLines(*records);
  if (lines.size() != records->minutes.size() + records->summaries.size()) std::abort();
  return 0;
}
