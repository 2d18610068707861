#include "chre/platform/system_time.h"

#include "chre/target_platform/firmware_bindings.h"

namespace chre {

void SystemTime::init() {}

Nanoseconds SystemTime::getMonotonicTime() {
  return Nanoseconds(vek::chre::platform::SensorFrameworkTimeNs());
}

int64_t SystemTime::getEstimatedHostTimeOffset() {
  const uint64_t now = vek::chre::platform::SensorFrameworkTimeNs();
  return -vek::chre::platform::SensorFrameworkTimeOffsetNs(now);
}

}  // namespace chre
