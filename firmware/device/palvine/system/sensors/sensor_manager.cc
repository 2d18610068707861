#define PW_LOG_MODULE_NAME "SENSORS"

#include "vek/device/palvine/sensor_manager.h"

#include <new>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/device/palvine/thread_options.h"
#include "vud/vud_small_servers.h"
#include "vud/vud_startup_mgr.h"

namespace vek::device::palvine::system::sensors {
namespace {

using vud::VudErr;

VudErr CreateWorker(const char* name, const pw::thread::freertos::Options& options,
                    vud::VudThreadAttributes* attrs, refcount::reffed_ptr<vud::VudWorker>* out) {
  attrs->SetOptions(&options);
  return vud::VudWorkMgr::CreateWorker(name, out, vud::kVudHeapMain, attrs);
}

vud::VudPrecondition* Stage(vud::VudStartupStage stage) {
  vud::VudStartupMgr* startup = vud::VudStartupMgr::Instance();
  return startup != nullptr ? startup->GetPrecondition(stage) : nullptr;
}

// One set of attributes per worker thread, alive as long as the thread.
vud::VudThreadAttributes default_worker_attrs;
vud::VudThreadAttributes sample_processing_attrs;
vud::VudThreadAttributes afe_attrs;
vud::VudThreadAttributes imu_attrs;
vud::VudThreadAttributes low_latency_attrs;
vud::VudThreadAttributes algo_attrs;
vud::VudThreadAttributes low_priority_attrs;
vud::VudThreadAttributes fused_sensor_attrs;

}  // namespace

VudErr SensorManager::Init() {
  const VudErr err = InternalInit();
  if (err != vud::kErrNone) Deinit();
  return err;
}

VudErr SensorManager::InternalInit() {
  VudErr err = CreateWorker("Default Worker", DefaultSensorWorkerThreadOptions(),
                            &default_worker_attrs, &default_worker_);
  if (err != vud::kErrNone) return err;
  vud::VudPrecondition* buses = Stage(vud::kVudStageBusesReady);
  vud::VudPrecondition* devices = Stage(vud::kVudStagePhysicalDevicesReady);
  if (buses == nullptr || devices == nullptr) return vud::kErrInvalidState;
  err = buses->met_event_type()->AddListener(default_worker_.get(), &OnBusesReady, this,
                                             &buses_ready_listener_);
  if (err != vud::kErrNone) return err;
  return devices->met_event_type()->AddListener(default_worker_.get(), &OnPhysicalDevicesReady,
                                                this, &physical_devices_ready_listener_);
}

void SensorManager::Deinit() {
  if (buses_ready_listener_ != nullptr) {
    if (vud::VudPrecondition* p = Stage(vud::kVudStageBusesReady)) {
      p->met_event_type()->RemoveListener(buses_ready_listener_);
    }
    buses_ready_listener_ = nullptr;
  }
  if (physical_devices_ready_listener_ != nullptr) {
    if (vud::VudPrecondition* p = Stage(vud::kVudStagePhysicalDevicesReady)) {
      p->met_event_type()->RemoveListener(physical_devices_ready_listener_);
    }
    physical_devices_ready_listener_ = nullptr;
  }
  for (WorkerGroup* g : {&afe_, &imu_, &low_latency_}) *g = WorkerGroup{};
  for (refcount::reffed_ptr<vud::VudWorker>* w :
       {&fused_sensor_worker_, &low_priority_worker_, &algo_worker_, &sample_processing_worker_,
        &default_worker_}) {
    if (*w) (*w)->Stop();
    *w = nullptr;
  }
}

void SensorManager::OnBusesReady(void* ctx, vud::VudEvent* event) {
  (void)event;
  static_cast<SensorManager*>(ctx)->BusesReadyHandler();
}

void SensorManager::OnPhysicalDevicesReady(void* ctx, vud::VudEvent* event) {
  (void)event;
  static_cast<SensorManager*>(ctx)->PhysicalDevicesReadyHandler();
}

void SensorManager::BusesReadyHandler() {
  PW_CHECK_OK(vud::VudErrToPwStatus(InitPhysicalDeviceMgrs()));
}

void SensorManager::PhysicalDevicesReadyHandler() {
  PW_CHECK_OK(vud::VudErrToPwStatus(InitVirtualDeviceMgrs()));
}

VudErr SensorManager::InitPhysicalDeviceMgrs() {
  VudErr err =
      CreateWorker("Sensor Sample Processing Worker", SensorSampleProcessingWorkerThreadOptions(),
                   &sample_processing_attrs, &sample_processing_worker_);
  if (err != vud::kErrNone) return err;
  InitDeviceMgrs(default_worker_mgrs_, default_worker_);
  if ((err = InitAfeWorkers()) != vud::kErrNone) return err;
  if ((err = InitImuWorkers()) != vud::kErrNone) return err;
  if ((err = InitLowLatencyWorkers()) != vud::kErrNone) return err;
  if ((err = vud::VudDispInfoServerMgr::Init()) != vud::kErrNone) return err;
  vud::VudPrecondition* ready = Stage(vud::kVudStageDeviceMgrsReady);
  if (ready == nullptr) return vud::kErrInvalidState;
  // The device manager now probes every controller and, once all are
  // probed, meets "Physical Devices Ready".
  ready->SetIsMet();
  return vud::kErrNone;
}

VudErr SensorManager::InitWorkerGroup(const char* group_name, WorkerGroup* out) {
  refcount::reffed_ptr<vud::VudWorkerStatLogger> logger;
  logger.reset(new (vud::kVudHeapMain) vud::VudDefaultWorkerStatLogger(), refcount::kAdoptRef);
  if (!logger) return vud::kErrNoMem;
  out->group.reset(new (vud::kVudHeapMain) vud::VudWorkerGroup(logger), refcount::kAdoptRef);
  if (!out->group) return vud::kErrNoMem;
  VudErr err = out->group->Init(group_name);
  if (err == vud::kErrNone) err = out->group->AddWorker(out->worker.get(), &out->io_proxy);
  if (err == vud::kErrNone) {
    err = out->group->AddWorker(sample_processing_worker_.get(), &out->processing_proxy);
  }
  return err;
}

VudErr SensorManager::InitAfeWorkers() {
  VudErr err = CreateWorker("AFE Worker", AfeWorkerThreadOptions(), &afe_attrs, &afe_.worker);
  if (err != vud::kErrNone) return err;
  err = InitWorkerGroup("AFE Worker Group", &afe_);
  if (err != vud::kErrNone || afe_device_mgr_ == nullptr) return err;
  afe_device_mgr_->SetSampleProcessingWorkerProxy(afe_.processing_proxy);
  vek::sensors::DeviceMgrBase* const afe_mgrs[] = {afe_device_mgr_};
  InitDeviceMgrs(afe_mgrs,
                 refcount::reffed_ptr<vud::VudWorker>(afe_.io_proxy.get(), refcount::kAddRef));
  return vud::kErrNone;
}

VudErr SensorManager::InitImuWorkers() {
  VudErr err = CreateWorker("Imu Worker", ImuWorkerThreadOptions(), &imu_attrs, &imu_.worker);
  if (err != vud::kErrNone) return err;
  err = InitWorkerGroup("Imu Worker Group", &imu_);
  if (err != vud::kErrNone || imu_device_mgr_ == nullptr) return err;
  imu_device_mgr_->SetSampleProcessingWorkerProxy(imu_.processing_proxy);
  vek::sensors::DeviceMgrBase* const imu_mgrs[] = {imu_device_mgr_};
  InitDeviceMgrs(imu_mgrs,
                 refcount::reffed_ptr<vud::VudWorker>(imu_.io_proxy.get(), refcount::kAddRef));
  return vud::kErrNone;
}

VudErr SensorManager::InitLowLatencyWorkers() {
  VudErr err = CreateWorker("Low Latency IO Worker", LowLatencyWorkerThreadOptions(),
                            &low_latency_attrs, &low_latency_.worker);
  if (err != vud::kErrNone) return err;
  return InitWorkerGroup("Low Latency Worker Group", &low_latency_);
}

VudErr SensorManager::InitVirtualDeviceMgrs() {
  VudErr err = CreateWorker("Algo Worker", AlgoWorkerThreadOptions(), &algo_attrs, &algo_worker_);
  if (err != vud::kErrNone) return err;
  err = CreateWorker("Low Priority Worker", LowPriorityWorkerOptions(), &low_priority_attrs,
                     &low_priority_worker_);
  if (err != vud::kErrNone) return err;
  InitDeviceMgrs(algo_worker_mgrs_, algo_worker_);
  err = CreateWorker("FusedSensor Worker", FusedSensorWorkerThreadOptions(), &fused_sensor_attrs,
                     &fused_sensor_worker_);
  if (err != vud::kErrNone) return err;
  vud::VudPrecondition* ready = Stage(vud::kVudStageVirtualDevicesReady);
  if (ready == nullptr) return vud::kErrInvalidState;
  ready->SetIsMet();
  return vud::kErrNone;
}

void SensorManager::InitDeviceMgrs(DeviceMgrs mgrs,
                                   const refcount::reffed_ptr<vud::VudWorker>& worker) {
  for (vek::sensors::DeviceMgrBase* mgr : mgrs) {
    if (mgr == nullptr) continue;
    mgr->SetWorker(worker);
    const VudErr err = mgr->Init();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Failed to initialize a device manager, err = %d", static_cast<int>(err));
      (void)mgr->Deinit();
    }
  }
}

void SensorManager::DeinitDeviceMgrs(DeviceMgrs mgrs) {
  for (vek::sensors::DeviceMgrBase* mgr : mgrs) {
    if (mgr != nullptr) (void)mgr->Deinit();
  }
}

}  // namespace vek::device::palvine::system::sensors
