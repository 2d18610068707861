// The nanoapp API's BLE scans, flushes and RSSI reads, over the BLE request
// manager. Every entry point that acts for a nanoapp needs its BLE
// permission.

#include "chre/ble.h"

#include "chre.h"
#include "chre/core/ble_request_manager.h"
#include "chre/core/event_loop_manager.h"

using chre::BleRequestManagerSingleton;
using chre::EventLoopManagerSingleton;
using chre::Nanoapp;

namespace {

Nanoapp* permittedCaller(const char* function) {
  Nanoapp* nanoapp = EventLoopManagerSingleton::get()->validateChreApiCall(function);
  return nanoapp->permitPermissionUse(CHRE_NANOAPP_PERMISSION_BLE) ? nanoapp : nullptr;
}

chre::BleRequestManager& manager() { return *BleRequestManagerSingleton::get(); }

}  // namespace

uint32_t chreBleGetCapabilities(void) { return manager().getCapabilities(); }

uint32_t chreBleGetFilterCapabilities(void) { return manager().getFilterCapabilities(); }

bool chreBleStartScanAsync(uint8_t mode, uint32_t reportDelayMs,
                           const struct chreBleScanFilter* filter) {
  if (filter == nullptr) return chreBleStartScanAsyncV1_9(mode, reportDelayMs, nullptr, nullptr);
  const chreBleScanFilterV1_9 converted = {
      .rssiThreshold = filter->rssiThreshold,
      .genericFilterCount = filter->scanFilterCount,
      .genericFilters = filter->scanFilters,
      .broadcasterAddressFilterCount = 0,
      .broadcasterAddressFilters = nullptr,
  };
  return chreBleStartScanAsyncV1_9(mode, reportDelayMs, &converted, nullptr);
}

bool chreBleStartScanAsyncV1_9(uint8_t mode, uint32_t reportDelayMs,
                               const struct chreBleScanFilterV1_9* filter, const void* cookie) {
  Nanoapp* nanoapp = permittedCaller(__func__);
  return nanoapp != nullptr &&
         manager().startScanAsync(nanoapp->getInstanceId(), mode, reportDelayMs, filter, cookie);
}

bool chreBleStopScanAsync(void) { return chreBleStopScanAsyncV1_9(nullptr); }

bool chreBleStopScanAsyncV1_9(const void* cookie) {
  Nanoapp* nanoapp = permittedCaller(__func__);
  return nanoapp != nullptr && manager().stopScanAsync(nanoapp->getInstanceId(), cookie);
}

bool chreBleFlushAsync(const void* cookie) {
  Nanoapp* nanoapp = permittedCaller(__func__);
  return nanoapp != nullptr && manager().flushAsync(nanoapp->getInstanceId(), cookie);
}

bool chreBleGetScanStatus(struct chreBleScanStatus* status) {
  return permittedCaller(__func__) != nullptr && manager().getScanStatus(status);
}

bool chreBleReadRssiAsync(uint16_t connectionHandle, const void* cookie) {
  Nanoapp* nanoapp = permittedCaller(__func__);
  return nanoapp != nullptr &&
         manager().readRssiAsync(nanoapp->getInstanceId(), connectionHandle, cookie);
}

uint32_t chreBleSocketSend(uint64_t /*socketId*/, const void* data, uint16_t length,
                           chreBleSocketPacketFreeFunction* freeCallback) {
  if (freeCallback != nullptr) freeCallback(const_cast<void*>(data), length);
  return CHRE_ERROR_NOT_SUPPORTED;
}
