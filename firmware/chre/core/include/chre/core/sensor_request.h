#pragma once

// One nanoapp's request for a sensor (mode, interval, latency, bias) and the
// merge of requests into the sensor's maximal request.

#include <cstdint>

#include "chre/core/event_loop_common.h"

namespace chre {

enum class SensorMode : uint8_t {
  Off = 0,
  ActiveContinuous = 1,
  ActiveOneShot = 2,
  PassiveContinuous = 3,
  PassiveOneShot = 4,
};

// The name used in logs ("Off", "ActiveContinuous", ...).
const char* getSensorModeName(SensorMode mode);
// The nanoapp API's configure mode as a sensor mode (unknown modes: Off).
SensorMode getSensorModeFromEnum(int configureMode);
inline bool sensorModeIsActive(SensorMode m) {
  return m == SensorMode::ActiveContinuous || m == SensorMode::ActiveOneShot;
}
inline bool sensorModeIsPassive(SensorMode m) {
  return m == SensorMode::PassiveContinuous || m == SensorMode::PassiveOneShot;
}
inline bool sensorModeIsContinuous(SensorMode m) {
  return m == SensorMode::ActiveContinuous || m == SensorMode::PassiveContinuous;
}
inline bool sensorModeIsOneShot(SensorMode m) {
  return m == SensorMode::ActiveOneShot || m == SensorMode::PassiveOneShot;
}

class SensorRequest {
 public:
  // All ones: the sensor's default.
  static constexpr uint64_t kDefault = UINT64_MAX;
  // Any other value at or above 2^63 is stored as this.
  static constexpr uint64_t kMaxValue = INT64_MAX;

  // Off, default interval and latency, not tied to a nanoapp.
  SensorRequest() = default;
  SensorRequest(SensorMode mode, uint64_t intervalNs, uint64_t latencyNs)
      : SensorRequest(kInvalidInstanceId, mode, intervalNs, latencyNs) {}
  SensorRequest(uint16_t instanceId, SensorMode mode, uint64_t intervalNs, uint64_t latencyNs);

  // Same mode, interval, latency and bias flag.
  bool isEquivalentTo(const SensorRequest& other) const;
  // Mode, interval and latency equal; the bias flag differs.
  bool onlyBiasRequestUpdated(const SensorRequest& other) const;
  // Merges `request` into this one (fastest interval, earliest deadline,
  // strongest mode, bias if anyone wants it); true when anything changed.
  bool mergeWith(const SensorRequest& request);

  uint64_t getInterval() const { return mIntervalNs; }
  uint64_t getLatency() const { return mLatencyNs; }
  SensorMode getMode() const { return mMode; }
  uint16_t getInstanceId() const { return mInstanceId; }
  bool getBiasUpdatesRequested() const { return mBiasUpdatesRequested; }
  void setBiasUpdatesRequested(bool requested) { mBiasUpdatesRequested = requested; }
  void setInterval(uint64_t intervalNs) { mIntervalNs = clamp(intervalNs); }
  void setLatency(uint64_t latencyNs) { mLatencyNs = clamp(latencyNs); }

 private:
  static uint64_t clamp(uint64_t value) {
    return (value != kDefault && value > kMaxValue) ? kMaxValue : value;
  }

  uint64_t mIntervalNs = kDefault;
  uint64_t mLatencyNs = kDefault;
  uint16_t mInstanceId = kInvalidInstanceId;
  SensorMode mMode = SensorMode::Off;
  bool mBiasUpdatesRequested = false;
};

}  // namespace chre
