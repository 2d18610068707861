#pragma once

// Android's sensor NDK on the host: a client of the sensor service
// ("android.frameworks.sensorservice.ISensorManager/default", see
// platform/android/sensorservice).
//
// ASensorManager_getInstanceForPackage answers one manager per instance of
// the service: after the service restarts it answers a new manager, and the
// old one's queues no longer sample. An event queue is attached to a looper
// like a descriptor (ALooper_addFd with its identifier, callback and data)
// and holds up to ASENSOR_QUEUE_CAPACITY samples that ASensorEventQueue_
// getEvents has not yet taken; later ones are dropped until it is read.
// When the service's process ends, each of its queues' descriptors wakes
// its looper once (with no sample to take), so that the owner notices.
// Failures are negative errno values.

#include <android/looper.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { ASENSOR_QUEUE_CAPACITY = 256 };

typedef struct ASensorManager ASensorManager;
typedef struct ASensorEventQueue ASensorEventQueue;
typedef struct ASensor ASensor;
typedef ASensor const* ASensorRef;
typedef ASensorRef const* ASensorList;

typedef struct ASensorEvent {
  int32_t version;  // sizeof(ASensorEvent)
  int32_t sensor;   // the sensor's handle
  int32_t type;
  int32_t reserved0;
  int64_t timestamp;  // nanoseconds
  float data[16];
  uint32_t flags;
  int32_t reserved1[3];
} ASensorEvent;

ASensorManager* ASensorManager_getInstanceForPackage(const char* packageName);
// The number of sensors, with the list (valid while the manager lives,
// which is the process's life); negative on failure.
int ASensorManager_getSensorList(ASensorManager* manager, ASensorList* list);
ASensorEventQueue* ASensorManager_createEventQueue(ASensorManager* manager, ALooper* looper,
                                                   int ident, ALooper_callbackFunc callback,
                                                   void* data);
int ASensorManager_destroyEventQueue(ASensorManager* manager, ASensorEventQueue* queue);

int ASensorEventQueue_enableSensor(ASensorEventQueue* queue, ASensor const* sensor);
int ASensorEventQueue_disableSensor(ASensorEventQueue* queue, ASensor const* sensor);
int ASensorEventQueue_setEventRate(ASensorEventQueue* queue, ASensor const* sensor, int32_t usec);
// Takes up to `count` samples, oldest first; 0 when none waits.
ssize_t ASensorEventQueue_getEvents(ASensorEventQueue* queue, ASensorEvent* events, size_t count);

const char* ASensor_getName(ASensor const* sensor);
const char* ASensor_getStringType(ASensor const* sensor);
int ASensor_getType(ASensor const* sensor);
int ASensor_getHandle(ASensor const* sensor);
int ASensor_getMinDelay(ASensor const* sensor);
bool ASensor_isWakeUpSensor(ASensor const* sensor);

#ifdef __cplusplus
}
#endif
