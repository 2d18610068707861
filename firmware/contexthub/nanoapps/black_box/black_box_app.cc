#include "black_box/black_box_app.h"

#include "chre.h"
#include "pw_log/log.h"

namespace chre {
namespace {

namespace bb = vek::nanoapps::black_box;

constexpr uint16_t kOnChangeVendorEvents[] = {CHRE_EVENT_SENSOR_DATA_EVENT_BASE + 196,
                                              CHRE_EVENT_SENSOR_DATA_EVENT_BASE + 200,
                                              CHRE_EVENT_SENSOR_DATA_EVENT_BASE + 214};

void FreeMessage(void* message, size_t /*size*/) { chreHeapFree(message); }

bool IsThreeAxis(uint16_t eventType) {
  return eventType == CHRE_EVENT_SENSOR_DATA_EVENT_BASE + CHRE_SENSOR_TYPE_ACCELEROMETER ||
         eventType == CHRE_EVENT_SENSOR_DATA_EVENT_BASE + CHRE_SENSOR_TYPE_GYROSCOPE ||
         eventType == CHRE_EVENT_SENSOR_DATA_EVENT_BASE + CHRE_SENSOR_TYPE_GEOMAGNETIC_FIELD;
}

bool IsFloat(uint16_t eventType) {
  if (eventType == CHRE_EVENT_SENSOR_DATA_EVENT_BASE + CHRE_SENSOR_TYPE_PRESSURE) return true;
  for (uint16_t type : kOnChangeVendorEvents) {
    if (eventType == type) return true;
  }
  return false;
}

}  // namespace

BlackBoxApp::BlackBoxApp() : StaticNanoapp("BlackBoxApp", kAppId), recorder_(*this) {}

bool BlackBoxApp::DoStart() {
  PW_LOG_INFO("Nanoapp started");
  for (size_t i = 0; i < bb::kSensorCount; ++i) {
    const bb::SensorConfig& sensor = bb::kSensors[i];
    PW_LOG_INFO("Configuring sensor %zu (id %u)", i, static_cast<unsigned>(sensor.sensor_type));
    uint32_t handle = 0;
    chreSensorInfo info{};
    if (!chreSensorFindDefault(sensor.sensor_type, &handle)) {
      PW_LOG_WARN("Failed to initialize sensor %zu. Skipping", i);
      continue;
    }
    if (!chreGetSensorInfo(handle, &info)) {
      PW_LOG_WARN("Failed to retrieve sensor info for sensor %zu. Skipping", i);
      continue;
    }
    if (!chreSensorConfigure(handle, CHRE_SENSOR_CONFIGURE_MODE_PASSIVE_CONTINUOUS,
                             sensor.interval_ns, sensor.latency_ns)) {
      PW_LOG_WARN("Failed to configure sensor %zu. Skipping", i);
      continue;
    }
    if (sensor.sensor_type == CHRE_SENSOR_TYPE_ACCELEROMETER ||
        sensor.sensor_type == CHRE_SENSOR_TYPE_GYROSCOPE) {
      chreSensorConfigureBiasEvents(handle, false);
    }
  }
  return true;
}

void BlackBoxApp::DoHandleEvent(uint32_t /*senderInstanceId*/, uint16_t eventType,
                                const void* eventData) {
  const auto sensorType = static_cast<uint8_t>(eventType - CHRE_EVENT_SENSOR_DATA_EVENT_BASE);
  if (IsThreeAxis(eventType)) {
    const auto* data = static_cast<const chreSensorThreeAxisData*>(eventData);
    uint64_t timeNs = data->header.baseTimestamp;
    for (uint16_t i = 0; i < data->header.readingCount; ++i) {
      timeNs += data->readings[i].timestampDelta;
      recorder_.AddThreeAxis(sensorType, timeNs, data->readings[i].values);
    }
  } else if (IsFloat(eventType)) {
    const auto* data = static_cast<const chreSensorFloatData*>(eventData);
    uint64_t timeNs = data->header.baseTimestamp;
    for (uint16_t i = 0; i < data->header.readingCount; ++i) {
      timeNs += data->readings[i].timestampDelta;
      recorder_.AddFloat(sensorType, timeNs, data->readings[i].value);
    }
  } else if (eventType == CHRE_EVENT_SENSOR_SAMPLING_CHANGE) {
  } else if (eventType == CHRE_EVENT_MESSAGE_FROM_HOST) {
    const auto* message = static_cast<const chreMessageFromHostData*>(eventData);
    recorder_.HandleHostMessage(message->messageType, message->hostEndpoint,
                                static_cast<const uint8_t*>(message->message),
                                message->messageSize);
  } else {
    PW_LOG_DEBUG("Unhandled event %d", eventType);
  }
}

bool BlackBoxApp::Send(uint32_t type, uint16_t endpoint, void* data, size_t size) {
  return chreSendMessageToHostEndpoint(data, size, type, endpoint, FreeMessage);
}

void* BlackBoxApp::Allocate(size_t size) { return chreHeapAlloc(static_cast<uint32_t>(size)); }

void BlackBoxApp::Free(void* data) { chreHeapFree(data); }

}  // namespace chre
