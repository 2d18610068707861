#pragma once

// The VSC glue: sensor algorithms written against the VSC C interface
// (vsc/vsc.h) run as framework sensors.
//
// Everything runs on the controller's worker "VSC": algorithm calls,
// requests, framework events and registry changes. Physical samples arrive
// on the helper's thread and only enter the pending-sample ring (64, the
// oldest dropped when full) under the pending mutex, which is never held
// while an algorithm runs. The current sensor is set only around each call
// into an algorithm; the C functions that need it are fatal without it.

#include <atomic>
#include <cstdint>
#include <span>

#include "chre/util/array_queue.h"
#include "chre/util/dynamic_vector.h"
#include "chre/util/request_multiplexer.h"
#include "vsc/vsc.h"
#include "vud/chre/vud_helper.h"
#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_registry.h"
#include "vud/vud_sensor.h"
#include "vud/vud_stat.h"
#include "vud/vud_thread.h"
#include "vud/vud_work.h"

namespace vsc {

inline constexpr char kVscWorkerThreadName[] = "VSC";
inline constexpr char kVscRequestStatName[] = "vsc_request_stat";
inline constexpr char kVscRegistryPath[] = "/vsc";
inline constexpr uint32_t kVscClientParam = 0x20000;
inline constexpr size_t kPendingSampleCapacity = 64;
inline constexpr size_t kBiasSlots = 6;
inline constexpr size_t kNoBiasSlot = kBiasSlots;
inline constexpr size_t kDisplayCount = 2;

class Controller;

// An algorithm output published as a framework sensor.
class Sensor : public vud::VudSensor {
 public:
  Sensor(const VscSensorListItem& item, Controller& controller);

  uint32_t GetDataVectorSize() override { return mValuesPerSample > 0 ? mValuesPerSample : 1; }
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  vud::VudErr ApplyConfig() override;

  const VscSensorInfo& info() const { return mSensorInfo; }
  const VscSensorControl& control() const { return mControl; }
  void* instance() const { return mInstance; }
  bool lowPower() const { return mLowPower; }

 private:
  friend class Controller;
  VscSensorInfo mSensorInfo;
  VscSensorControl mControl;
  Controller& mController;
  void* mInstance = nullptr;
  bool mLowPower = false;
  uint32_t mValuesPerSample = 1;
  uint8_t mBiasRegistered[kBiasSlots] = {};
};

// One row of "vsc_request_stat", shared by a request and its updates.
struct VscSensorRequestStat {
  char requesting_sensor[32];
  uint32_t vsc_sensor_type;
  std::atomic<int64_t> period_ns;
  std::atomic<int64_t> max_latency_ns;
};

class VscSensorRequestStatRef : public vud::VudRefCounted {
 public:
  VscSensorRequestStat record{};
  refcount::reffed_ptr<vud::VudStatRow> row;
};

// One algorithm's request on a physical sensor. All ones: default.
class VscSensorRequest {
 public:
  static constexpr uint64_t kDefault = UINT64_MAX;
  VscSensorRequest() = default;
  VscSensorRequest(Sensor* sensor, uint64_t intervalNs, uint64_t latencyNs);

  // Merged interval: the smallest; merged latency: the earliest deadline
  // minus that interval (or the smallest latency without a deadline).
  // True when interval or latency changed.
  bool mergeWith(const VscSensorRequest& other);
  bool isEquivalentTo(const VscSensorRequest& other) const {
    return mIntervalNs == other.mIntervalNs && mLatencyNs == other.mLatencyNs;
  }

  Sensor* sensor() const { return mSensor; }
  uint64_t intervalNs() const { return mIntervalNs; }
  uint64_t latencyNs() const { return mLatencyNs; }
  refcount::reffed_ptr<VscSensorRequestStatRef> stat;

 private:
  Sensor* mSensor = nullptr;
  uint64_t mIntervalNs = kDefault;
  uint64_t mLatencyNs = kDefault;
};

// The requests of all algorithms on one physical sensor.
struct PhysicalSensorRequestSet {
  uint8_t chreType = 0;
  uint8_t index = 0;
  bool flag = false;
  uint32_t serverHandle = 0;
  uint32_t samplingId = 0;
  bool active = false;
  uint32_t clientHandle = 0;
  chre::RequestMultiplexer<VscSensorRequest> requests;
  void* lastSample = nullptr;  // on-change sensors: a one-reading copy
};

// The pending-sample ring: drops the oldest sample when full.
class PendingSampleRing {
 public:
  struct Sample {
    uint8_t chreType;
    uint32_t clientHandle;
    void* batch;  // owned
  };
  ~PendingSampleRing();
  // False when a sample had to be dropped to make room.
  bool push(const Sample& sample);
  bool pop(Sample* out);
  size_t size() const { return mQueue.size(); }

 private:
  chre::ArrayQueue<Sample, kPendingSampleCapacity> mQueue;
};

// One algorithm module: its init function, the "/vsc" key that enables it
// (null: none) and the default.
struct InitConfig {
  void (*init)(void);
  const char* enableKey;
  bool enabledByDefault;
};

class Controller : public chre::VudHelperCallbackInterface {
 public:
  // `attributes` are the board's options for the "VSC" thread.
  Controller(vud::VudThreadAttributes* attributes, std::span<const InitConfig> modules);
  ~Controller() override;

