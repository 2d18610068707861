#pragma once

// The runtime's GNSS platform: location and measurement sessions on the
// board's receiver. Control calls come from the event loop; the outcome of
// each arrives later, on the platform's threads, through the GNSS
// manager's sessions (handleStatusChange, handleReportEvent). Every
// reported event stays valid until the runtime releases it, in report order.

#include <cstdint>

#include "chre/gnss.h"
#include "chre/target_platform/platform_gnss_base.h"
#include "chre/util/time.h"

namespace chre {

class PlatformGnss : public PlatformGnssBase {
 public:
  using PlatformGnssBase::PlatformGnssBase;

  void init();
  uint32_t getCapabilities() const {
    return CHRE_GNSS_CAPABILITIES_LOCATION | CHRE_GNSS_CAPABILITIES_MEASUREMENTS;
  }
  // False when the request could not be made; otherwise the answer follows.
  bool controlLocationSession(bool enable, Milliseconds minInterval, Milliseconds minTimeToNextFix);
  bool controlMeasurementSession(bool enable, Milliseconds minInterval);
  void releaseLocationEvent(chreGnssLocationEvent* event);
  void releaseMeasurementDataEvent(chreGnssDataEvent* event);
};

}  // namespace chre
