/*
 * Maps a wake source to its log name and watchdog time-out through one table, with "Unknown" and 0
 * for a value past the table's end.
 */
#include "bluetooth_hal/util/power/wake_source.h"

#include <array>

namespace bluetooth_hal::util::power {
namespace {

struct SourceInfo {
  const char* text;
  int timeout_ms;
};

// Rows are found by the enum's numeric value, so their order must match WakeSource's.
constexpr std::array<SourceInfo, 7> kSources{{
    {"TX", 5000},
    {"RX", 5000},
    {"HciBusy", 10000},
    {"RouterTask", 10000},
    {"Transport", 20000},
    {"Initialize", 20000},
    {"Close", 20000},
}};

}  // namespace

std::string WakeSourceToString(WakeSource source) {
  const size_t index = static_cast<size_t>(source);
  return index < kSources.size() ? kSources[index].text : "Unknown";
}

int GetWatchdogTimeoutMs(WakeSource source) {
  const size_t index = static_cast<size_t>(source);
  return index < kSources.size() ? kSources[index].timeout_ms : 0;
}

}  // namespace bluetooth_hal::util::power
