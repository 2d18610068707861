#pragma once

// This board's base of the platform sensor manager: the sensor framework's
// client (VudHelper) and the receiver of its callbacks, which it turns into
// the sensor request manager's events.

#include <atomic>
#include <cstdint>

#include "chre/target_platform/vud_helper.h"

namespace chre {

class Sensor;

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

  VudHelper& getVudHelper() { return mVudHelper; }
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

  VudHelper mVudHelper;
  vud::VudWorker* mWorker = nullptr;
  std::atomic<bool> mHostAwake{true};
};

}  // namespace chre
