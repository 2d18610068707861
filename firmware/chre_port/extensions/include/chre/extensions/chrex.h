#pragma once

// The board's extensions of the nanoapp API: functions named chrex* that
// reach firmware services the standard API does not (ML inference, the
// sensor framework's registry, GATT notifications on the offloaded link,
// the motion-gating line, heart-rate gating), and the records they pass.
// Every function is called by a nanoapp on the context hub's thread.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Event types the extensions post.
#define CHREX_EVENT_PPG_OPERATION_SWITCH UINT16_C(468)
#define CHREX_EVENT_TFLM_INFERENCE_RESULT UINT16_C(0x7000)
#define CHREX_EVENT_HEART_RATE_GATING_ON UINT16_C(0x7010)
#define CHREX_EVENT_HEART_RATE_GATING_OFF UINT16_C(0x7011)

// Vendor sensor types of the optical front end.
#define CHREX_SENSOR_TYPE_PPG UINT8_C(201)
#define CHREX_SENSOR_TYPE_PPG_CONTROLLER UINT8_C(202)

// --- Inference -------------------------------------------------------------

// Models a nanoapp may ask for (1-18).
enum chrexTflmModelId {
  CHREX_TFLM_MODEL_ACTIVITY_RECOGNITION = 1,
  CHREX_TFLM_MODEL_FALL_DETECTION = 2,
  CHREX_TFLM_MODEL_HEART_RATE = 3,
  CHREX_TFLM_MODEL_4 = 4,
  CHREX_TFLM_MODEL_RUNNING_DYNAMICS_VO = 5,
  CHREX_TFLM_MODEL_RUNNING_DYNAMICS_GCT = 6,
  CHREX_TFLM_MODEL_7 = 7,
  CHREX_TFLM_MODEL_SLEEP = 8,
  CHREX_TFLM_MODEL_SLEEP_APNEA = 9,
  CHREX_TFLM_MODEL_RUNNING_DYNAMICS_ENCODER = 10,
  CHREX_TFLM_MODEL_PPG_ML_SENSING = 11,
  CHREX_TFLM_MODEL_RUN_DETECTOR = 12,
  CHREX_TFLM_MODEL_SENSOR_COMPRESSION = 13,
  CHREX_TFLM_MODEL_14 = 14,
  CHREX_TFLM_MODEL_15 = 15,
  CHREX_TFLM_MODEL_16 = 16,
  CHREX_TFLM_MODEL_17 = 17,
  CHREX_TFLM_MODEL_HEALTH = 18,
};

struct chrexTflmInferenceRequest {
  const void* cookie;  // returned untouched in the result
  uint8_t modelId;     // a chrexTflmModelId
  uint32_t inputSize;
  const void* input;  // read during the call only
};

// The data of event 0x7000; the output bytes follow the record in the same
// allocation.
struct chrexTflmInferenceResult {
  const void* cookie;
  bool success;
  uint32_t outputSize;  // 0 after a failure
  const void* output;   // null after a failure
  uint16_t instanceId;  // the requester
};

// Queues an inference; its result arrives as event 0x7000 to the caller
// only, also when the inference fails. False (nothing queued) for a model
// outside 1-18 or when the request cannot be made.
bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest* request);

// --- Registry, Bluetooth, gating -------------------------------------------

// Sets a string property of the sensor framework's registry, creating the
// node's path. Built-in nanoapps only: a nanoapp loaded from the host gets
// false.
bool chrexSetVudRegistryProp(const char* path, const char* name, const char* value);

// A GATT notification on a host LE connection: 0 sent, 2 invalid argument,
// 3 unavailable, 5 unimplemented, 1 any other error.
uint8_t chrexBleSendNotify(uint16_t connectionHandle, uint16_t attributeHandle, const uint8_t* data,
                           uint32_t length);

// Motion gating on drives the board's gating line low, off drives it high.
bool chrexBleSendMotionGatingEvent(bool gate);

// Registers (or unregisters) the caller for events 0x7010 (heart-rate
// delivery gated) and 0x7011 (no longer gated); a registration receives at
// once the event of the heart-rate sensor's last request, if it made one.
// Always true.
bool chrexRegisterForHeartRateGatingEvents(bool enable);

// The heart-rate algorithm's gating callback: posts 0x7010 or 0x7011.
void chrexPostGatingHeartRateEvent(bool gate);

// Heart-rate values computed by a nanoapp (sensor type 193 only) go to the
// heart-rate sensor, one per reading at its absolute time; false for any
// other type.
struct chreSensorFloatData;
bool chrexPublishFloatSensorSample(uint8_t sensorType, const struct chreSensorFloatData* data);

// --- PPG records ------------------------------------------------------------

struct chrexPpgLedChannel {
  uint8_t led;           // LED type index
  uint32_t channelMask;  // bits 0-12
};

struct chrexPpgChannelInfo {
  uint8_t ledType;
  uint8_t ledId;
  uint8_t channelType;
  uint32_t categories;
  uint8_t ambientPhase;
  uint8_t ledPhase;
  uint8_t pdMask;
  int16_t ambientFifoId[2];  // -1: none
  int16_t ledFifoId;         // -1: none
};

#define CHREX_PPG_MAX_TIAS 4
struct chrexPpgPhaseSample {
  float ledCurrent;
  struct {
    float feedbackResistance;
    float offsetCurrent;
  } tia[CHREX_PPG_MAX_TIAS];
  uint8_t numTias;
};

#define CHREX_PPG_MAX_CHANNELS 64
#define CHREX_PPG_MAX_PHASES 24
struct chrexPpgOpContext {
  uint16_t operationId;
  uint32_t channelCount;
  struct chrexPpgChannelInfo channels[CHREX_PPG_MAX_CHANNELS];
  uint32_t phaseCount;
  struct chrexPpgPhaseSample phases[CHREX_PPG_MAX_PHASES];
};

// The data of event 468: the new operation's context.
typedef struct chrexPpgOpContext chrexPpgSensorAfeOperationSwitchEventData;

// A reading of the PPG controller vendor sensor.
struct chrexSensorPpgControllerSampleData {
  uint32_t timestampDelta;
  float values[10];  // phase id, LED current, four {resistance, offset}
};

#ifdef __cplusplus
}  // extern "C"
#endif
