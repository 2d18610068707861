// The sensor entry points of the nanoapp API, on the sensor request manager.

#include <cstdint>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/core/nanoapp.h"
#include "chre/core/sensor_request_manager.h"

using chre::EventLoopManagerSingleton;
using chre::Nanoapp;
using chre::SensorRequest;
using chre::SensorRequestManager;
using chre::SensorRequestManagerSingleton;

namespace {

Nanoapp* caller(const char* function) {
  return EventLoopManagerSingleton::get()->validateChreApiCall(function);
}

// Null when this firmware runs without sensors.
SensorRequestManager* sensors() {
  return SensorRequestManagerSingleton::isInitialized() ? SensorRequestManagerSingleton::get()
                                                        : nullptr;
}

}  // namespace

bool chreSensorFindDefault(uint8_t sensorType, uint32_t* handle) {
  return chreSensorFind(sensorType, 0, handle);
}

bool chreSensorFind(uint8_t sensorType, uint8_t sensorIndex, uint32_t* handle) {
  Nanoapp* nanoapp = caller(__func__);
  return handle != nullptr && sensors() != nullptr &&
         sensors()->getSensorHandleForNanoapp(sensorType, sensorIndex, *nanoapp, handle);
}

bool chreGetSensorInfo(uint32_t sensorHandle, struct chreSensorInfo* info) {
  Nanoapp* nanoapp = caller(__func__);
  return info != nullptr && sensors() != nullptr &&
         sensors()->getSensorInfo(sensorHandle, *nanoapp, info);
}

bool chreGetSensorSamplingStatus(uint32_t sensorHandle, struct chreSensorSamplingStatus* status) {
  (void)caller(__func__);
  return status != nullptr && sensors() != nullptr &&
         sensors()->getSensorSamplingStatus(sensorHandle, status);
}

bool chreSensorConfigure(uint32_t sensorHandle, enum chreSensorConfigureMode mode,
                         uint64_t interval, uint64_t latency) {
  Nanoapp* nanoapp = caller(__func__);
  if (sensors() == nullptr) return false;
  const SensorRequest request(nanoapp->getInstanceId(),
                              chre::getSensorModeFromEnum(static_cast<int>(mode)), interval,
                              latency);
  return sensors()->setSensorRequest(nanoapp, sensorHandle, request);
}

bool chreSensorConfigureBiasEvents(uint32_t sensorHandle, bool enable) {
  Nanoapp* nanoapp = caller(__func__);
  return sensors() != nullptr && sensors()->configureBiasEvents(nanoapp, sensorHandle, enable);
}

bool chreSensorGetThreeAxisBias(uint32_t sensorHandle, struct chreSensorThreeAxisData* bias) {
  (void)caller(__func__);
  return bias != nullptr && sensors() != nullptr && sensors()->getThreeAxisBias(sensorHandle, bias);
}

bool chreSensorFlushAsync(uint32_t sensorHandle, const void* cookie) {
  Nanoapp* nanoapp = caller(__func__);
  return sensors() != nullptr && sensors()->flushAsync(nanoapp, sensorHandle, cookie);
}
