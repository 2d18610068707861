#pragma once

// What the sensor framework's client of the context hub (VudHelper, in the
// framework's port: vud/chre/vud_helper.h) hands on, in the runtime's terms:
// CHRE sample events and bias records, sampling-status changes, flush
// completions and the application processor's power state.

#include <cstdint>

#include "chre.h"
#include "vud/vud_err.h"

namespace vud {
class VudSensorSamplingEvent;
}  // namespace vud

namespace chre {

// What the helper hands on; implemented by the platform sensor manager and
// the VSC controller. Called on the helper's worker.
class VudHelperCallbackInterface {
 public:
  virtual ~VudHelperCallbackInterface() = default;
  // `event` is a CHRE sample event on the runtime's heap; the callee owns it.
  virtual void onSensorDataEvent(uint8_t sensorType, uint32_t handle, void* event) = 0;
  // The CHRE type of a client handle; false when the handle is unknown.
  virtual bool getSensorType(uint32_t handle, uint8_t* sensorType) = 0;
  virtual void onSamplingStatusUpdate(uint8_t sensorType, uint8_t sensorIndex,
                                      const vud::VudSensorSamplingEvent* event) {
    (void)sensorType;
    (void)sensorIndex;
    (void)event;
  }
  virtual void onFlushComplete(vud::VudErr error, uint32_t requestId, void* cookie) {
    (void)error;
    (void)requestId;
    (void)cookie;
  }
  // `bias` is on the runtime's heap; the callee owns it.
  virtual void onBiasUpdate(uint8_t sensorType, uint8_t sensorIndex,
                            chreSensorThreeAxisData* bias) = 0;
  virtual void onHostWakeSuspendEvent(bool awake) { (void)awake; }
};

}  // namespace chre
