// Brings devices, chip managers and virtual sensors up and down, and passes registry changes on to
// devices. A chip manager hands its worker to its controller and initialises it before adding it
// to the framework; a device finds its registry path, starts its chip and then runs the on-init
// callback. A virtual sensor skips the controller and is bound straight to a registry node.
// Workers must be set before Init or listener registration, and a manager's Deinit releases its
// worker, so set it again before another Init.
#define PW_LOG_MODULE_NAME "SENSORS"

#include "vek/sensors/device_mgr_base.h"

#include <cstring>

#include "pw_log/log.h"
#include "vek/sensors/sensor_base.h"
#include "vud/vud_registry.h"

namespace vek::sensors {

// --- devices ------------------------------------------------------------------

vud::VudErr DeviceBase::InitDevice() {
  const vud::VudErr err = InitDerived();
  return err;
}

vud::VudErr DeviceBase::InitDerived() {
  vud::VudErr err = vud::VudRegistryMgr::GetNodePath(node(), &registry_path_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to get registry path", static_cast<int>(err));
    return err;
  }
  err = InternalInit();
  // An absent chip counts as success, but set_present and the on-init callback are skipped, so
  // callers cannot tell presence from the return value.
  if (err == vud::kErrNotFound) return vud::kErrNone;  // the chip is absent
  if (err != vud::kErrNone) {
    (void)DeinitDerived();
    return err;
  }
  if (context_.on_init) {
    err = context_.on_init(this);
    // Undoes the chip's bring-up but returns the original error. DeinitDerived also calls
    // on_deinit, which must therefore cope with an on_init that failed or, after a failed
    // InternalInit, never ran.
    if (err != vud::kErrNone) {
      (void)DeinitDerived();
      return err;
    }
  }
  set_present(true);
  return vud::kErrNone;
}

vud::VudErr DeviceBase::DeinitDerived() {
  // The listener goes first, ahead of the chip's shutdown. Of the two results below, only the
  // callback's is returned.
  UnregisterConfigurationListener();
  (void)InternalDeinit();
  return context_.on_deinit ? context_.on_deinit(this) : vud::kErrNone;
}

vud::VudErr DeviceBase::RegisterConfigurationListener() {
  // A second registration is a successful no-op. The listener holds a plain `this`, so it must be
  // removed before the device is destroyed.
  if (registry_listener_ != nullptr) return vud::kErrNone;
  if (!worker_) {
    PW_LOG_ERROR("Got null worker");
    return vud::kErrInvalidArg;
  }
  vud::VudRegistryMgrInst* registry = vud::VudRegistryMgr::Instance();
  if (registry == nullptr || registry->event_type() == nullptr) return vud::kErrInvalidState;
  return registry->event_type()->AddListener(worker_.get(), &DeviceBase::OnRegistryEvent, this,
                                             &registry_listener_);
}

void DeviceBase::UnregisterConfigurationListener() {
  if (registry_listener_ == nullptr) return;
  vud::VudRegistryMgrInst* registry = vud::VudRegistryMgr::Instance();
  if (registry != nullptr && registry->event_type() != nullptr) {
    registry->event_type()->RemoveListener(registry_listener_);
  }
  registry_listener_ = nullptr;
}

void DeviceBase::OnRegistryEvent(void* ctx, vud::VudEvent* event) {
  static_cast<DeviceBase*>(ctx)->RegistryEventHandler(event);
}

void DeviceBase::RegistryEventHandler(vud::VudEvent* event) {
  auto* change = static_cast<vud::VudRegistryEvent*>(event);
  if (change == nullptr || change->subtype() != vud::kVudRegistryPropModified) return;
  // Without a path the comparison below would cover zero characters and match any change.
  if (registry_path_.length() == 0) return;
  if (std::strncmp(change->path(), registry_path_.c_str(), registry_path_.length()) != 0) return;
  OnConfigurationChange(change->path());
}

// --- chip managers --------------------------------------------------------------

vud::VudErr DeviceMgrBase::Init() {
  const vud::VudErr err = InternalInit();
  // Deinit also runs when the controller never reached AddController, and it drops the worker.
  if (err != vud::kErrNone) (void)Deinit();
  return err;
}

vud::VudErr DeviceMgrBase::InternalInit() {
  vud::VudDeviceController* controller = GetController();
  if (controller == nullptr) return vud::kErrNotFound;
  if (DeviceControllerBase* base = GetControllerBase()) {
    base->SetWorker(worker_);
    const vud::VudErr err = base->Init();
    if (err != vud::kErrNone) return err;
  }
  vud::VudDeviceMgr::AddController(controller);
  return vud::kErrNone;
}

vud::VudErr DeviceMgrBase::Deinit() {
  // With no controller, as for virtual sensors, just the worker reference is released.
  if (vud::VudDeviceController* controller = GetController()) {
    if (const vud::VudListEntry* first = controller->devices().head()) {
      static_cast<vud::VudDevice*>(first->owner())->Deinit();
    }
    vud::VudDeviceMgr::RemoveController(controller);
    controller->Deinit();
  }
  worker_ = nullptr;
  return vud::kErrNone;
}

// --- virtual sensors --------------------------------------------------------------

vud::VudErr VirtualDeviceMgrReferenceImpl::Init() {
  // The base InternalInit is not used here: it would return kErrNotFound, as this manager has no
  // controller.
  if (worker() == nullptr) {
    PW_LOG_ERROR("Failed to obtain reference to the server worker thread");
    return vud::kErrInternal;
  }
  sensor_.set_worker(worker_ref());
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  if (path_ != nullptr) {
    const vud::VudErr err = vud::VudRegistryMgr::FindNodeByPath(path_, &node);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to locate path '%s' in registry", static_cast<int>(err), path_);
      return err;
    }
  }
  // Without a path `node` is null, which the sensor's Init accepts. The local reference keeps a
  // found node alive during the call.
  return sensor_.Init(node.get());
}

vud::VudErr VirtualDeviceMgrReferenceImpl::Deinit() {
  // The sensor stops before the manager gives up its own worker reference.
  sensor_.Deinit();
  return DeviceMgrBase::Deinit();
}

}  // namespace vek::sensors
