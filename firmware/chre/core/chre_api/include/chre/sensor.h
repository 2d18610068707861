#pragma once

// Sensors of the nanoapp API: sensor types, the event layouts of samples,
// sampling status, bias and flush completion, and the calls that find,
// describe and configure a sensor.

#include <stdbool.h>
#include <stdint.h>

#include "chre/common.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CHRE_SENSOR_TYPE_ACCELEROMETER UINT8_C(1)
#define CHRE_SENSOR_TYPE_INSTANT_MOTION_DETECT UINT8_C(2)
#define CHRE_SENSOR_TYPE_STATIONARY_DETECT UINT8_C(3)
#define CHRE_SENSOR_TYPE_GYROSCOPE UINT8_C(6)
#define CHRE_SENSOR_TYPE_UNCALIBRATED_GYROSCOPE UINT8_C(7)
#define CHRE_SENSOR_TYPE_GEOMAGNETIC_FIELD UINT8_C(8)
#define CHRE_SENSOR_TYPE_UNCALIBRATED_GEOMAGNETIC_FIELD UINT8_C(9)
#define CHRE_SENSOR_TYPE_PRESSURE UINT8_C(10)
#define CHRE_SENSOR_TYPE_LIGHT UINT8_C(12)
#define CHRE_SENSOR_TYPE_PROXIMITY UINT8_C(13)
#define CHRE_SENSOR_TYPE_STEP_DETECT UINT8_C(23)
#define CHRE_SENSOR_TYPE_STEP_COUNTER UINT8_C(24)
#define CHRE_SENSOR_TYPE_SIGNIFICANT_MOTION UINT8_C(28)
#define CHRE_SENSOR_TYPE_HINGE_ANGLE UINT8_C(36)
#define CHRE_SENSOR_TYPE_UNCALIBRATED_ACCELEROMETER UINT8_C(55)
#define CHRE_SENSOR_TYPE_ACCELEROMETER_TEMPERATURE UINT8_C(56)
#define CHRE_SENSOR_TYPE_GYROSCOPE_TEMPERATURE UINT8_C(57)
#define CHRE_SENSOR_TYPE_GEOMAGNETIC_FIELD_TEMPERATURE UINT8_C(58)
// Types from here on are the board's vendor types.
#define CHRE_SENSOR_TYPE_VENDOR_START UINT8_C(192)

// Sample events are this base plus the sensor type.
#define CHRE_EVENT_SENSOR_DATA_EVENT_BASE UINT16_C(0x0100)
#define CHRE_EVENT_SENSOR_SAMPLING_CHANGE UINT16_C(0x0200)
#define CHRE_EVENT_SENSOR_GYROSCOPE_BIAS_INFO UINT16_C(0x0201)
#define CHRE_EVENT_SENSOR_GEOMAGNETIC_FIELD_BIAS_INFO UINT16_C(0x0202)
#define CHRE_EVENT_SENSOR_ACCELEROMETER_BIAS_INFO UINT16_C(0x0203)
#define CHRE_EVENT_SENSOR_FLUSH_COMPLETE UINT16_C(0x0204)
#define CHRE_EVENT_SENSOR_UNCALIBRATED_GYROSCOPE_BIAS_INFO UINT16_C(0x0205)
#define CHRE_EVENT_SENSOR_UNCALIBRATED_GEOMAGNETIC_FIELD_BIAS_INFO UINT16_C(0x0206)
#define CHRE_EVENT_SENSOR_UNCALIBRATED_ACCELEROMETER_BIAS_INFO UINT16_C(0x0207)

// "Use the sensor's own default" for an interval or a latency.
#define CHRE_SENSOR_INTERVAL_DEFAULT UINT64_C(0xFFFFFFFFFFFFFFFF)
#define CHRE_SENSOR_LATENCY_DEFAULT UINT64_C(0xFFFFFFFFFFFFFFFF)
#define CHRE_SENSOR_LATENCY_ASAP UINT64_C(0)

#define CHRE_SENSOR_ACCURACY_UNKNOWN UINT8_C(0)
#define CHRE_SENSOR_ACCURACY_UNRELIABLE UINT8_C(1)
#define CHRE_SENSOR_ACCURACY_LOW UINT8_C(2)
#define CHRE_SENSOR_ACCURACY_MEDIUM UINT8_C(3)
#define CHRE_SENSOR_ACCURACY_HIGH UINT8_C(4)

