#include "vek/device/palvine/ui_data_services.h"

#include <new>

#include "data_static/data_static_nanoapps.h"

#include "vek/msgframework/service_registry.h"

namespace vek::device::palvine::system {

// The service's values (about 1 KB) live in PSRAM on the device: the shared
// SRAM has no room for them.
#if defined(VEK_MCU)
#define UI_DATA_PSRAM_BSS __attribute__((section(".psram_bss")))
#else
#define UI_DATA_PSRAM_BSS
#endif

mf_services::uidata::UiDataService& GetUiDataService() {
  // Never destroyed: its readers and its sensor client outlive a host
  // program's static destructors.
  alignas(mf_services::uidata::UiDataService)
      UI_DATA_PSRAM_BSS static std::byte storage[sizeof(mf_services::uidata::UiDataService)];
  static auto* service = new (storage) mf_services::uidata::UiDataService();
  // The offload data provider's samples reach it from the context hub.
  static const bool fed = (data_static::SetUiDataConsumer(service), true);
  (void)fed;
  return *service;
}

}  // namespace vek::device::palvine::system

namespace vek::mf_services::uidata {
namespace {

UiDataService& Registered() {
  return tasks::ServiceRegistry::GetServiceOrDie<UiDataService,
                                                 tasks::GloballyAvailableServiceId::kUiData>();
}

}  // namespace

DataBindingSnapshot UiDataService::GetSnapshot() { return Registered().Snapshot(); }

display_offload::render_session_manager::HealthDataPayload
UiDataService::GetRsmHealthDataPayload() {
  return Registered().HealthData();
}

}  // namespace vek::mf_services::uidata
