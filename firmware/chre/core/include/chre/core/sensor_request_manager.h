#pragma once

// The runtime's sensors and every nanoapp's request for each of them.
//
// API calls, system callbacks and the fan-out of events to nanoapps run on
// the event loop. The handle* operations are called by the platform on the
// sensor framework's workers: they only read the sensor list (fixed after
// init), the flush flags and the lock-protected sampling status, cancel a
// timer and post to the loop. A sensor handle is the sensor's index.
//
// Requests of one sensor are merged (RequestMultiplexer) and the platform is
// reconfigured only when the merged request changes; adds and updates the
// platform refuses are rolled back. Flushes wait in one queue of 16 with a
// 5 s deadline each; one flush per sensor is in flight at a time.

#include <cstddef>
#include <cstdint>

#include "chre.h"
#include "chre/core/nanoapp.h"
#include "chre/core/sensor.h"
#include "chre/core/sensor_request.h"
#include "chre/platform/platform_sensor_manager.h"
#include "chre/util/dynamic_vector.h"
#include "chre/util/fixed_size_vector.h"
#include "chre/util/non_copyable.h"
#include "chre/util/singleton.h"
#include "chre/util/time.h"

namespace chre {

class SensorRequestManager : public NonCopyable {
 public:
  static constexpr size_t kMaxFlushRequests = 16;
  static constexpr uint64_t kFlushTimeoutNs = 5 * kOneSecondInNanoseconds;
  static constexpr size_t kMaxLogEntries = 15;
  static constexpr uint32_t kInvalidHandle = UINT32_MAX;

  explicit SensorRequestManager(PlatformSensorManager& platformSensorManager)
      : mPlatformSensorManager(platformSensorManager) {}
  ~SensorRequestManager();

  // Initialises the platform and takes its sensor list.
  void init();

  bool getSensorHandle(uint8_t sensorType, uint8_t sensorIndex, uint16_t targetGroupMask,
                       uint32_t* sensorHandle) const;
  // Every nanoapp's group mask is 1 on this board.
  bool getSensorHandleForNanoapp(uint8_t sensorType, uint8_t sensorIndex, const Nanoapp& nanoapp,
                                 uint32_t* sensorHandle) const;
  bool getSensorInfo(uint32_t sensorHandle, const Nanoapp& nanoapp, chreSensorInfo* info) const;
  bool setSensorRequest(Nanoapp* nanoapp, uint32_t sensorHandle,
                        const SensorRequest& sensorRequest);
  bool configureBiasEvents(Nanoapp* nanoapp, uint32_t sensorHandle, bool enable);
  bool getThreeAxisBias(uint32_t sensorHandle, chreSensorThreeAxisData* bias) const;
  bool getSensorSamplingStatus(uint32_t sensorHandle, chreSensorSamplingStatus* status) const;
  bool flushAsync(Nanoapp* nanoapp, uint32_t sensorHandle, const void* cookie);
  // Turns off every request of the nanoapp; the number of sensors released.
  uint32_t disableAllSubscriptions(Nanoapp* nanoapp);
  bool removeAllRequests(uint32_t sensorHandle);

  // From the platform, on its threads.
  void handleSensorDataEvent(uint32_t sensorHandle, void* event);
  void handleSamplingStatusUpdate(uint32_t sensorHandle, chreSensorSamplingStatus* status);
  void handleBiasEvent(uint32_t sensorHandle, void* biasData);
  void handleFlushCompleteEvent(uint32_t sensorHandle, uint32_t flushRequestId, uint8_t errorCode);
  // Free callback of one-shot events delivered to nanoapps.
  void releaseOneShotSensorDataEvent(uint16_t eventType, void* eventData);

  // Appends the debug dump's text to `buffer` (NUL-terminated); the number
  // of characters written.
  size_t logStateToBuffer(char* buffer, size_t size) const;

