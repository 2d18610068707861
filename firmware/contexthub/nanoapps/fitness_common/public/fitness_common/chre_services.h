#pragma once

// The runtime calls and event layouts of services the fitness nanoapps use
// beyond the core API: GNSS location sessions and user-setting events (the
// runtime's own declarations) and the activity-event extension.

#include <cstddef>
#include <cstdint>

#include "chre/gnss.h"
#include "chre/user_settings.h"

// Publishes an activity-recognition event (type 0x8004) to the system.
bool chrexPublishArEvent(const void* event_data, uint16_t event_type);

namespace fitness {

inline constexpr uint16_t kEventTimer = 0x0002;
inline constexpr uint16_t kEventHostMessage = 0x0001;
inline constexpr uint16_t kEventNanoappStopped = 0x0004;
inline constexpr uint16_t kEventHostAwake = 0x0005;
inline constexpr uint16_t kEventHostAsleep = 0x0006;
inline constexpr uint16_t kEventDebugDump = 0x0007;
inline constexpr uint16_t kEventAccelerometer = 0x0101;
inline constexpr uint16_t kEventGyroscope = 0x0106;
inline constexpr uint16_t kEventPressure = 0x010A;
inline constexpr uint16_t kEventStepCounter = 0x0118;
inline constexpr uint16_t kEventHeartRate = 0x01C1;
inline constexpr uint16_t kEventOnBody = 0x01C4;
inline constexpr uint16_t kEventCadence = 0x01D0;
inline constexpr uint16_t kEventGnssAsyncResult = 0x0300;
inline constexpr uint16_t kEventGnssLocation = 0x0301;
inline constexpr uint16_t kEventUserSettingChanged = 0x0340;
inline constexpr uint16_t kEventInferenceResult = 0x7000;

inline constexpr uint8_t kSensorOnBody = 196;
inline constexpr uint8_t kSensorHeartRate = 193;
inline constexpr uint8_t kSensorCadence = 208;

inline constexpr uint8_t kSettingLocation = 0;
inline constexpr uint8_t kSettingEnabled = 1;

// GNSS request types of an async result.
inline constexpr uint8_t kGnssRequestLocationSessionStart = 1;
inline constexpr uint8_t kGnssRequestLocationSessionStop = 2;
// The error code of a GNSS function the user switched off.
inline constexpr uint8_t kGnssErrorFunctionDisabled = 7;

// Location fix flags.
inline constexpr uint16_t kGnssHasSpeed = 1 << 2;
inline constexpr uint16_t kGnssHasBearing = 1 << 3;
inline constexpr uint16_t kGnssHasAccuracy = 1 << 4;

// The location event (48 bytes).
struct GnssLocationEvent {
  uint64_t timestamp_ms;  // UTC
  int32_t latitude_deg_e7;
  int32_t longitude_deg_e7;
  float altitude;
  float speed;
  float bearing;
  float accuracy;
  uint16_t flags;
  uint8_t source;
  uint8_t reserved;
  float altitude_accuracy;
  float speed_accuracy;
  float bearing_accuracy;
};
static_assert(sizeof(GnssLocationEvent) == 48, "location event layout");

// The result of an asynchronous GNSS request, in the runtime's layout.
struct GnssAsyncResult {
  uint8_t request_type;
  bool success;
  uint8_t error_code;
  uint8_t reserved;
  const void* cookie;
};
static_assert(sizeof(GnssAsyncResult) == sizeof(chreAsyncResult) &&
                  offsetof(GnssAsyncResult, error_code) == offsetof(chreAsyncResult, errorCode) &&
                  offsetof(GnssAsyncResult, cookie) == offsetof(chreAsyncResult, cookie),
              "async result layout");

// The result of an inference request (event 0x7000).
struct TflmInferenceResult {
  const void* cookie;
  bool success;
  uint32_t output_size;
  const void* output;
};

// A user-setting change.
struct UserSettingChange {
  uint8_t setting;
  uint8_t state;
};

}  // namespace fitness
