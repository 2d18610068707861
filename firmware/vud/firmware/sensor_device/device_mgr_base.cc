/*
 * Adds a chip's controller to the framework's device manager and takes it out again on teardown or
 * failed setup.
 */
#include "vek/sensors/device_mgr_base.h"

namespace vek::sensors {

vud::VudErr DeviceMgrBase::Init() {
  const vud::VudErr err = InternalInit();
  if (err != vud::kErrNone) (void)Deinit();
  return err;
}

vud::VudErr DeviceMgrBase::InternalInit() {
  vud::VudDeviceController* controller = GetController();
  if (controller == nullptr) return vud::kErrNotFound;
  vud::VudDeviceMgr::AddController(controller);
  return vud::kErrNone;
}

// Without a controller this still drops the worker and succeeds, so Init can call it after
// kErrNotFound.
vud::VudErr DeviceMgrBase::Deinit() {
  if (vud::VudDeviceController* controller = GetController()) {
    vud::VudDeviceMgr::RemoveController(controller);
    controller->Deinit();
  }
  worker_ = nullptr;
  return vud::kErrNone;
}

}  // namespace vek::sensors
