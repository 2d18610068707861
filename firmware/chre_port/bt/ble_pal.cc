/*
 * Joins the runtime's BLE platform table to a provider that is registered at run time. Requests
 * travel from the table's functions to the provider, and answers travel from the static callbacks
 * to the registered request handlers. The shared state is three atomic pointers, each loaded once
 * per call into a local, so that the null test and the use see the same value. The provider and
 * the runtime's callbacks may arrive in either order; the later one triggers the provider's open.
 */
#include "chre/bt/ble_pal.h"

#include <atomic>
#include <cstdlib>

#include "chre/bt/hci_utils.h"
#include "chre/bt/log_buffer.h"

namespace chre {
namespace {

// None of the three objects is owned here. Whoever registers one keeps it alive, also after
// replacing it, until calls that had already loaded the old pointer are done.
std::atomic<const BleRequestHandlers*> gHandlers{nullptr};
std::atomic<const chrePalBleCallbacks*> gCallbacks{nullptr};
std::atomic<BlePalProvider*> gProvider{nullptr};

constexpr uint32_t kMajorVersionMask = 0xFF000000u;

// The callbacks are stored before the provider is loaded, and setBlePalProvider does the reverse.
// With these sequentially consistent atomics at least one side sees the other's store, so the open
// is not missed; when both run at once, the provider may be opened twice.
bool chrePalBleApiOpen(const chrePalBleCallbacks* callbacks) {
  gCallbacks.store(callbacks);
  BlePalProvider* provider = gProvider.load();
  return provider != nullptr ? provider->open(callbacks) : true;
}
void chrePalBleApiClose() {}
uint32_t chrePalBleGetCapabilities() {
  BlePalProvider* provider = gProvider.load();
  return provider != nullptr ? provider->getCapabilities() : 0;
}
uint32_t chrePalBleGetFilterCapabilities() {
  BlePalProvider* provider = gProvider.load();
  return provider != nullptr ? provider->getFilterCapabilities() : 0;
}
bool chrePalBleStartScan(uint8_t mode, uint32_t reportDelayMs,
                         const chreBleScanFilterV1_9* filter) {
  BlePalProvider* provider = gProvider.load();
  return provider != nullptr && provider->startScan(mode, reportDelayMs, filter);
}
// With no provider there is nothing to stop, so this reports success, whereas start, RSSI read and
// flush report failure.
bool chrePalBleStopScan() {
  BlePalProvider* provider = gProvider.load();
  return provider != nullptr ? provider->stopScan() : true;
}
// Events come from the scanner's conversion: the reports and the event
// record itself are heap blocks.
void chrePalBleReleaseAdvertisingEvent(chreBleAdvertisementEvent* event) {
  if (event == nullptr) return;
  // The event's contents go first, because they can only be reached through the record that the
  // next line frees.
  freeAdvertisementEvent(event);
  std::free(event);
}
bool chrePalBleReadRssi(uint16_t connectionHandle) {
  BlePalProvider* provider = gProvider.load();
  return provider != nullptr && provider->readRssi(connectionHandle);
}
bool chrePalBleFlush() {
  BlePalProvider* provider = gProvider.load();
  return provider != nullptr && provider->flush();
}

// Filled by position: the entries have to stay in the order of the fields of chrePalBleApi.
const chrePalBleApi kBleApi = {
    CHRE_PAL_BLE_API_CURRENT_VERSION,
    chrePalBleApiOpen,
    chrePalBleApiClose,
    chrePalBleGetCapabilities,
    chrePalBleGetFilterCapabilities,
    chrePalBleStartScan,
    chrePalBleStopScan,
    chrePalBleReleaseAdvertisingEvent,
    chrePalBleReadRssi,
    chrePalBleFlush,
};

}  // namespace

// Null detaches the provider: later requests get the no-provider answers, and open is not called.
void setBlePalProvider(BlePalProvider* provider) {
  gProvider.store(provider);
  // The runtime may have opened the table before the offload came up.
  const chrePalBleCallbacks* callbacks = gCallbacks.load();
  if (provider != nullptr && callbacks != nullptr) provider->open(callbacks);
}
void setBleRequestHandlers(const BleRequestHandlers* handlers) { gHandlers.store(handlers); }
const chrePalBleCallbacks* getOpenedBleCallbacks() { return gCallbacks.load(); }

const chrePalBleCallbacks PlatformBleBase::sBleCallbacks = {
    PlatformBleBase::requestStateResync,
    PlatformBleBase::scanStatusChangeCallback,
    PlatformBleBase::advertisingEventCallback,
    PlatformBleBase::readRssiCallback,
    PlatformBleBase::flushCallback,
    PlatformBleBase::handleBtSnoopLog,
    PlatformBleBase::notifyBatchCompleteCallback,
};

// A handler table may be absent or only partly filled, so this and the other forwarding callbacks
// test both the table and the entry before calling.
void PlatformBleBase::requestStateResync() {
  const BleRequestHandlers* h = gHandlers.load();
  if (h != nullptr && h->handleRequestStateResyncCallback) h->handleRequestStateResyncCallback();
}
void PlatformBleBase::scanStatusChangeCallback(bool enabled, uint8_t errorCode) {
  const BleRequestHandlers* h = gHandlers.load();
  if (h != nullptr && h->handlePlatformChange) h->handlePlatformChange(enabled, errorCode);
}
void PlatformBleBase::advertisingEventCallback(chreBleAdvertisementEvent* event) {
  const BleRequestHandlers* h = gHandlers.load();
  if (h != nullptr && h->handleAdvertisementEvent) h->handleAdvertisementEvent(event);
}
void PlatformBleBase::readRssiCallback(uint8_t errorCode, uint16_t handle, int8_t rssi) {
  const BleRequestHandlers* h = gHandlers.load();
  if (h != nullptr && h->handleReadRssi) h->handleReadRssi(errorCode, handle, rssi);
}
void PlatformBleBase::flushCallback(uint8_t errorCode) {
  const BleRequestHandlers* h = gHandlers.load();
  if (h != nullptr && h->handleFlushComplete) h->handleFlushComplete(errorCode);
}
// Goes straight to the platform's snoop log, so it works without registered handlers.
void PlatformBleBase::handleBtSnoopLog(bool isTxToBtController, const uint8_t* buffer,
                                       size_t size) {
  chrePlatformBtSnoopLog(isTxToBtController ? 1 : 0, buffer, size);
}
void PlatformBleBase::notifyBatchCompleteCallback() {
  const BleRequestHandlers* h = gHandlers.load();
  if (h != nullptr && h->handleScanBatchComplete) h->handleScanBatchComplete();
}

}  // namespace chre

// Only the top byte has to agree: 0x01020000 and 0x01090000 would match each other, 0x02000000
// would match neither. A mismatch yields null instead of a table.
extern "C" const chrePalBleApi* chrePalBleGetApi(uint32_t requestedApiVersion) {
  return (requestedApiVersion & chre::kMajorVersionMask) ==
                 (CHRE_PAL_BLE_API_CURRENT_VERSION & chre::kMajorVersionMask)
             ? &chre::kBleApi
             : nullptr;
}