// The header of every sample event (16 bytes); the readings follow it.
struct chreSensorDataHeader {
  uint64_t baseTimestamp;
  uint32_t sensorHandle;
  uint16_t readingCount;
  uint8_t accuracy;
  uint8_t reserved;
};

struct chreSensorThreeAxisData {
  struct chreSensorDataHeader header;
  struct chreSensorThreeAxisSampleData {
    uint32_t timestampDelta;
    float values[3];
  } readings[1];
};

struct chreSensorOccurrenceData {
  struct chreSensorDataHeader header;
  struct chreSensorOccurrenceSampleData {
    uint32_t timestampDelta;
  } readings[1];
};

struct chreSensorFloatData {
  struct chreSensorDataHeader header;
  struct chreSensorFloatSampleData {
    uint32_t timestampDelta;
    float value;
  } readings[1];
};

struct chreSensorByteData {
  struct chreSensorDataHeader header;
  struct chreSensorByteSampleData {
    uint32_t timestampDelta;
    uint8_t value;
    uint8_t padding[3];
  } readings[1];
};

struct chreSensorUint64Data {
  struct chreSensorDataHeader header;
  struct chreSensorUint64SampleData {
    uint32_t timestampDelta;
    uint32_t padding;
    uint64_t value;
  } readings[1];
};

struct chreSensorSamplingStatus {
  uint64_t interval;
  uint64_t latency;
  bool enabled;
};

struct chreSensorSamplingStatusEvent {
  uint32_t sensorHandle;
  struct chreSensorSamplingStatus status;
};

struct chreSensorFlushCompleteEvent {
  uint32_t sensorHandle;
  uint8_t errorCode;
  uint8_t reserved[3];
  const void* cookie;
};

struct chreSensorInfo {
  const char* sensorName;
  uint8_t sensorType;
  uint8_t isOnChange : 1;
  uint8_t isOneShot : 1;
  uint8_t reportsBiasEvents : 1;
  uint8_t supportsPassiveMode : 1;
  uint8_t unusedFlags : 4;
  // Filled for nanoapps built for API 1.1 and later.
  uint64_t minInterval;
  uint8_t sensorIndex;
};

// Bit 0: active (the sensor is powered for this request); bit 1: continuous;
// bit 2: one-shot.
enum chreSensorConfigureMode {
  CHRE_SENSOR_CONFIGURE_MODE_DONE = 0,
  CHRE_SENSOR_CONFIGURE_MODE_PASSIVE_CONTINUOUS = 2,
  CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS = 3,
  CHRE_SENSOR_CONFIGURE_MODE_PASSIVE_ONE_SHOT = 4,
  CHRE_SENSOR_CONFIGURE_MODE_ONE_SHOT = 5,
};

// The handle of the first sensor of `sensorType` (index 0).
bool chreSensorFindDefault(uint8_t sensorType, uint32_t* handle);
bool chreSensorFind(uint8_t sensorType, uint8_t sensorIndex, uint32_t* handle);
bool chreGetSensorInfo(uint32_t sensorHandle, struct chreSensorInfo* info);
bool chreGetSensorSamplingStatus(uint32_t sensorHandle, struct chreSensorSamplingStatus* status);
bool chreSensorConfigure(uint32_t sensorHandle, enum chreSensorConfigureMode mode,
                         uint64_t interval, uint64_t latency);
// chreSensorConfigure with the sensor's default interval and latency; for
// CHRE_SENSOR_CONFIGURE_MODE_DONE, where neither matters. Inline, so a
// nanoapp loaded from the host reaches it through chreSensorConfigure, which
// the runtime exports.
static inline bool chreSensorConfigureModeOnly(uint32_t sensorHandle,
                                               enum chreSensorConfigureMode mode) {
  return chreSensorConfigure(sensorHandle, mode, CHRE_SENSOR_INTERVAL_DEFAULT,
                             CHRE_SENSOR_LATENCY_DEFAULT);
}
bool chreSensorConfigureBiasEvents(uint32_t sensorHandle, bool enable);
bool chreSensorGetThreeAxisBias(uint32_t sensorHandle, struct chreSensorThreeAxisData* bias);
bool chreSensorFlushAsync(uint32_t sensorHandle, const void* cookie);

#ifdef __cplusplus
}
#endif
