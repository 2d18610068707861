#include "chre/platform/platform_sensor_manager.h"

#include <cinttypes>

#include "chre/core/event_loop_manager.h"
#include "chre/core/sensor_request_manager.h"
#include "chre/platform/assert.h"
#include "chre/platform/fatal_error.h"
#include "chre/platform/log.h"
#include "chre/platform/memory.h"
#include "chre/target_platform/platform_sensor_type_helpers_base.h"
#include "vud/chre/vud_helper.h"
#include "vud/vud_critical_section.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_time.h"

namespace chre {
namespace {

constexpr uint32_t kVudClientParam = 0x40000;
// Before this framework time an empty sensor list is fatal: the board's
// sensors must be there.
constexpr uint64_t kRequiredSensorsDeadlineNs = 20 * kOneSecondInNanoseconds;
constexpr uint8_t kMaxSensorIndex = 4;
constexpr uint8_t kTransformLevelCalibrated = 3;
constexpr uint8_t kTransformLevelRaw = 1;

SensorRequestManager* requestManager() {
  return SensorRequestManagerSingleton::isInitialized() ? SensorRequestManagerSingleton::get()
                                                        : nullptr;
}

uint64_t minIntervalFor(vud::VudSensor& sensor, uint8_t type) {
  if (SensorTypeHelpers::isOneShot(type)) return UINT64_MAX;
  return static_cast<uint64_t>(sensor.GetMinDelayNs(vud::VudSensorMgr::GetMinMinDelayNs()));
}

}  // namespace

// --- PlatformSensor ---

bool PlatformSensor::reportsBiasEvents() const {
  return PlatformSensorTypeHelpersBase::reportsBias(mSensorType);
}

void PlatformSensorBase::holdVudSensor(vud::VudSensor* sensor) {
  if (sensor != nullptr) sensor->AddRef();
  vud::VudSensor* old = mVudSensor;
  mVudSensor = sensor;
  if (old != nullptr) old->Unref();
}

uint32_t PlatformSensorBase::getServerHandle() const {
  return mVudSensor != nullptr ? mVudSensor->handle() : 0;
}

void PlatformSensorBase::initBase(vud::VudSensor* sensor, uint8_t type, uint16_t targetGroupMask,
                                  uint8_t index) {
  holdVudSensor(sensor);
  mSensorType = type;
  mTargetGroupMask = targetGroupMask;
  mSensorIndex = index;
  mSensorName = sensor->name();
  mMinIntervalNs = minIntervalFor(*sensor, type);
}

void PlatformSensorBase::initWithoutFramework(uint8_t type, uint8_t index, uint16_t targetGroupMask,
                                              uint64_t minIntervalNs, const char* name) {
  holdVudSensor(nullptr);
  mSensorType = type;
  mSensorIndex = index;
  mTargetGroupMask = targetGroupMask;
  mMinIntervalNs = minIntervalNs;
  mSensorName = name;
}

// --- PlatformSensorManager ---

PlatformSensorManager::~PlatformSensorManager() = default;

void PlatformSensorManager::init() {
  if (mVudHelper == nullptr) FATAL_ERROR("No sensor framework client");
  mVudHelper->init(this, mWorker, nullptr, kVudClientParam);
  mVudHelper->registerForApPowerStateUpdates();
}

DynamicVector<Sensor> PlatformSensorManager::getSensors() {
  DynamicVector<Sensor> sensors;
  vud::VudVector<refcount::reffed_ptr<vud::VudSensor>> list;
  if (mVudHelper->getSensorList(&list) != vud::kErrNone) list.clear();
  // The framework lists the newest first; the runtime keeps them in the
  // order they were registered.
  for (uint32_t n = list.size(); n > 0; --n) {
    vud::VudSensor* vudSensor = list[n - 1].get();
    if (vudSensor->hidden) continue;
    const uint8_t index = VudHelper::getSensorIndex(*vudSensor);
    if (index >= kMaxSensorIndex) {
      LOGW("Sensor %s has too large index %d, skipping", vudSensor->name(), index);
      continue;
    }
    DynamicVector<uint8_t> types;
    if (!PlatformSensorTypeHelpersBase::convertVudToChreSensorType(vudSensor->type, &types)) {
      continue;
    }
    const uint16_t mask = targetGroupMaskForIndex(index);
    bool allOneShot = true;
    for (size_t i = 0; i < types.size(); ++i) {
      if (!sensors.emplace_back()) FATAL_ERROR("Failed to allocate new sensor");
      Sensor& sensor = sensors.back();
      sensor.initBase(vudSensor, types[i], mask, index);
      LOGI("%s, type %hhu, minInterval %llu handle %d index %hhu mask %hx", sensor.getSensorName(),
           types[i], static_cast<unsigned long long>(sensor.getMinInterval()),
           static_cast<int>(vudSensor->handle()), index, mask);
      if (!SensorTypeHelpers::isOneShot(types[i])) allOneShot = false;
    }
    if (!allOneShot && !mVudHelper->registerForStatusUpdates(vudSensor)) {
      LOGE("Failed to register for status updates for %s", vudSensor->name());
    }
  }
  if (sensors.empty()) {
    if (vud::VudGetCurrentTimeNs() < kRequiredSensorsDeadlineNs) {
      FATAL_ERROR("Missing required sensor(s)");
    }
    LOGE("Missing required sensor(s)");
  }
  return sensors;
}

bool PlatformSensorManager::configureSensor(Sensor& sensor, const SensorRequest& request) {
  vud::VudSensor* vudSensor = sensor.getVudSensor();
  if (vudSensor == nullptr) return false;
  const uint8_t type = sensor.getSensorType();
  const ReportingMode reportingMode = SensorTypeHelpers::getReportingMode(type);

  uint64_t interval = request.getInterval();
  if (interval == SensorRequest::kDefault) {
    interval = reportingMode == ReportingMode::OnChange
                   ? minIntervalFor(*vudSensor, type)
                   : static_cast<uint64_t>(vudSensor->max_delay_ns);
  }
  uint64_t latency = request.getLatency();
  if (reportingMode == ReportingMode::OneShot ||
      (latency == SensorRequest::kDefault && reportingMode == ReportingMode::OnChange)) {
    latency = 0;
  } else if (latency == SensorRequest::kDefault) {
    // The framework's sensors have no latency of their own: deliver at once.
    latency = 0;
  }
  const bool passive = sensorModeIsPassive(request.getMode());

  uint32_t handle = 0;
  SensorRequestManager* manager = requestManager();
  const bool known =
      manager != nullptr &&
      manager->getSensorHandle(type, sensor.getSensorIndex(), sensor.getTargetGroupMask(), &handle);

  // Each change of this client's own subscription is posted as a status
  // update: the framework's sampling-changed event only comes when the
  // sensor's merged configuration changes, which it does not when another
  // client already samples the sensor at this rate.
  if (request.getMode() == SensorMode::Off) {
    if (!sensor.isSubscribed()) return true;
    if (!mVudHelper->stopSampling(sensor.getServerHandle(), sensor.getSamplingId())) return false;
    sensor.setSubscribed(false);
    sensor.setSamplingId(0);
    if (known) postSamplingStatusUpdate(handle, sensor);
    return true;
  }

  if (sensor.isSubscribed()) {
    const vud::VudErr err = mVudHelper->reconfigureSampling(
        sensor.getServerHandle(), sensor.getSamplingId(), {interval, latency, passive});
    if (err == vud::kErrNone) {
      if (known) postSamplingStatusUpdate(handle, sensor);
      return true;
    }
    if (err != vud::kErrNotFound) return false;
    sensor.setSubscribed(false);
  }

  if (!known) return false;
  const VudHelper::StartSamplingParams params{
      PlatformSensorTypeHelpersBase::getVudReportingMode(reportingMode),
      interval,
      latency,
      passive,
      (sensor.getTargetGroupMask() & 0x2) == 0,
      /*enableSrc=*/true,
      SensorTypeHelpers::isCalibrated(type) ? kTransformLevelCalibrated : kTransformLevelRaw,
      handle | kVudClientParam};
  uint32_t samplingId = 0;
  if (!mVudHelper->startSampling(sensor.getServerHandle(), params, &samplingId)) return false;
  sensor.setSamplingId(samplingId);
  sensor.setSubscribed(true);
  postSamplingStatusUpdate(handle, sensor);
  return true;
}

bool PlatformSensorManager::flush(const Sensor& sensor, uint32_t* flushRequestId) {
  uint32_t handle = 0;
  SensorRequestManager* manager = requestManager();
  if (manager == nullptr ||
      !manager->getSensorHandle(sensor.getSensorType(), sensor.getSensorIndex(),
                                sensor.getTargetGroupMask(), &handle)) {
    return false;
  }
  return mVudHelper->flushAsync(sensor.getServerHandle(),
                                reinterpret_cast<void*>(uintptr_t{handle}), flushRequestId);
}

bool PlatformSensorManager::configureBiasEvents(const Sensor& sensor, bool enable,
                                                uint64_t latencyNs) {
  (void)latencyNs;
  vud::VudSensor* vudSensor = sensor.getVudSensor();
  if (vudSensor == nullptr) return false;
  if (enable) return mVudHelper->registerForBiasUpdates(vudSensor);
  mVudHelper->unregisterForBiasUpdates(vudSensor);
  return true;
}

bool PlatformSensorManager::getThreeAxisBias(const Sensor& sensor,
                                             chreSensorThreeAxisData* bias) const {
  if (!sensor.reportsBiasEvents() || sensor.getVudSensor() == nullptr) return false;
  if (!mVudHelper->getThreeAxisBias(sensor.getVudSensor()->type, bias)) return false;
  uint32_t handle = 0;
  SensorRequestManager* manager = requestManager();
  if (manager != nullptr) {
    (void)manager->getSensorHandle(sensor.getSensorType(), sensor.getSensorIndex(),
                                   sensor.getTargetGroupMask(), &handle);
  }
  bias->header.sensorHandle = handle;
  return true;
}

void PlatformSensorManager::releaseSensorDataEvent(uint16_t eventType, void* data) {
  (void)eventType;
  memoryFree(data);
}

void PlatformSensorManager::releaseSamplingStatusUpdate(chreSensorSamplingStatus* status) {
  memoryFree(status);
}

void PlatformSensorManager::releaseBiasData(uint16_t eventType, void* data) {
  (void)eventType;
  memoryFree(data);
}

// --- Callbacks of the helper (on "ChreVudWorker") ---

void PlatformSensorManagerBase::onSensorDataEvent(uint8_t sensorType, uint32_t handle,
                                                  void* event) {
  (void)sensorType;
  SensorRequestManager* manager = requestManager();
  if (manager == nullptr || manager->getSensor(handle) == nullptr) {
    memoryFree(event);
    return;
  }
  manager->handleSensorDataEvent(handle, event);
}

bool PlatformSensorManagerBase::getSensorType(uint32_t handle, uint8_t* sensorType) {
  SensorRequestManager* manager = requestManager();
  const Sensor* sensor = manager != nullptr ? manager->getSensor(handle) : nullptr;
  if (sensor == nullptr) return false;
  *sensorType = sensor->getSensorType();
  return true;
}

void PlatformSensorManagerBase::onSamplingStatusUpdate(uint8_t sensorType, uint8_t sensorIndex,
                                                       const vud::VudSensorSamplingEvent* event) {
  (void)event;  // The status is read from this client's own reporter.
  // This runs on the helper's worker, while the event loop changes the
  // subscription it reads (its sampling id, the status the runtime holds) in
  // configureSensor: read midway through a stop and a start, it gave a
  // disabled status after the enabled one, and a nanoapp checking the
  // interval dropped every batch after. The status is read on the loop,
  // between its own changes.
  if (!EventLoopManagerSingleton::isInitialized()) return;
  const uintptr_t key = (static_cast<uintptr_t>(sensorType) << 8) | sensorIndex;
  if (!EventLoopManagerSingleton::get()->postSystemEvent(
          static_cast<uint16_t>(SystemCallbackType::SensorStatusRead), reinterpret_cast<void*>(key),
          &PlatformSensorManagerBase::readSamplingStatus, this)) {
    LOGE("Sampling status of sensor type %" PRIu8 " not posted", sensorType);
  }
}

void PlatformSensorManagerBase::readSamplingStatus(uint16_t, void* data, void* extraData) {
  const auto key = reinterpret_cast<uintptr_t>(data);
  const auto sensorType = static_cast<uint8_t>(key >> 8);
  const auto sensorIndex = static_cast<uint8_t>(key & 0xFF);
  SensorRequestManager* manager = requestManager();
  if (manager == nullptr) return;
  const uint16_t mask = static_cast<uint16_t>(1 + (16 << sensorIndex));
  uint32_t handle = 0;
  if (!manager->getSensorHandle(sensorType, sensorIndex, mask, &handle)) return;
  Sensor* sensor = manager->getSensor(handle);
  if (sensor == nullptr) return;
  static_cast<PlatformSensorManagerBase*>(extraData)->postSamplingStatusUpdate(handle, *sensor);
}

void PlatformSensorManagerBase::postSamplingStatusUpdate(uint32_t handle, Sensor& sensor) {
  SensorRequestManager* manager = requestManager();
  vud::VudSensor* vudSensor = sensor.getVudSensor();
  if (manager == nullptr || vudSensor == nullptr) return;
  auto* status =
      static_cast<chreSensorSamplingStatus*>(memoryAlloc(sizeof(chreSensorSamplingStatus)));
  if (status == nullptr) {
    LOG_OOM();
    return;
  }
  *status = chreSensorSamplingStatus{};
  {
    vud::VudCriticalSection cs;
    const vud::VudSampleReporter* reporter =
        vud::VudSampleReporter::FindReporter(vudSensor->reporters(), sensor.getSamplingId());
    if (reporter != nullptr) {
      status->interval = static_cast<uint64_t>(reporter->period_ns());
      status->latency = static_cast<uint64_t>(reporter->latency_ns());
      status->enabled = reporter->period_ns() != 0;
    }
  }
  chreSensorSamplingStatus current{};
  sensor.getSamplingStatus(&current);
  if (current.interval != status->interval || current.latency != status->latency ||
      current.enabled != status->enabled) {
    manager->handleSamplingStatusUpdate(handle, status);
  } else {
    memoryFree(status);
  }
}

void PlatformSensorManagerBase::onFlushComplete(vud::VudErr error, uint32_t requestId,
                                                void* cookie) {
  SensorRequestManager* manager = requestManager();
  if (manager == nullptr) return;
  manager->handleFlushCompleteEvent(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cookie)),
                                    requestId, VudHelper::vudErrorToChreError(error));
}

void PlatformSensorManagerBase::onBiasUpdate(uint8_t sensorType, uint8_t sensorIndex,
                                             chreSensorThreeAxisData* bias) {
  SensorRequestManager* manager = requestManager();
  uint32_t handle = 0;
  if (manager == nullptr || !manager->getSensorHandle(sensorType, sensorIndex, 1, &handle)) {
    memoryFree(bias);
    return;
  }
  bias->header.sensorHandle = handle;
  manager->handleBiasEvent(handle, bias);
}

void PlatformSensorManagerBase::onHostWakeSuspendEvent(bool awake) {
  mHostAwake.store(awake);
  // The runtime's view of the host: nanoapps hear of each change.
  if (EventLoopManagerSingleton::isInitialized()) {
    EventLoopManagerSingleton::get()->getPowerControlManager().onHostWakeSuspendEvent(awake);
  }
}

}  // namespace chre
