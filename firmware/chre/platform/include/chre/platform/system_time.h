#pragma once

// The runtime's monotonic time (the sensor framework's time since reset) and
// the estimated offset to the host's clock.

#include <cstdint>

#include "chre/util/time.h"

namespace chre {

class SystemTime {
 public:
  static void init();
  static Nanoseconds getMonotonicTime();
  // Host time = monotonic time + this offset.
  static int64_t getEstimatedHostTimeOffset();
};

}  // namespace chre
