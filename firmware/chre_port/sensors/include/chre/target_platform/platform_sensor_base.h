#pragma once

// This board's platform part of every runtime sensor: the sensor
// framework's sensor behind it (a reference of its own, which the port takes
// and releases) and the subscription the platform holds on it. Moving a
// sensor keeps its identity and starts the copy unsubscribed.

#include <cstdint>

namespace vud {
class VudSensor;
}  // namespace vud

namespace chre {

class PlatformSensorBase {
 public:
  PlatformSensorBase() = default;
  PlatformSensorBase(PlatformSensorBase&& other) { moveFrom(other); }
  PlatformSensorBase& operator=(PlatformSensorBase&& other) {
    if (this != &other) moveFrom(other);
    return *this;
  }
  ~PlatformSensorBase() { holdVudSensor(nullptr); }

  // Binds the framework sensor (which gives index, name and handle). The
  // minimum interval is all ones for one-shot types, else the framework
  // sensor's minimum delay.
  void initBase(vud::VudSensor* sensor, uint8_t type, uint16_t targetGroupMask, uint8_t index);
  // A sensor without a framework sensor behind it (tests of the request
  // manager).
  void initWithoutFramework(uint8_t type, uint8_t index, uint16_t targetGroupMask,
                            uint64_t minIntervalNs, const char* name);

  vud::VudSensor* getVudSensor() const { return mVudSensor; }
  // The framework sensor's handle; 0 without one.
  uint32_t getServerHandle() const;
  uint32_t getSamplingId() const { return mSamplingId; }
  void setSamplingId(uint32_t id) { mSamplingId = id; }
  bool isSubscribed() const { return mSamplingState != 0; }
  void setSubscribed(bool subscribed) { mSamplingState = subscribed ? 1 : 0; }

 protected:
  vud::VudSensor* mVudSensor = nullptr;
  uint32_t mSamplingId = 0;
  uint8_t mSamplingState = 0;
  uint8_t mSensorType = 0;
  uint8_t mSensorIndex = 0;
  uint16_t mTargetGroupMask = 0;
  uint64_t mMinIntervalNs = 0;
  const char* mSensorName = "";

 private:
  // Takes a reference on `sensor` (none for null) and releases the one held.
  void holdVudSensor(vud::VudSensor* sensor);
  void moveFrom(PlatformSensorBase& other) {
    holdVudSensor(other.mVudSensor);
    mSensorType = other.mSensorType;
    mSensorIndex = other.mSensorIndex;
    mTargetGroupMask = other.mTargetGroupMask;
    mMinIntervalNs = other.mMinIntervalNs;
    mSensorName = other.mSensorName;
    mSamplingId = 0;
    mSamplingState = 0;
  }
};

}  // namespace chre
