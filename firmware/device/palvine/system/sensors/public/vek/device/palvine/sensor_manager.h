#pragma once

// The board's sensor manager: the workers of the physical and virtual
// sensors and their device managers, started in two stages when the
// framework's start-up reaches "Buses Ready" and "Physical Devices Ready".

#include "pw_span/span.h"
#include "vek/sensors/device_mgr_base.h"
#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_thread.h"
#include "vud/vud_work.h"

namespace vek::device::palvine::system::sensors {

class SensorManager {
 public:
  using DeviceMgrs = pw::span<vek::sensors::DeviceMgrBase* const>;

  // `algo_worker_mgrs` run on the algorithm worker, `default_worker_mgrs`
  // on the default sensor worker. The entries are read when each stage
  // starts, so the lists may be filled after the construction (a list built
  // with the other statics); a null entry is a slot the build leaves empty.
  SensorManager(DeviceMgrs algo_worker_mgrs, DeviceMgrs default_worker_mgrs)
      : algo_worker_mgrs_(algo_worker_mgrs), default_worker_mgrs_(default_worker_mgrs) {}
  SensorManager(const SensorManager&) = delete;
  SensorManager& operator=(const SensorManager&) = delete;

  // InternalInit, and Deinit when it fails.
  vud::VudErr Init();
  // Removes both listeners and releases the workers.
  void Deinit();

  // Stage handlers; a failure is fatal.
  void BusesReadyHandler();
  void PhysicalDevicesReadyHandler();

  vud::VudErr InitPhysicalDeviceMgrs();
  vud::VudErr InitVirtualDeviceMgrs();
  vud::VudErr InitAfeWorkers();
  vud::VudErr InitImuWorkers();
  vud::VudErr InitLowLatencyWorkers();

  // Gives each manager `worker` and initialises it; a manager whose Init
  // fails is deinitialised and the next ones still start.
  static void InitDeviceMgrs(DeviceMgrs mgrs, const refcount::reffed_ptr<vud::VudWorker>& worker);
  static void DeinitDeviceMgrs(DeviceMgrs mgrs);

  vud::VudWorker* default_worker() const { return default_worker_.get(); }
  // The optical front end's manager, started on the front end's worker
  // group with the sample-processing worker (set before Init).
  void SetAfeDeviceMgr(vek::sensors::DeviceMgrBase* mgr) { afe_device_mgr_ = mgr; }
  void SetImuDeviceMgr(vek::sensors::DeviceMgrBase* mgr) { imu_device_mgr_ = mgr; }

 private:
  // One worker group: its own I/O worker paired with the shared
  // sample-processing worker.
  struct WorkerGroup {
    refcount::reffed_ptr<vud::VudWorker> worker;
    refcount::reffed_ptr<vud::VudWorkerGroup> group;
    refcount::reffed_ptr<vud::VudWorkerProxy> io_proxy;
    refcount::reffed_ptr<vud::VudWorkerProxy> processing_proxy;
  };

  vud::VudErr InternalInit();
  // Groups `out->worker` with the sample-processing worker.
  vud::VudErr InitWorkerGroup(const char* group_name, WorkerGroup* out);
  static void OnBusesReady(void* ctx, vud::VudEvent* event);
  static void OnPhysicalDevicesReady(void* ctx, vud::VudEvent* event);

  DeviceMgrs algo_worker_mgrs_;
  DeviceMgrs default_worker_mgrs_;
  vek::sensors::DeviceMgrBase* afe_device_mgr_ = nullptr;
  vek::sensors::DeviceMgrBase* imu_device_mgr_ = nullptr;

  refcount::reffed_ptr<vud::VudWorker> default_worker_;
  refcount::reffed_ptr<vud::VudWorker> sample_processing_worker_;
  refcount::reffed_ptr<vud::VudWorker> algo_worker_;
  refcount::reffed_ptr<vud::VudWorker> low_priority_worker_;
  refcount::reffed_ptr<vud::VudWorker> fused_sensor_worker_;
  WorkerGroup afe_;
  WorkerGroup imu_;
  WorkerGroup low_latency_;
  vud::VudEventListener* buses_ready_listener_ = nullptr;
  vud::VudEventListener* physical_devices_ready_listener_ = nullptr;
};

}  // namespace vek::device::palvine::system::sensors
