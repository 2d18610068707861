#pragma once

// The device manager: device controllers turn the registry's device nodes
// below "/dev" into device objects by probing, and follow nodes that are
// added or removed later.

#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_list.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_registry.h"
#include "vud/vud_work.h"

namespace vud {

class VudDeviceController;

class VudDevice : public VudRefCounted {
 public:
  VudDevice() : entry_(this) {}

  // Keeps `node` and runs the device's own initialisation.
  VudErr Init(VudDeviceController* controller, VudRegistryNode* node);
  void Deinit() override;
  // Unlinks the device from its controller and releases it.
  void Remove();

  bool present() const { return present_; }
  VudRegistryNode* node() const { return node_.get(); }
  VudDeviceController* controller() const { return controller_; }

 protected:
  // Talks to the hardware; sets present when it answered.
  virtual VudErr InitDevice() = 0;
  virtual void DeinitDevice() {}
  void set_present(bool present) { present_ = present; }

 private:
  friend class VudDeviceController;
  refcount::reffed_ptr<VudRegistryNode> node_;
  VudDeviceController* controller_ = nullptr;
  bool present_ = false;
  bool initialised_ = false;
  VudListEntry entry_;
};

class VudDeviceController : public VudRefCounted {
 public:
  VudDeviceController() : entry_(this) {}

  // The controller's registry node, below "/dev".
  virtual const char* GetRegistryPath() = 0;
  // A new device object of the controller's kind.
  virtual VudErr CreateDevice(refcount::reffed_ptr<VudDevice>* out) = 0;

  // Makes a device for `node` unless one is bound to it already.
  VudErr Probe(VudRegistryNode* node);
  // Probes every child of the controller's node.
  VudErr ProbeDevices();
  void AddDevice(VudDevice* device);
  void RemoveDevice(VudDevice* device);
  void Deinit() override;

  bool registered() const { return registered_; }
  bool probed() const { return probed_; }
  size_t device_count() const { return devices_.size(); }
  const VudList& devices() const { return devices_; }

 private:
  friend class VudDeviceMgr;
  VudList devices_;
  bool registered_ = false;
  bool probed_ = false;
  VudListEntry entry_;
};

class VudDeviceMgr {
 public:
  // `probe_worker` runs every probe; the framework's default worker when
  // null.
  static VudErr Init(VudWorker* probe_worker = nullptr);
  static void Deinit();
  static bool initialized();

  // Probes every registered controller and follows "/dev" from now on;
  // "Physical Devices Ready" is met once every controller was probed.
  static VudErr InitializeDevices();
  static void AddController(VudDeviceController* controller);
  static void RemoveController(VudDeviceController* controller);
};

}  // namespace vud
