// The one vendor answer of the core's type helpers that is built on the
// core: the last sample of a vendor type, copied by the core's helper at the
// type's reading size. The other answers and the type tables are the sensor
// framework's port (firmware/vud/port/chre/platform_sensor_type_helpers.cc).

#include "chre/platform/platform_sensor_type_helpers.h"
#include "chre/core/sensor_type_helpers.h"
#include "chre/target_platform/platform_sensor_type_helpers_base.h"

namespace chre {

void PlatformSensorTypeHelpers::getVendorLastSample(uint8_t type, const void* event,
                                                    void* lastEvent) {
  SensorTypeHelpers::copyLastSample(event, PlatformSensorTypeHelpersBase::getReadingSize(type),
                                    lastEvent);
}

}  // namespace chre
