#pragma once

// The C interface of the virtual sensor core ("VSC"): what a sensor
// algorithm gives to publish a sensor, and the functions it calls.
//
// Every function but vscPublishSensor and the logging functions may only be
// called from inside one of the algorithm's VscSensorControl calls (the
// caller is then the "current sensor"); any other call is fatal.

#include <stdbool.h>
#include <stdint.h>

#include "chre/sensor.h"

#ifdef __cplusplus
extern "C" {
#endif

// A VSC sensor type: bits 0-15 the type number, bits 16-23 the name space
// (1 Android sensor types, 2 sensor-core types), bits 24-31 the index.
#define VSC_SENSOR_TYPE_ACCELEROMETER UINT32_C(0x10001)
#define VSC_SENSOR_TYPE_MAGNETIC_FIELD UINT32_C(0x10002)
#define VSC_SENSOR_TYPE_ORIENTATION UINT32_C(0x10003)
#define VSC_SENSOR_TYPE_GYROSCOPE UINT32_C(0x10004)
#define VSC_SENSOR_TYPE_GRAVITY UINT32_C(0x10009)
#define VSC_SENSOR_TYPE_LINEAR_ACCELERATION UINT32_C(0x1000a)
#define VSC_SENSOR_TYPE_ROTATION_VECTOR UINT32_C(0x1000b)
#define VSC_SENSOR_TYPE_GAME_ROTATION_VECTOR UINT32_C(0x1000f)
#define VSC_SENSOR_TYPE_GEOMAGNETIC_ROTATION_VECTOR UINT32_C(0x10014)

struct VscSensorInfo {
  uint32_t sensorType;
  const char* name;
  const char* vendor;
  int32_t version;
  float maxRange;
  float resolution;
  float power;
  int32_t minDelay;  // µs
  uint32_t fifoReservedEventCount;
  uint32_t fifoMaxEventCount;
  const char* stringType;
  const char* requiredPermission;
  int64_t maxDelay;  // µs
  uint64_t flags;    // bits 1-3: reporting mode (0 continuous)
};

struct vscDisplayInfo {
  uint8_t displayNumber;
  uint8_t displayStatus;
};

// The algorithm's operations, in this order.
struct VscSensorControl {
  void* (*getNewInstance)(void);
  bool (*configure)(void* instance, int64_t intervalNs, int64_t latencyNs);
  bool (*disable)(void* instance);
  void (*onSensorEvent)(void* instance, uint32_t vscSensorType, const void* sampleBatch);
  void (*onSensorBiasEvent)(void* instance, uint32_t vscSensorType,
                            const struct chreSensorThreeAxisData* bias);
  void (*onApPowerStateEvent)(void* instance, bool apAwake);
  void (*onDispInfoEvent)(void* instance, const struct vscDisplayInfo* info);
  void* reserved;
  // First byte: enabling a sensor that has an instance does not configure
  // it again.
  uintptr_t keepConfiguration;
};

struct VscSensorListItem {
  const struct VscSensorInfo* info;
  const struct VscSensorControl* control;
};

// Output payloads beyond the CHRE layouts.
struct vscQuaternionSensorData {
  struct chreSensorDataHeader header;
  struct {
    uint32_t timestampDelta;
    float values[4];
  } readings[1];
};
struct vscQuaternionAccuracySensorData {
  struct chreSensorDataHeader header;
  struct {
    uint32_t timestampDelta;
    float values[4];
    uint32_t accuracy;
  } readings[1];
};

bool vscPublishSensor(uint32_t* handle, const struct VscSensorListItem* item);
bool vscRequestSensorEvents(uint32_t vscSensorType, uint64_t intervalNs, uint64_t latencyNs);
bool vscStopSensorEvents(uint32_t vscSensorType);
bool vscRequestSensorBiasEvents(uint32_t vscSensorType, bool enable);
bool vscGetSensorThreeAxisBias(uint32_t vscSensorType, struct chreSensorThreeAxisData* bias);
bool vscPublishSensorEvent(uint32_t vscSensorType, const void* payload);
bool vscGetRegistryValue(uint32_t registryType, void* out, uint32_t size);
void* vscMemAlloc(uint32_t size);
void vscMemFree(void* pointer);
void VudVscLogE(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VudVscLogI(const char* format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif
