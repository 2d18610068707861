/*
 * Binds registry nodes below "/dev" to device objects. InitializeDevices registers a registry
 * listener and queues one probe per registered controller on the shared worker; a probe creates
 * devices for the controller's child nodes and keeps those that report themselves present. Later
 * node events either probe the matching controllers again or remove the devices whose nodes are
 * gone. The shared state behind g_devices exists from Init to Deinit, and its mutex serialises
 * adding and removing controllers and devices, so code holding it must not call those methods.
 */
#include "vud/vud_device_mgr.h"

#include <new>

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_log/log.h"
#include "vud/vud_mutex.h"
#include "vud/vud_startup_mgr.h"
#include "vud/vud_string.h"
#include "vud/vud_vector.h"

namespace vud {
namespace {

struct DeviceMgrState {
  VudMutex mutex;
  VudList controllers;
  refcount::reffed_ptr<VudWorker> worker;
  refcount::reffed_ptr<VudRegistryMgr::VudRegistryEventListener> listener;
};

DeviceMgrState* g_devices = nullptr;
// The state is constructed in place here, so it needs no heap block of its own, and Deinit has to
// call the destructor explicitly.
alignas(DeviceMgrState) uint8_t g_devices_storage[sizeof(DeviceMgrState)];

struct ProbeWork {
  VudDeviceController* controller;
};

VudDeviceController* ControllerOf(VudListEntry* e) {
  return static_cast<VudDeviceController*>(e->owner());
}

// True when `path` is `prefix` or lies below it.
bool PathUnder(const char* path, const char* prefix) {
  // After the loop n is the length of `prefix`, and the next character of `path` decides. For
  // prefix "/dev", "/dev/a" matches because a '/' follows, while "/device" fails on the 'i'. A
  // prefix that ends in '/' matches whatever follows it.
  size_t n = 0;
  while (prefix[n] != '\0') {
    if (path[n] != prefix[n]) return false;
    ++n;
  }
  return path[n] == '\0' || path[n] == '/' || (n > 0 && prefix[n - 1] == '/');
}

// Runs after each queued probe. With three controllers the first two calls normally find one still
// unprobed and return, and the last one sets the precondition. Controllers no longer in the list
// are not waited for.
void UpdateProbeCompletePrecondition() {
  bool all = true;
  {
    VudLockGuard lock(g_devices->mutex);
    for (VudListEntry* e = g_devices->controllers.head(); e != nullptr; e = e->next()) {
      if (!ControllerOf(e)->probed()) all = false;
    }
  }
  if (!all) return;
  PW_LOG_INFO("Devices probed and initialized.");
  if (VudStartupMgr* startup = VudStartupMgr::Instance())
    startup->GetPhysicalDevicesReady()->SetIsMet();
}

void ProbeWorkFunc(void* data) {
  auto* work = static_cast<ProbeWork*>(data);
  // Adopts the reference EnqueueProbe took, so it is released on every way out of this function.
  refcount::reffed_ptr<VudDeviceController> c(work->controller, refcount::kAdoptRef);
  // The manager may have been shut down, or the controller removed, while the work was queued.
  if (g_devices == nullptr || !c->registered()) return;
  (void)c->ProbeDevices();
  UpdateProbeCompletePrecondition();
}

VudErr EnqueueProbe(VudDeviceController* c) {
  // The reference is taken before queueing because the worker may run the probe before Enqueue
  // returns. If queueing fails, nobody will adopt it, so it is given back below.
  c->AddRef();
  ProbeWork work{c};
  VudErr err =
      g_devices->worker->Enqueue(&ProbeWorkFunc, static_cast<const void*>(&work), sizeof(work));
  if (err != kErrNone) c->Unref();
  return err;
}

// Controllers whose path is a prefix of `path`, referenced.
VudErr ControllersFor(const char* path, VudVector<refcount::reffed_ptr<VudDeviceController>>* out) {
  VudLockGuard lock(g_devices->mutex);
  for (VudListEntry* e = g_devices->controllers.head(); e != nullptr; e = e->next()) {
    VudDeviceController* c = ControllerOf(e);
    if (!PathUnder(path, c->GetRegistryPath())) continue;
    // The reference keeps the controller alive once the lock is released and the caller works
    // through the list.
    VudErr err = out->push_back(refcount::reffed_ptr<VudDeviceController>(c, refcount::kAddRef));
    if (err != kErrNone) return err;
  }
  return kErrNone;
}

void OnDevRegistryEvent(void* context, VudRegistryEvent* event) {
  (void)context;
  if (g_devices == nullptr) return;
  VudVector<refcount::reffed_ptr<VudDeviceController>> controllers;
  if (event->subtype() == kVudRegistryNodeAdded) {
    VudErr err = ControllersFor(event->path(), &controllers);
    if (err != kErrNone) {
      PW_LOG_ERROR("Failed to add controller to probe list with error %d.", static_cast<int>(err));
      return;
    }
    // Every child is probed again, not just the new one; Probe skips nodes that already have a
    // device.
    for (auto& c : controllers) (void)c->ProbeDevices();
  } else if (event->subtype() == kVudRegistryNodeRemoved) {
    VudErr err = ControllersFor(event->path(), &controllers);
    if (err != kErrNone) {
      PW_LOG_ERROR("Failed to add controller to list with error %d.", static_cast<int>(err));
      return;
    }
    // Devices are collected with a reference under the lock and removed after it is released,
    // because Remove() ends in RemoveDevice, which takes the same mutex.
    VudVector<refcount::reffed_ptr<VudDevice>> gone;
    {
      VudLockGuard lock(g_devices->mutex);
      for (auto& c : controllers) {
        for (VudListEntry* e = c->devices().head(); e != nullptr; e = e->next()) {
          auto* d = static_cast<VudDevice*>(e->owner());
          VudString path;
          // A node already cut out of the tree may have no path, or one that does not start at the
          // root, so it cannot be compared with the event's path and counts as removed.
          const bool detached =
              VudRegistryMgr::GetNodePath(d->node(), &path) != kErrNone || path.c_str()[0] != '/';
          if (detached || PathUnder(path.c_str(), event->path())) {
            err = gone.push_back(refcount::reffed_ptr<VudDevice>(d, refcount::kAddRef));
            if (err != kErrNone) {
              PW_LOG_ERROR("Failed to add device to list with error %d.", static_cast<int>(err));
            }
          }
        }
      }
    }
    for (auto& d : gone) d->Remove();
  }
}

}  // namespace

// --- devices -----------------------------------------------------------------

VudErr VudDevice::Init(VudDeviceController* controller, VudRegistryNode* node) {
  controller_ = controller;
  node_.reset(node);
  // Set before InitDevice so that a failed or unanswered initialisation is still followed by
  // DeinitDevice when Probe calls Deinit. Clearing it there makes a second Deinit skip that step.
  initialised_ = true;
  return InitDevice();
}

void VudDevice::Deinit() {
  if (initialised_) DeinitDevice();
  initialised_ = false;
  node_ = nullptr;
}

void VudDevice::Remove() {
  if (controller_ != nullptr) controller_->RemoveDevice(this);
}

// --- controllers -------------------------------------------------------------

VudErr VudDeviceController::Probe(VudRegistryNode* node) {
  if (g_devices == nullptr) return kErrUnavailable;
  {
    VudLockGuard lock(g_devices->mutex);
    for (VudListEntry* e = devices_.head(); e != nullptr; e = e->next()) {
      if (static_cast<VudDevice*>(e->owner())->node() == node) return kErrNone;
    }
  }
  refcount::reffed_ptr<VudDevice> device;
  VudErr err = CreateDevice(&device);
  // A controller that reports success but delivers no device is treated as out of memory.
  if (err != kErrNone || !device) return err != kErrNone ? err : kErrNoMem;
  err = device->Init(this, node);
  // Hardware that does not answer is no error in itself: if InitDevice returned kErrNone without
  // setting present, the device is discarded and kErrNone is returned.
  if (err == kErrNone && device->present()) {
    AddDevice(device.get());
    return kErrNone;
  }
  device->Deinit();
  return err;
}

VudErr VudDeviceController::ProbeDevices() {
  refcount::reffed_ptr<VudRegistryNode> node;
  // A controller whose registry node does not exist has nothing to probe and still counts as
  // probed, so it does not hold up the startup precondition.
  if (VudRegistryMgr::FindNodeByPath(GetRegistryPath(), &node) == kErrNone && node) {
    VudVector<refcount::reffed_ptr<VudRegistryNode>> children;
    VudErr err = node->GetChildList(&children);
    if (err != kErrNone) return err;
    // One device that does not answer does not stop the others.
    for (auto& child : children) (void)Probe(child.get());
  }
  probed_ = true;
  return kErrNone;
}

void VudDeviceController::AddDevice(VudDevice* device) {
  VudLockGuard lock(g_devices->mutex);
  // Adding a listed device again does nothing, so the list holds exactly one reference per device.
  if (device->entry_.list() == &devices_) return;
  device->AddRef();
  devices_.Add(&device->entry_);
}

void VudDeviceController::RemoveDevice(VudDevice* device) {
  // Records whether this call did the unlinking. Only then is the list's reference dropped, after
  // the lock is released, so a repeated removal does not release it twice.
  bool listed = false;
  {
    VudLockGuard lock(g_devices->mutex);
    if (device->entry_.list() == &devices_) {
      devices_.Remove(&device->entry_);
      listed = true;
    }
  }
  if (listed) device->Unref();
}

void VudDeviceController::Deinit() {
  while (!devices_.empty()) {
    auto* d = static_cast<VudDevice*>(devices_.head()->owner());
    // The extra reference keeps the device valid for Deinit() after the list's own reference is
    // dropped.
    refcount::reffed_ptr<VudDevice> keep(d, refcount::kAddRef);
    devices_.Remove(&d->entry_);
    d->Unref();
    d->Deinit();
  }
}

// --- manager -----------------------------------------------------------------

VudErr VudDeviceMgr::Init(VudWorker* probe_worker) {
  if (g_devices != nullptr) return kErrNone;
  refcount::reffed_ptr<VudWorker> worker(probe_worker, refcount::kAddRef);
  if (!worker) {
    // If this fails, g_devices is still null and Init can be called again.
    VudErr err = VudWorkMgr::GetDefaultWorker(&worker);
    if (err != kErrNone) return err;
  }
  g_devices = new (g_devices_storage) DeviceMgrState();
  g_devices->mutex.Init();
  g_devices->worker = worker;
  return kErrNone;
}

void VudDeviceMgr::Deinit() {
  if (g_devices == nullptr) return;
  // The listener goes first, then the controllers. RemoveController locks the mutex itself, so the
  // loop must not hold it.
  g_devices->listener = nullptr;
  while (!g_devices->controllers.empty())
    RemoveController(ControllerOf(g_devices->controllers.head()));
  g_devices->~DeviceMgrState();
  g_devices = nullptr;
}

bool VudDeviceMgr::initialized() { return g_devices != nullptr; }

void VudDeviceMgr::AddController(VudDeviceController* controller) {
  if (g_devices == nullptr) return;
  VudLockGuard lock(g_devices->mutex);
  if (controller->registered_) return;
  controller->AddRef();
  g_devices->controllers.Add(&controller->entry_);
  controller->registered_ = true;
}

void VudDeviceMgr::RemoveController(VudDeviceController* controller) {
  if (g_devices == nullptr) return;
  {
    VudLockGuard lock(g_devices->mutex);
    if (!controller->registered_) return;
    g_devices->controllers.Remove(&controller->entry_);
    controller->registered_ = false;
  }
  // Drops the reference AddController took, outside the lock; the registered_ check above ensures
  // this happens once per registration.
  controller->Unref();
}

VudErr VudDeviceMgr::InitializeDevices() {
  if (g_devices == nullptr) return kErrUnavailable;
  // Listening starts before the probes are queued, so a node added in between is not missed. A
  // node seen by both is harmless, since Probe skips bound nodes.
  VudRegistryMgr::RegisterEventListener(
      &g_devices->listener, "/dev",
      kVudRegistryMaskNodeAdded | kVudRegistryMaskNodeRemoved | kVudRegistryMaskDescendants,
      [](void* ctx, VudRegistryEvent* event) { OnDevRegistryEvent(ctx, event); }, nullptr,
      g_devices->worker.get());
  if (!g_devices->listener) {
    PW_LOG_ERROR("Cannot register event listener to registry.");
    return kErrUnavailable;
  }
  // A referenced copy of the list is used because RemoveController, called below when queueing
  // fails, takes the mutex and changes the list.
  VudVector<refcount::reffed_ptr<VudDeviceController>> controllers;
  {
    VudLockGuard lock(g_devices->mutex);
    for (VudListEntry* e = g_devices->controllers.head(); e != nullptr; e = e->next()) {
      (void)controllers.push_back(
          refcount::reffed_ptr<VudDeviceController>(ControllerOf(e), refcount::kAddRef));
    }
  }
  for (auto& c : controllers) {
    if (EnqueueProbe(c.get()) != kErrNone) {
      PW_LOG_ERROR("Failed to enqueue probe for %s", c->GetRegistryPath());
      RemoveController(c.get());
    }
  }
  if (!controllers.empty()) {
    PW_LOG_INFO("Device probes scheduled.");
  } else if (VudStartupMgr* startup = VudStartupMgr::Instance()) {
    // With no controller there is no probe to report completion, so the precondition is met at
    // once.
    startup->GetPhysicalDevicesReady()->SetIsMet();
  }
  return kErrNone;
}

VudErr VudStartupInitializePhysicalDevices() { return VudDeviceMgr::InitializeDevices(); }

}  // namespace vud
