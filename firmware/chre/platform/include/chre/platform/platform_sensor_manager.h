#pragma once

// The platform side of the sensor request manager: the sensor list and the
// configuration, flush and bias requests of merged sensor requests. All
// calls come from the CHRE task. The operations are virtual so that tests of
// the request manager can record them; the board's implementation
// (chre/target_platform/platform_sensor_manager_base.h) carries them to the
// sensor framework.

#include <cstdint>

#include "chre.h"
#include "chre/core/sensor.h"
#include "chre/core/sensor_request.h"
#include "chre/target_platform/platform_sensor_manager_base.h"
#include "chre/util/dynamic_vector.h"

namespace chre {

class PlatformSensorManager : public PlatformSensorManagerBase {
 public:
  ~PlatformSensorManager() override;

  // Initialises the framework client; called once before getSensors.
  virtual void init();
  // The runtime's sensors, built from the framework's sensor list.
  virtual DynamicVector<Sensor> getSensors();
  // Applies the merged request; false when the framework refused it.
  virtual bool configureSensor(Sensor& sensor, const SensorRequest& request);
  // Starts a flush; its completion arrives through the request manager's
  // handleFlushCompleteEvent.
  virtual bool flush(const Sensor& sensor, uint32_t* flushRequestId);
  // `latencyNs` is not used by this board.
  virtual bool configureBiasEvents(const Sensor& sensor, bool enable, uint64_t latencyNs);
  virtual bool getThreeAxisBias(const Sensor& sensor, chreSensorThreeAxisData* bias) const;

  // Free callbacks of what the platform hands the request manager.
  static void releaseSensorDataEvent(uint16_t eventType, void* data);
  static void releaseSamplingStatusUpdate(chreSensorSamplingStatus* status);
  static void releaseBiasData(uint16_t eventType, void* data);
};

}  // namespace chre
