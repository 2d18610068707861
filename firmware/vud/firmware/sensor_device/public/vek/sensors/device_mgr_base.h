#pragma once

// The manager of one chip's devices: it owns the chip's controller, gives it
// a worker and registers it with the framework's device manager, which then
// probes the controller's registry node and creates the devices.

#include "vud/vud_device_mgr.h"
#include "vud/vud_err.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_work.h"

namespace vek::sensors {

class DeviceMgrBase {
 public:
  DeviceMgrBase() = default;
  DeviceMgrBase(const DeviceMgrBase&) = delete;
  DeviceMgrBase& operator=(const DeviceMgrBase&) = delete;
  virtual ~DeviceMgrBase() = default;

  virtual void SetSampleProcessingWorkerProxy(refcount::reffed_ptr<vud::VudWorkerProxy> proxy) {
    (void)proxy;
  }
  // InternalInit, and Deinit when it fails.
  virtual vud::VudErr Init();
  // Removes the controller with its devices and releases the worker.
  virtual vud::VudErr Deinit();
  // The manager's controller, or null.
  virtual vud::VudDeviceController* GetController() = 0;

  void SetWorker(const refcount::reffed_ptr<vud::VudWorker>& worker) { worker_ = worker; }
  vud::VudWorker* worker() const { return worker_.get(); }

 protected:
  vud::VudErr InternalInit();

 private:
  refcount::reffed_ptr<vud::VudWorker> worker_;
};

}  // namespace vek::sensors
