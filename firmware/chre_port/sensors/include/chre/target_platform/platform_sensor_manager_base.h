#pragma once

// This board's base of the platform sensor manager: the receiver of the
// sensor framework's client's callbacks, which it turns into the sensor
// request manager's events. The client (VudHelper, the framework's port
// vud/chre/vud_helper.h) and its worker are the board's, handed over before
// init.

#include <atomic>
#include <cstdint>

#include "chre.h"
#include "chre/target_platform/vud_helper_callback.h"
#include "vud/vud_err.h"

namespace vud {
class VudWorker;
}  // namespace vud

namespace chre {

class Sensor;
class VudHelper;

class PlatformSensorManagerBase : public VudHelperCallbackInterface {
 public:
  void onSensorDataEvent(uint8_t sensorType, uint32_t handle, void* event) override;
  bool getSensorType(uint32_t handle, uint8_t* sensorType) override;
  void onSamplingStatusUpdate(uint8_t sensorType, uint8_t sensorIndex,
                              const vud::VudSensorSamplingEvent* event) override;
  void onFlushComplete(vud::VudErr error, uint32_t requestId, void* cookie) override;
  void onBiasUpdate(uint8_t sensorType, uint8_t sensorIndex,
                    chreSensorThreeAxisData* bias) override;
  void onHostWakeSuspendEvent(bool awake) override;

  // The framework's client the manager works through; set before init.
  void setVudHelper(VudHelper* helper) { mVudHelper = helper; }
  // The application processor's last reported power state.
  bool isHostAwake() const { return mHostAwake.load(); }
  // The worker the helper runs on ("ChreVudWorker"); set before init.
  void setWorker(vud::VudWorker* worker) { mWorker = worker; }
  vud::VudWorker* getWorker() const { return mWorker; }

  // Target group mask of a framework sensor index: 3 + (16 << index).
  static uint16_t targetGroupMaskForIndex(uint8_t index) {
    return static_cast<uint16_t>(3 + (16 << index));
  }

 protected:
  // Hands the sensor request manager the status of this client's own
  // subscription to `sensor` (CHRE handle `handle`) when it differs from the
  // status the runtime holds: interval and latency of the subscription,
  // enabled while its period is non-zero; all zero when not subscribed.
  void postSamplingStatusUpdate(uint32_t handle, Sensor& sensor);
  // On the event loop: the status of the sensor keyed (type << 8 | index)
  // in `data`, posted by `extraData` (this manager).
  static void readSamplingStatus(uint16_t type, void* data, void* extraData);

  VudHelper* mVudHelper = nullptr;
  vud::VudWorker* mWorker = nullptr;
  std::atomic<bool> mHostAwake{true};
};

}  // namespace chre
