#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_startup_mgr.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vud/vud_work.h"

namespace vud {
namespace {

constexpr const char* kStageNames[kVudStageCount] = {
    "Vud Services Ready",     "Registry Loaded",       "Buses Ready", "Device Mgrs Ready",
    "Physical Devices Ready", "Virtual Devices Ready", "VSC Ready",   "VUD Ready",
};

VudStartupMgr* instance_ = nullptr;

}  // namespace

const char* VudStartupMgr::StageName(VudStartupStage stage) {
  return stage < kVudStageCount ? kStageNames[stage] : "";
}

VudErr VudStartupMgr::Init() {
  PW_CHECK(instance_ == nullptr);
  instance_ = new (kVudHeapMain) VudStartupMgr();
  if (instance_ == nullptr) {
    PW_LOG_ERROR("Failed to create VUD startup manager instance.");
    return kErrNoMem;
  }
  const VudErr err = instance_->InitInstance();
  if (err != kErrNone) Deinit();
  return err;
}

void VudStartupMgr::Deinit() {
  if (instance_ == nullptr) return;
  VudStartupMgr* mgr = instance_;
  instance_ = nullptr;
  delete mgr;
}

VudStartupMgr* VudStartupMgr::Instance() { return instance_; }

VudStartupMgr::~VudStartupMgr() { DeinitInstance(); }

VudErr VudStartupMgr::CreateStage(VudStartupStage stage) {
  return VudPrecondition::Create(kStageNames[stage], &preconditions_[stage]);
}

VudErr VudStartupMgr::Listen(VudStartupStage stage, VudWorker* worker,
                             VudEventListener::Callback fn) {
  VudEventType* type = preconditions_[stage]->met_event_type();
  VudEventListener* listener = nullptr;
  const VudErr err = type->AddListener(worker, fn, this, &listener);
  if (err != kErrNone) return err;
  listeners_[listener_count_] = listener;
  listener_types_[listener_count_] = type;
  ++listener_count_;
  return kErrNone;
}

VudErr VudStartupMgr::InitInstance() {
  refcount::reffed_ptr<VudWorker> worker;
  VudErr err = VudWorkMgr::GetDefaultWorker(&worker);
  if (err != kErrNone) return err;
  VudWorker* w = worker.get();

  if ((err = CreateStage(kVudStageServicesReady)) != kErrNone) return err;
  if ((err = CreateStage(kVudStageRegistryLoaded)) != kErrNone) return err;
  if ((err = Listen(kVudStageRegistryLoaded, w, &OnRegistryLoadedHandler)) != kErrNone) return err;
  if ((err = CreateStage(kVudStageBusesReady)) != kErrNone) return err;
  if ((err = Listen(kVudStageBusesReady, w, &OnBusesReadyHandler)) != kErrNone) return err;
  if ((err = CreateStage(kVudStageDeviceMgrsReady)) != kErrNone) return err;
  if ((err = Listen(kVudStageDeviceMgrsReady, nullptr, &OnDeviceManagersReadyHandler)) !=
      kErrNone) {
    return err;
  }
  if ((err = CreateStage(kVudStagePhysicalDevicesReady)) != kErrNone) return err;
  if ((err = Listen(kVudStagePhysicalDevicesReady, w, &OnPhysicalDevicesReadyHandler)) !=
      kErrNone) {
    return err;
  }
  if ((err = CreateStage(kVudStageVirtualDevicesReady)) != kErrNone) return err;
  if ((err = Listen(kVudStageVirtualDevicesReady, w, &OnVirtualDevicesReadyHandler)) != kErrNone) {
    return err;
  }
  if ((err = CreateStage(kVudStageVscReady)) != kErrNone) return err;
  if ((err = Listen(kVudStageVscReady, w, &OnVscReadyHandler)) != kErrNone) return err;
  return CreateStage(kVudStageVudReady);
}

void VudStartupMgr::DeinitInstance() {
  while (listener_count_ > 0) {
    --listener_count_;
    listener_types_[listener_count_]->RemoveListener(listeners_[listener_count_]);
    listeners_[listener_count_] = nullptr;
    listener_types_[listener_count_] = nullptr;
  }
  for (auto& precondition : preconditions_) precondition.reset();
}

// Handlers. Worker listeners may run after the manager is gone (their item
// was queued before Deinit), so they look the manager up again.

void VudStartupMgr::OnRegistryLoadedHandler(void* ctx, VudEvent* event) {
  (void)ctx;
  (void)event;
  PW_LOG_INFO("Initializing buses.");
  if (VudStartupMgr* mgr = Instance()) mgr->GetBusesReady()->SetIsMet();
}

void VudStartupMgr::OnBusesReadyHandler(void* ctx, VudEvent* event) {
  (void)ctx;
  (void)event;
}

void VudStartupMgr::OnDeviceManagersReadyHandler(void* ctx, VudEvent* event) {
  (void)ctx;
  (void)event;
  PW_LOG_INFO("Initializing physical devices.");
  if (VudStartupInitializePhysicalDevices == nullptr) {
    PW_LOG_ERROR("No device manager to initialize physical devices.");
    return;
  }
  (void)VudStartupInitializePhysicalDevices();
}

void VudStartupMgr::OnPhysicalDevicesReadyHandler(void* ctx, VudEvent* event) {
  (void)ctx;
  (void)event;
}

void VudStartupMgr::OnVirtualDevicesReadyHandler(void* ctx, VudEvent* event) {
  (void)ctx;
  (void)event;
  PW_LOG_INFO("Initializing VSC and ASH.");
  const VudErr err =
      VudStartupInitializeVsc != nullptr ? VudStartupInitializeVsc() : kErrNotSupported;
  if (err != kErrNone) PW_LOG_ERROR("Error initializing VSC: %d", err);
  PW_LOG_INFO("ASH Initialization not needed. Skipping.");
}

void VudStartupMgr::OnVscReadyHandler(void* ctx, VudEvent* event) {
  (void)ctx;
  (void)event;
  if (VudStartupMgr* mgr = Instance()) mgr->GetVudReady()->SetIsMet();
}

}  // namespace vud