  const DynamicVector<Sensor>& getSensors() const { return mSensors; }
  Sensor* getSensor(uint32_t sensorHandle);
  const Sensor* getSensor(uint32_t sensorHandle) const;
  size_t getFlushRequestCount() const { return mFlushRequestQueue.size(); }
  PlatformSensorManager& getPlatformSensorManager() { return mPlatformSensorManager; }

 private:
  struct FlushRequest {
    uint64_t deadlineTimestampNs;
    uint32_t sensorHandle;
    const void* cookie;
    uint16_t nanoappInstanceId;
    bool isActive;
  };
  struct SensorRequestLog {
    uint64_t timestampNs;
    uint64_t intervalNs;
    uint64_t latencyNs;
    uint32_t sensorHandle;
    uint16_t instanceId;
    SensorMode mode;
  };
  struct SamplingStatusLog {
    uint64_t timestampNs;
    uint64_t intervalNs;
    uint64_t latencyNs;
    uint32_t sensorHandle;
    bool enabled;
  };
  // A ring whose oldest entry is overwritten.
  template <typename T>
  struct LogRing {
    T entries[kMaxLogEntries] = {};
    size_t next = 0;
    size_t count = 0;
    void push(const T& entry) {
      entries[next] = entry;
      next = (next + 1) % kMaxLogEntries;
      if (count < kMaxLogEntries) ++count;
    }
    // i = 0 is the newest.
    const T& newest(size_t i) const {
      return entries[(next + kMaxLogEntries - 1 - i) % kMaxLogEntries];
    }
  };
  struct OneShotEvent {
    void* event;
    uint32_t refCount;
  };

  bool isValidHandle(uint32_t sensorHandle, int line) const;
  bool addRequest(Sensor& sensor, const SensorRequest& request, bool* requestChanged);
  bool updateRequest(Sensor& sensor, size_t updateIndex, const SensorRequest& request,
                     bool* requestChanged);
  bool removeRequest(Sensor& sensor, size_t removeIndex, bool* requestChanged);
  bool configurePlatformSensor(Sensor& sensor, const SensorRequest& previousMaximalRequest);
  void unregisterSensorEvents(Nanoapp* nanoapp, const Sensor& sensor);
  void addSensorRequestLog(uint16_t instanceId, uint32_t sensorHandle,
                           const SensorRequest& request);

  uint8_t makeFlushRequest(FlushRequest& request);
  bool makeFlushRequestAt(size_t index, uint8_t* errorCode);
  void completeFlushRequestAt(size_t index, uint8_t errorCode);
  void onFlushComplete(uint32_t sensorHandle, uint8_t errorCode);
  void onFlushTimeout(uint32_t sensorHandle);
  void cancelFlushRequests(uint32_t sensorHandle, uint16_t instanceId);
  void dispatchNextFlushRequest(uint32_t sensorHandle);
  void postFlushCompleteEvent(uint32_t sensorHandle, uint8_t errorCode, const FlushRequest& req);

  void onSamplingStatusUpdate(uint32_t sensorHandle, chreSensorSamplingStatus* status);
  void onOneShotEvent(uint32_t sensorHandle, void* event);
  void onLastEventUpdate(uint32_t sensorHandle, void* event);

  static void lastEventCallback(uint16_t type, void* data, void* extraData);
  static void statusCallback(uint16_t type, void* data, void* extraData);
  static void flushCompleteCallback(uint16_t type, void* data, void* extraData);
  static void flushTimeoutCallback(uint16_t type, void* data, void* extraData);
  static void oneShotCallback(uint16_t type, void* data, void* extraData);
  static void oneShotFreeCallback(uint16_t eventType, void* eventData);

  PlatformSensorManager& mPlatformSensorManager;
  DynamicVector<Sensor> mSensors;
  FixedSizeVector<FlushRequest, kMaxFlushRequests> mFlushRequestQueue;
  LogRing<SensorRequestLog> mSensorRequestLogs;
  LogRing<SamplingStatusLog> mSamplingStatusLogs;
  DynamicVector<OneShotEvent> mOneShotEvents;
};

using SensorRequestManagerSingleton = Singleton<SensorRequestManager>;

}  // namespace chre
