#pragma once

// The firmware's bases of the framework's three hardware roles:
// - DeviceBase: a framework device with initialisation hooks (the chip's
//   own bring-up, then an on-init callback), its registry path, its worker
//   and a registry-change listener;
// - DeviceControllerBase: a controller that knows its registry path and a
//   factory of the hooks of the devices it creates;
// - DeviceMgrBase: the manager of one chip: gives its controller a worker,
//   initialises it and registers it with the framework's device manager,
//   which then probes the controller's node and creates the devices;
// - VirtualDeviceMgrReferenceImpl: the manager of a virtual sensor, which
//   has no chip and binds one sensor to a registry path.
// A device's work, its registry callbacks included, runs on its worker.

#include <cstdint>
#include <utility>

#include "pw_function/function.h"
#include "vud/vud_device_mgr.h"
#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_string.h"
#include "vud/vud_work.h"

namespace vek::sensors {

class SensorBase;

class DeviceBase : public vud::VudDevice {
 public:
  struct InitCallbackContext {
    pw::Function<vud::VudErr(DeviceBase*)> on_init;
    pw::Function<vud::VudErr(DeviceBase*)> on_deinit;
  };

  explicit DeviceBase(InitCallbackContext&& context) : context_(std::move(context)) {}

  virtual uint32_t GetActivityRate() const { return 0; }
  virtual vud::VudErr InitDerived();
  virtual vud::VudErr DeinitDerived();
  virtual void SetWorker(refcount::reffed_ptr<vud::VudWorker> worker) {
    worker_ = std::move(worker);
  }

  vud::VudErr RegisterConfigurationListener();
  void UnregisterConfigurationListener();
  void RegistryEventHandler(vud::VudEvent* event);

  const char* registry_path() const { return registry_path_.c_str(); }
  vud::VudWorker* worker() const { return worker_.get(); }
  const refcount::reffed_ptr<vud::VudWorker>& worker_ref() const { return worker_; }

 protected:
  virtual vud::VudErr InternalInit() { return vud::kErrNone; }
  virtual vud::VudErr InternalDeinit() { return vud::kErrNone; }
  virtual void OnConfigurationChange(const char* path) { (void)path; }

  // The framework device's hooks.
  vud::VudErr InitDevice() override;
  void DeinitDevice() override { (void)DeinitDerived(); }

 private:
  static void OnRegistryEvent(void* ctx, vud::VudEvent* event);

  InitCallbackContext context_;
  vud::VudEventListener* registry_listener_ = nullptr;
  vud::VudString registry_path_;
  refcount::reffed_ptr<vud::VudWorker> worker_;
};

class DeviceControllerBase : public vud::VudDeviceController {
 public:
  using ContextFactory = pw::Function<DeviceBase::InitCallbackContext()>;

  DeviceControllerBase(const char* path, ContextFactory&& factory)
      : path_(path), factory_(std::move(factory)) {}

  const char* GetRegistryPath() override { return path_; }
  virtual vud::VudErr Init() { return vud::kErrNone; }

  void SetWorker(const refcount::reffed_ptr<vud::VudWorker>& worker) { worker_ = worker; }
  const refcount::reffed_ptr<vud::VudWorker>& worker() const { return worker_; }

 protected:
  DeviceBase::InitCallbackContext NewContext() {
    return factory_ ? factory_() : DeviceBase::InitCallbackContext{};
  }

 private:
  const char* path_;
  ContextFactory factory_;
  refcount::reffed_ptr<vud::VudWorker> worker_;
};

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
  const refcount::reffed_ptr<vud::VudWorker>& worker_ref() const { return worker_; }

 protected:
  vud::VudErr InternalInit();
  // The controller when it is one of this layer's (it then gets the
  // manager's worker and is initialised before it joins the framework).
  virtual DeviceControllerBase* GetControllerBase() { return nullptr; }

 private:
  refcount::reffed_ptr<vud::VudWorker> worker_;
};

class VirtualDeviceMgrReferenceImpl : public DeviceMgrBase {
 public:
  VirtualDeviceMgrReferenceImpl(const char* path, SensorBase& sensor)
      : path_(path), sensor_(sensor) {}

  vud::VudErr Init() override;
  vud::VudErr Deinit() override;
  vud::VudDeviceController* GetController() override { return nullptr; }

 private:
  const char* path_;
  SensorBase& sensor_;
};

}  // namespace vek::sensors