  // Enqueues init() on the worker; stop() enqueues deinit() and waits.
  vud::VudErr start();
  void stop();

  // The single controller (null before vsc::Init).
  static Controller* Instance();
  static void SetInstance(Controller* controller);

  // --- The C interface's work ---
  bool addSensor(const VscSensorListItem& item, uint32_t* handle);
  bool requestSensorEvents(uint32_t vscType, uint64_t intervalNs, uint64_t latencyNs);
  bool stopSensorEvents(uint32_t vscType);
  bool requestSensorBiasEvents(uint32_t vscType, bool enable);
  bool getSensorThreeAxisBias(uint32_t vscType, chreSensorThreeAxisData* bias);
  bool publishSensorEvent(uint32_t vscType, const void* payload);
  bool getRegistryValue(uint32_t registryType, void* out, uint32_t size);
  void* memAlloc(uint32_t size);
  Sensor* currentSensorOrDie() const;

  // --- Helper callbacks (helper's thread) ---
  void onSensorDataEvent(uint8_t sensorType, uint32_t handle, void* event) override;
  bool getSensorType(uint32_t handle, uint8_t* sensorType) override;
  void onBiasUpdate(uint8_t sensorType, uint8_t sensorIndex,
                    chreSensorThreeAxisData* bias) override;

  // Enable or disable a published sensor (worker).
  bool configureSensor(Sensor* sensor, bool enable);
  // Runs `fn` on the worker with `sensor` current, and waits (tests).
  void runAsSensor(Sensor* sensor, void (*fn)(void*), void* arg);

  vud::VudWorker* worker() const { return mWorker.get(); }
  const chre::DynamicVector<refcount::reffed_ptr<Sensor>>& sensors() const { return mSensors; }
  const chre::DynamicVector<PhysicalSensorRequestSet>& requestSets() const { return mRequestSets; }
  bool enabled() const { return mEnabled != 0; }
  // The last display state of display 0 or 1.
  const vscDisplayInfo& displayInfo(size_t display) const { return mDisplayInfo[display]; }
  chre::VudHelper& helper() { return mHelper; }

 private:
  friend class Sensor;
  void init();
  void deinit();
  void initSensors();
  void deinitSensors();
  bool discoverVudSensors();
  PhysicalSensorRequestSet* findRequestSet(uint32_t vscType);
  bool addRequest(PhysicalSensorRequestSet& set, uint32_t vscType, uint64_t intervalNs,
                  uint64_t latencyNs);
  bool removeRequest(PhysicalSensorRequestSet& set, Sensor* sensor);
  bool updateSampling(PhysicalSensorRequestSet& set);
  void processPendingSamples();
  void processSample(const PendingSampleRing::Sample& sample);
  size_t biasSlotOf(uint32_t vscType) const;
  void unregisterBiasSlot(Sensor* sensor, size_t slot);
  void onRegistryEvent(vud::VudRegistryEvent* event);
  void onApPowerState(uint8_t state);
  void onDisplayInfo(uint8_t display, uint8_t status);
  template <typename Fn>
  void callAlgorithm(Sensor* sensor, Fn fn);

  static void InitWork(void* ctx);
  static void DeinitWork(void* ctx);
  static void PendingWork(void* ctx);
  static void RegistryCallback(void* ctx, vud::VudRegistryEvent* event);
  static void ApPowerCallback(void* ctx, vud::VudEvent* event);
  static void DisplayCallback(void* ctx, vud::VudEvent* event);

  vud::VudThreadAttributes* mAttributes;
  std::span<const InitConfig> mModules;
  chre::DynamicVector<refcount::reffed_ptr<Sensor>> mSensors;
  chre::VudHelper mHelper;
  chre::DynamicVector<PhysicalSensorRequestSet> mRequestSets;
  refcount::reffed_ptr<vud::VudWorker> mWorker;
  refcount::reffed_ptr<vud::VudRegistryNode> mVscNode;
  refcount::reffed_ptr<vud::VudRegistryMgr::VudRegistryEventListener> mRegistryListener;
  uint8_t mApPowerState = 0;
  vud::VudEventListener* mApPowerListener = nullptr;
  vud::VudEventListener* mDisplayListener = nullptr;
  vscDisplayInfo mDisplayInfo[kDisplayCount] = {{0, 0}, {1, 0}};
  uint8_t mEnabled = 1;
  vud::VudSensor* mBiasSensors[kBiasSlots] = {};
  uint32_t mBiasTypes[kBiasSlots] = {};
  uint8_t mBiasCounts[kBiasSlots] = {};
  size_t mBiasSensorCount = 0;
  refcount::reffed_ptr<vud::VudStatTable> mStatTable;
  vud::VudMutex mPendingMutex;
  PendingSampleRing mPending;
  Sensor* mCurrentSensor = nullptr;
  bool mStarted = false;
};

// Creates the controller with the board's VSC thread options and starts it
// (the framework's VSC stage).
vud::VudErr Init(vud::VudThreadAttributes* attributes, std::span<const InitConfig> modules);
// The image's algorithm modules (the six fusion sensors).
std::span<const InitConfig> DefaultModules();

}  // namespace vsc
