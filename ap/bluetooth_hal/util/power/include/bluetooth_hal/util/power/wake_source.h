#pragma once

// The kinds of work that vote for the HAL's system wakelock, with their log
// texts and watchdog time-outs.

#include <cstdint>
#include <string>

namespace bluetooth_hal::util::power {

enum class WakeSource : uint8_t {
  kTx = 0,
  kRx = 1,
  kHciBusy = 2,
  kRouterTask = 3,
  kTransport = 4,
  kInitialize = 5,
  kClose = 6,
};

// "TX", "RX", ... and "Unknown" for other values.
std::string WakeSourceToString(WakeSource source);
// The watchdog time-out of a source in milliseconds (0 for unknown values).
int GetWatchdogTimeoutMs(WakeSource source);

}  // namespace bluetooth_hal::util::power
