#pragma once

// The framework's start-up stages: one precondition per stage, met in
// order by the components that finish each stage. The manager itself meets
// "Buses Ready" when the registry is loaded and "VUD Ready" when the VSC
// glue is ready; nothing polls.

#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_mem.h"
#include "vud/vud_ref_counted.h"

namespace vud {

enum VudStartupStage : uint8_t {
  kVudStageServicesReady = 0,     // "Vud Services Ready"
  kVudStageRegistryLoaded,        // "Registry Loaded"
  kVudStageBusesReady,            // "Buses Ready"
  kVudStageDeviceMgrsReady,       // "Device Mgrs Ready"
  kVudStagePhysicalDevicesReady,  // "Physical Devices Ready"
  kVudStageVirtualDevicesReady,   // "Virtual Devices Ready"
  kVudStageVscReady,              // "VSC Ready"
  kVudStageVudReady,              // "VUD Ready"
  kVudStageCount,
};

class VudStartupMgr : public VudBase {
 public:
  // A second Init while an instance exists is fatal.
  static VudErr Init();
  static void Deinit();
  static VudStartupMgr* Instance();

  VudStartupMgr(const VudStartupMgr&) = delete;
  VudStartupMgr& operator=(const VudStartupMgr&) = delete;
  virtual ~VudStartupMgr();

  VudPrecondition* GetPrecondition(VudStartupStage stage) const {
    return stage < kVudStageCount ? preconditions_[stage].get() : nullptr;
  }
  VudPrecondition* GetVudServicesReady() const { return GetPrecondition(kVudStageServicesReady); }
  VudPrecondition* GetRegistryLoaded() const { return GetPrecondition(kVudStageRegistryLoaded); }
  VudPrecondition* GetBusesReady() const { return GetPrecondition(kVudStageBusesReady); }
  VudPrecondition* GetDeviceMgrsReady() const { return GetPrecondition(kVudStageDeviceMgrsReady); }
  VudPrecondition* GetPhysicalDevicesReady() const {
    return GetPrecondition(kVudStagePhysicalDevicesReady);
  }
  VudPrecondition* GetVirtualDevicesReady() const {
    return GetPrecondition(kVudStageVirtualDevicesReady);
  }
  VudPrecondition* GetVscReady() const { return GetPrecondition(kVudStageVscReady); }
  VudPrecondition* GetVudReady() const { return GetPrecondition(kVudStageVudReady); }

  static const char* StageName(VudStartupStage stage);

  // Stage handlers.
  static void OnRegistryLoadedHandler(void* ctx, VudEvent* event);
  static void OnBusesReadyHandler(void* ctx, VudEvent* event);
  static void OnDeviceManagersReadyHandler(void* ctx, VudEvent* event);
  static void OnPhysicalDevicesReadyHandler(void* ctx, VudEvent* event);
  static void OnVirtualDevicesReadyHandler(void* ctx, VudEvent* event);
  static void OnVscReadyHandler(void* ctx, VudEvent* event);

 private:
  static constexpr int kListenerCount = 6;

  VudStartupMgr() = default;
  VudErr InitInstance();
  void DeinitInstance();
  VudErr CreateStage(VudStartupStage stage);
  VudErr Listen(VudStartupStage stage, VudWorker* worker, VudEventListener::Callback fn);

  refcount::reffed_ptr<VudPrecondition> preconditions_[kVudStageCount];
  // The listeners this manager added, in the order it added them, and the
  // event types they belong to.
  VudEventListener* listeners_[kListenerCount] = {};
  VudEventType* listener_types_[kListenerCount] = {};
  int listener_count_ = 0;
};

// Stage work of components that are linked in separately: the device
// manager's initialisation of every physical device and the VSC glue's
// start. Each component defines its function; an image without the
// component has none (the references are weak) and the stage reports that.
VudErr VudStartupInitializePhysicalDevices() __attribute__((weak));
VudErr VudStartupInitializeVsc() __attribute__((weak));

}  // namespace vud
