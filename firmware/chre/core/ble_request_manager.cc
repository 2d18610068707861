#include "chre/core/ble_request_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chre/core/ble_report_utils.h"
#include "chre/core/event_loop_manager.h"
#include "chre/platform/fatal_error.h"
#include "chre/platform/log.h"
#include "chre/platform/memory.h"
#include "chre/platform/system_time.h"

namespace chre {
namespace {

// The runtime's callbacks of the BLE manager (system callback types).
constexpr uint16_t kPlatformChange = 0x8027;
constexpr uint16_t kResync = 0x8028;
constexpr uint16_t kReadRssiResult = 0x802A;
constexpr uint16_t kFlushComplete = 0x802B;
constexpr uint16_t kFlushTimeout = 0x802C;
constexpr uint8_t kRssiUnknown = 127;

EventLoopManager& loopManager() { return *EventLoopManagerSingleton::get(); }
BleRequestManager& manager() { return *BleRequestManagerSingleton::get(); }
uint64_t now() { return SystemTime::getMonotonicTime().toRawNanoseconds(); }

// Packs small values into the void* of a system callback.
void* pack(uint32_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }
uint32_t unpack(void* data) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)); }

const BleRequestHandlers kHandlers = {
    [] { manager().handleRequestStateResyncCallback(); },
    [](bool enabled, uint8_t error) { manager().handlePlatformChange(enabled, error); },
    [](chreBleAdvertisementEvent* event) { manager().handleAdvertisementEvent(event); },
    [](uint8_t error, uint16_t handle, int8_t rssi) {
      manager().handleReadRssi(error, handle, rssi);
    },
    [](uint8_t error) { manager().handleFlushComplete(error); },
    [] { manager().handleScanBatchComplete(); },
};

}  // namespace

// --- PlatformBle ---

void PlatformBle::init() {
  const chrePalBleApi* api = chrePalBleGetApi(CHRE_PAL_BLE_API_CURRENT_VERSION);
  if (api == nullptr) {
    LOGE("Requested BLE PAL (version 0x%08x) not found",
         static_cast<unsigned>(CHRE_PAL_BLE_API_CURRENT_VERSION));
    return;
  }
  setBleRequestHandlers(&kHandlers);
  if (!api->open(&PlatformBleBase::sBleCallbacks)) {
    LOGE("BLE PAL open returned false");
    return;
  }
  LOGI("Opened BLE PAL version 0x%08x", static_cast<unsigned>(api->moduleVersion));
  mApi = api;
}

uint32_t PlatformBle::getCapabilities() { return mApi != nullptr ? mApi->getCapabilities() : 0; }
uint32_t PlatformBle::getFilterCapabilities() {
  return mApi != nullptr ? mApi->getFilterCapabilities() : 0;
}
bool PlatformBle::startScanAsync(uint8_t mode, uint32_t reportDelayMs,
                                 const chreBleScanFilterV1_9* filter) {
  return mApi != nullptr && mApi->startScan(mode, reportDelayMs, filter);
}
bool PlatformBle::stopScanAsync() { return mApi != nullptr && mApi->stopScan(); }
bool PlatformBle::readRssiAsync(uint16_t connectionHandle) {
  return mApi != nullptr && mApi->readRssi(connectionHandle);
}
bool PlatformBle::flushAsync() { return mApi != nullptr && mApi->flush(); }
void PlatformBle::releaseAdvertisingEvent(chreBleAdvertisementEvent* event) {
  if (mApi != nullptr) mApi->releaseAdvertisingEvent(event);
}

// --- BleRequestManager ---

void BleRequestManager::init() {
  mPlatformBle.init();
  // A nanoapp that unloads while scanning has its scan stopped.
  EventLoop::setNanoappUnloadHook(
      EventLoop::UnloadHookSlot::kBle, [](Nanoapp& nanoapp) -> uint32_t {
        return BleRequestManagerSingleton::isInitialized() &&
                       manager().disableActiveScan(nanoapp.getInstanceId())
                   ? 1
                   : 0;
      });
}

BleRequestManager::~BleRequestManager() {
  EventLoop::setNanoappUnloadHook(EventLoop::UnloadHookSlot::kBle, nullptr);
}

bool BleRequestManager::bleSettingEnabled() {
  return loopManager().getSettingManager().getSettingEnabled(Setting::BLE_AVAILABLE);
}

bool BleRequestManager::startScanAsync(uint16_t instanceId, uint8_t mode, uint32_t reportDelayMs,
                                       const chreBleScanFilterV1_9* filter, const void* cookie) {
  return configure(BleRequest(instanceId, true, mode, reportDelayMs, filter, cookie));
}

bool BleRequestManager::stopScanAsync(uint16_t instanceId, const void* cookie) {
  return configure(BleRequest(instanceId, false, cookie));
}

bool BleRequestManager::disableActiveScan(uint16_t instanceId) {
  size_t index = 0;
  if (!findRequest(instanceId, &index) || !mRequests.getRequests()[index].isEnabled()) {
    return false;
  }
  return configure(BleRequest(instanceId, false, nullptr));
}

bool BleRequestManager::findRequest(uint16_t instanceId, size_t* index) {
  auto& requests = mRequests.getRequests();
  for (size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].getInstanceId() == instanceId) {
      *index = i;
      return true;
    }
  }
  return false;
}

bool BleRequestManager::hasRequests(RequestStatus status) {
  auto& requests = mRequests.getRequests();
  for (size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].getRequestStatus() == status) return true;
  }
  return false;
}

void BleRequestManager::removeRequests(RequestStatus status) {
  bool changed = false;
  auto& requests = mRequests.getRequests();
  for (size_t i = requests.size(); i > 0; --i) {
    if (requests[i - 1].getRequestStatus() == status) mRequests.removeRequest(i - 1, &changed);
  }
}

void BleRequestManager::removeDisabledRequests() {
  bool changed = false;
  auto& requests = mRequests.getRequests();
  for (size_t i = requests.size(); i > 0; --i) {
    if (!requests[i - 1].isEnabled() &&
        requests[i - 1].getRequestStatus() == RequestStatus::APPLIED) {
      mRequests.removeRequest(i - 1, &changed);
    }
  }
}

void BleRequestManager::registerForAdvertisements(uint16_t instanceId, bool enable) {
  Nanoapp* nanoapp = loopManager().getEventLoop().findNanoappByInstanceId(instanceId);
  if (nanoapp == nullptr) return;
  if (enable) {
    nanoapp->registerForBroadcastEvent(CHRE_EVENT_BLE_ADVERTISEMENT);
    nanoapp->registerForBroadcastEvent(CHRE_EVENT_BLE_SCAN_STATUS_CHANGE);
    nanoapp->registerForBroadcastEvent(CHRE_EVENT_BLE_BATCH_COMPLETE);
  } else {
    nanoapp->unregisterForBroadcastEvent(CHRE_EVENT_BLE_ADVERTISEMENT);
  }
}

bool BleRequestManager::configure(BleRequest&& request) {
  if (!request.validateParams()) return false;
  const uint16_t instanceId = request.getInstanceId();
  const uint8_t requestType =
      request.isEnabled() ? CHRE_BLE_REQUEST_TYPE_START_SCAN : CHRE_BLE_REQUEST_TYPE_STOP_SCAN;
  size_t index = 0;
  bool exists = findRequest(instanceId, &index);
  if (exists) {
    const BleRequest& existing = mRequests.getRequests()[index];
    if (existing.getRequestStatus() != RequestStatus::APPLIED) {
      postAsyncResultEvent(
          instanceId,
          existing.isEnabled() ? CHRE_BLE_REQUEST_TYPE_START_SCAN : CHRE_BLE_REQUEST_TYPE_STOP_SCAN,
          false, CHRE_ERROR_OBSOLETE_REQUEST, existing.getCookie());
      registerForAdvertisements(instanceId, false);
    }
  }
  if (request.isEnabled() && !bleSettingEnabled()) {
    postAsyncResultEvent(instanceId, requestType, false, CHRE_ERROR_FUNCTION_DISABLED,
                         request.getCookie());
    if (exists) {
      bool changed = false;
      mRequests.removeRequest(index, &changed);
    }
    addRequestLog(instanceId, true, false, request);
    return true;
  }
  bool changed = false;
  if (exists) {
    mRequests.updateRequest(index, request, &changed);
  } else if (request.isEnabled()) {
    if (!mRequests.addRequest(request, &index, &changed)) return false;
    exists = true;
  } else {
    // A stop without a request: nothing changes; answered below.
  }
  if (mPlatformRequestInProgress) {
    // Served when the platform answers.
    addRequestLog(instanceId, request.isEnabled(), true, request);
    return true;
  }
  if (changed) {
    if (!controlPlatform()) {
      registerForAdvertisements(instanceId, false);
      if (findRequest(instanceId, &index)) mRequests.removeRequest(index, &changed);
      return false;
    }
  } else {
    postAsyncResultEvent(instanceId, requestType, true, CHRE_ERROR_NONE, request.getCookie());
    if (request.isEnabled()) registerForAdvertisements(instanceId, true);
    if (exists && findRequest(instanceId, &index)) {
      mRequests.getRequests()[index].setRequestStatus(RequestStatus::APPLIED);
    }
    removeDisabledRequests();
  }
  addRequestLog(instanceId, request.isEnabled(), true, request);
  return true;
}

bool BleRequestManager::controlPlatform() {
  const BleRequest& maximal = mRequests.getCurrentMaximalRequest();
  bool ok = false;
  if (bleSettingEnabled() && maximal.isEnabled()) {
    const chreBleScanFilterV1_9 filter = maximal.getScanFilter();
    ok = mPlatformBle.startScanAsync(maximal.getMode(), maximal.getReportDelayMs(), &filter);
    mPendingPlatformRequest = maximal;
  } else {
    ok = mPlatformBle.stopScanAsync();
    mPendingPlatformRequest = BleRequest();
  }
  if (!ok) return false;
  auto& requests = mRequests.getRequests();
  for (size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].getRequestStatus() == RequestStatus::PENDING_REQ) {
      requests[i].setRequestStatus(RequestStatus::PENDING_RESP);
    }
  }
  mPlatformRequestInProgress = true;
  return true;
}

void BleRequestManager::handlePlatformChange(bool enabled, uint8_t errorCode) {
  const uint32_t packed = (enabled ? 0x100u : 0u) | errorCode;
  loopManager().postSystemEvent(
      kPlatformChange, pack(packed),
      [](uint16_t, void* data, void*) {
        const uint32_t value = unpack(data);
        manager().handlePlatformChangeSync((value & 0x100u) != 0,
                                           static_cast<uint8_t>(value & 0xFF));
      },
      nullptr);
}

void BleRequestManager::handlePlatformChangeSync(bool enabled, uint8_t errorCode) {
  if (!mPendingPlatformRequest.isEnabled() && enabled) {
    FATAL_ERROR("Unable to stop BLE scan");
  }
  mPlatformRequestInProgress = false;
  const bool success = errorCode == CHRE_ERROR_NONE;
  auto& requests = mRequests.getRequests();
  for (size_t i = 0; i < requests.size(); ++i) {
    BleRequest& request = requests[i];
    if (request.getRequestStatus() != RequestStatus::PENDING_RESP) continue;
    postAsyncResultEvent(
        request.getInstanceId(),
        request.isEnabled() ? CHRE_BLE_REQUEST_TYPE_START_SCAN : CHRE_BLE_REQUEST_TYPE_STOP_SCAN,
        success, errorCode, request.getCookie());
    if (success) {
      request.setRequestStatus(RequestStatus::APPLIED);
      registerForAdvertisements(request.getInstanceId(), request.isEnabled());
    }
  }
  if (!success) {
    removeRequests(RequestStatus::PENDING_RESP);
  } else {
    removeDisabledRequests();
    mActivePlatformRequest = mPendingPlatformRequest;
  }
  if (hasRequests(RequestStatus::PENDING_REQ)) {
    dispatchPendingRequests();
  } else if (!success && mResyncPending) {
    updatePlatformRequest(true);
  }
  if (!mPlatformRequestInProgress && mSettingChangePending) updatePlatformRequest(false);
  mResyncPending = false;
  mSettingChangePending = false;
  postScanStatusIfNeeded();
}

void BleRequestManager::dispatchPendingRequests() {
  uint8_t error = CHRE_ERROR_NONE;
  if (!bleSettingEnabled() && mRequests.getCurrentMaximalRequest().isEnabled()) {
    error = CHRE_ERROR_FUNCTION_DISABLED;
  } else if (controlPlatform()) {
    return;
  } else {
    error = CHRE_ERROR;
  }
  auto& requests = mRequests.getRequests();
  for (size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].getRequestStatus() != RequestStatus::PENDING_REQ) continue;
    postAsyncResultEvent(requests[i].getInstanceId(),
                         requests[i].isEnabled() ? CHRE_BLE_REQUEST_TYPE_START_SCAN
                                                 : CHRE_BLE_REQUEST_TYPE_STOP_SCAN,
                         false, error, requests[i].getCookie());
  }
  removeRequests(RequestStatus::PENDING_REQ);
}

void BleRequestManager::updatePlatformRequest(bool forceUpdate) {
  const bool wanted = bleSettingEnabled() && mRequests.getCurrentMaximalRequest().isEnabled();
  if (!forceUpdate && wanted == mActivePlatformRequest.isEnabled()) return;
  if (!controlPlatform()) FATAL_ERROR("Failed to send update BLE platform request");
  addRequestLog(0, wanted, true, mRequests.getCurrentMaximalRequest());
}

void BleRequestManager::addRequestLog(uint32_t instanceId, bool enable, bool compliesWithBleSetting,
                                      const BleRequest& request) {
  RequestLog entry{};
  entry.timestampNs = now();
  entry.instanceId = instanceId;
  entry.enable = enable;
  entry.compliesWithBleSetting = compliesWithBleSetting;
  if (enable && compliesWithBleSetting) {
    entry.mode = request.getMode();
    entry.reportDelayMs = request.getReportDelayMs();
    entry.rssiThreshold = request.getRssiThreshold();
    entry.genericFilterCount = static_cast<uint8_t>(request.getGenericFilters().size());
    entry.broadcasterFilterCount = static_cast<uint8_t>(request.getBroadcasterFilters().size());
  }
  mRequestLogs.push(entry);
}

// --- Debug dump ---

namespace {

class DumpWriter {
 public:
  DumpWriter(char* buffer, size_t size) : mBuffer(buffer), mSize(size) {
    if (mSize > 0) mBuffer[0] = '\0';
  }
  template <typename... Args>
  void print(const char* fmt, Args... args) {
    if (mUsed + 1 >= mSize) return;
    const int n = std::snprintf(mBuffer + mUsed, mSize - mUsed, fmt, args...);
    if (n > 0) mUsed = std::min(mSize - 1, mUsed + static_cast<size_t>(n));
  }
  void hex(const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) print("%02X", data[i]);
  }
  size_t used() const { return mUsed; }

 private:
  char* mBuffer;
  size_t mSize;
  size_t mUsed = 0;
};

void dumpRequest(DumpWriter& out, const BleRequest& request, bool isPlatformRequest) {
  if (!isPlatformRequest) {
    out.print("  instanceId=%hu status=%hhu", request.getInstanceId(),
              static_cast<uint8_t>(request.getRequestStatus()));
  }
  out.print(" %s", request.isEnabled() ? " enable" : " disable\n");
  if (!request.isEnabled()) return;
  out.print(" mode=%hhu reportDelayMs=%u rssiThreshold=%hhd", request.getMode(),
            static_cast<unsigned>(request.getReportDelayMs()), request.getRssiThreshold());
  if (isPlatformRequest) {
    out.print("%s", "\n  genericFilters=[");
    const auto& filters = request.getGenericFilters();
    for (size_t i = 0; i < filters.size(); ++i) {
      const chreBleGenericFilter& filter = filters[i];
      out.print("\n   (type=%hhX len=%hhu", filter.type, filter.len);
      if (filter.len != 0) {
        const size_t len = std::min<size_t>(filter.len, CHRE_BLE_DATA_LEN_MAX);
        out.print("%s", " data=");
        out.hex(filter.data, len);
        out.print("%s", " dataMask=");
        out.hex(filter.dataMask, len);
      }
      out.print("%s", "),");
    }
    out.print("%s", "]\n  broadcasterAddressFilters=[");
    const auto& addresses = request.getBroadcasterFilters();
    for (size_t i = 0; i < addresses.size(); ++i) {
      const uint8_t* a = addresses[i].broadcasterAddress;
      out.print("\n   (address=%02X:%02X:%02X:%02X:%02X:%02X),", a[5], a[4], a[3], a[2], a[1],
                a[0]);
    }
    out.print("%s", "]\n");
  } else {
    out.print(" genericFilterCount=%zu broadcasterFilterCount=%zu\n",
              request.getGenericFilters().size(), request.getBroadcasterFilters().size());
  }
}

}  // namespace

size_t BleRequestManager::logStateToBuffer(char* buffer, size_t size) const {
  DumpWriter out(buffer, size);
  out.print("%s", "\nBLE:\n");
  out.print("%s", " Active Platform Request:\n");
  dumpRequest(out, mActivePlatformRequest, /*isPlatformRequest=*/true);
  if (mPlatformRequestInProgress) {
    out.print("%s", " Pending Platform Request:\n");
    dumpRequest(out, mPendingPlatformRequest, /*isPlatformRequest=*/true);
  }
  out.print("%s", " Request Multiplexer:\n");
  const auto& requests = mRequests.getRequests();
  for (size_t i = 0; i < requests.size(); ++i) {
    dumpRequest(out, requests[i], /*isPlatformRequest=*/false);
  }
  out.print(" Last %zu valid BLE requests:\n", mRequestLogs.count);
  for (size_t i = 0; i < mRequestLogs.count; ++i) {
    const RequestLog& log = mRequestLogs.newest(i);
    out.print("  ts=%llu instanceId=%u %s", static_cast<unsigned long long>(log.timestampNs),
              static_cast<unsigned>(log.instanceId), log.enable ? "enable" : "disable\n");
    if (!log.enable) continue;
    if (log.compliesWithBleSetting) {
      out.print(
          " mode=%hhu reportDelayMs=%u rssiThreshold=%hhd scanCount=%hhu "
          "broadcasterAddressCount=%hhu\n",
          log.mode, static_cast<unsigned>(log.reportDelayMs), log.rssiThreshold,
          log.genericFilterCount, log.broadcasterFilterCount);
    } else {
      out.print("%s", " request did not comply with BLE setting\n");
    }
  }
  return out.used();
}

void BleRequestManager::handleRequestStateResyncCallback() {
  loopManager().postSystemEvent(
      kResync, nullptr,
      [](uint16_t, void*, void*) {
        BleRequestManager& self = manager();
        if (self.mPlatformRequestInProgress) {
          self.mResyncPending = true;
        } else {
          self.updatePlatformRequest(true);
        }
      },
      nullptr);
}

void BleRequestManager::onSettingChanged(Setting setting, bool /*enabled*/) {
  if (setting != Setting::BLE_AVAILABLE) return;
  if (mPlatformRequestInProgress) {
    mSettingChangePending = true;
  } else {
    updatePlatformRequest(false);
  }
  postScanStatusIfNeeded();
}

bool BleRequestManager::getScanStatus(chreBleScanStatus* status) {
  if (status == nullptr) return false;
  const BleRequest& maximal = mRequests.getCurrentMaximalRequest();
  const bool enabled = bleSettingEnabled() && maximal.isEnabled();
  status->reportDelayMs = enabled ? maximal.getReportDelayMs() : 0;
  status->enabled = enabled;
  return true;
}

void BleRequestManager::postScanStatusIfNeeded() {
  chreBleScanStatus status{};
  if (!getScanStatus(&status)) {
    LOGE("Failed to get scan status");
    return;
  }
  if (status.enabled == mLastScanStatus.enabled &&
      status.reportDelayMs == mLastScanStatus.reportDelayMs) {
    return;
  }
  auto* event = static_cast<chreBleScanStatus*>(memoryAlloc(sizeof(chreBleScanStatus)));
  if (event == nullptr) FATAL_ERROR("Failed to allocate chreBleScanStatus");
  *event = status;
  mLastScanStatus = status;
  loopManager().postEventOrDie(CHRE_EVENT_BLE_SCAN_STATUS_CHANGE, event, freeEventDataCallback);
}

void BleRequestManager::postAsyncResultEvent(uint16_t instanceId, uint8_t requestType, bool success,
                                             uint8_t errorCode, const void* cookie) {
  auto* event = static_cast<chreAsyncResult*>(memoryAlloc(sizeof(chreAsyncResult)));
  if (event == nullptr) FATAL_ERROR("Unable to allocate chreAsyncResult");
  *event = {requestType, success, errorCode, 0, cookie};
  loopManager().postEventOrDie(CHRE_EVENT_BLE_ASYNC_RESULT, event, freeEventDataCallback,
                               instanceId);
}

void BleRequestManager::handleAdvertisementEvent(chreBleAdvertisementEvent* event) {
  for (uint16_t i = 0; i < event->numReports; ++i) {
    populateLegacyAdvertisingReportFields(const_cast<chreBleAdvertisingReport&>(event->reports[i]));
  }
  loopManager().postEventOrDie(
      CHRE_EVENT_BLE_ADVERTISEMENT, event,
      [](uint16_t, void* data) {
        manager().mPlatformBle.releaseAdvertisingEvent(
            static_cast<chreBleAdvertisementEvent*>(data));
      },
      kBroadcastInstanceId, 0);
}

void BleRequestManager::handleScanBatchComplete() {
  auto* event = static_cast<chreBatchCompleteEvent*>(memoryAlloc(sizeof(chreBatchCompleteEvent)));
  if (event == nullptr) FATAL_ERROR("Failed to alloc chreBatchCompleteEvent");
  event->eventType = CHRE_EVENT_BLE_ADVERTISEMENT;
  loopManager().postEventOrDie(CHRE_EVENT_BLE_BATCH_COMPLETE, event, freeEventDataCallback);
}

// --- flushes ---

bool BleRequestManager::flushAsync(uint16_t instanceId, const void* cookie) {
  if ((getCapabilities() & CHRE_BLE_CAPABILITIES_SCAN_RESULT_BATCHING) == 0) return false;
  size_t index = 0;
  if (!findRequest(instanceId, &index)) {
    LOGE("Nanoapp with instance ID: 0x%hx does not have an existing BLE request and cannot flush",
         instanceId);
    return false;
  }
  if (mFlushRequests.full()) {
    LOG_OOM();
    return false;
  }
  mFlushRequests.push(FlushRequest{now() + kFlushTimeoutNs, instanceId, cookie, false});
  processFlushRequests();
  return !mFlushRequests.empty();
}

void BleRequestManager::processFlushRequests() {
  while (!mFlushRequests.empty()) {
    FlushRequest& head = mFlushRequests.front();
    if (head.isActive) return;
    const uint8_t error = doFlushRequest(head);
    if (error == CHRE_ERROR_NONE) return;
    answerFlush(head, error);
    mFlushRequests.pop();
  }
}

uint8_t BleRequestManager::doFlushRequest(FlushRequest& request) {
  const uint64_t t = now();
  if (t >= request.deadlineNs) {
    LOGE("BLE flush request for nanoapp with instance ID: %hu failed: deadline exceeded",
         request.instanceId);
    return CHRE_ERROR_TIMEOUT;
  }
  mFlushTimer = loopManager().setDelayedCallback(
      static_cast<SystemCallbackType>(kFlushTimeout), nullptr,
      [](uint16_t, void*, void*) {
        BleRequestManager& self = manager();
        self.mFlushTimer = CHRE_TIMER_INVALID;
        self.handleFlushCompleteSync(CHRE_ERROR_TIMEOUT);
      },
      Nanoseconds(request.deadlineNs - t));
  if (!mPlatformBle.flushAsync()) {
    LOGE("Could not request flush from BLE platform");
    loopManager().cancelDelayedCallback(mFlushTimer);
    mFlushTimer = CHRE_TIMER_INVALID;
    return CHRE_ERROR;
  }
  request.isActive = true;
  return CHRE_ERROR_NONE;
}

void BleRequestManager::handleFlushComplete(uint8_t errorCode) {
  if (mFlushTimer != CHRE_TIMER_INVALID) {
    loopManager().cancelDelayedCallback(mFlushTimer);
    mFlushTimer = CHRE_TIMER_INVALID;
  }
  if (!loopManager().postSystemEvent(
          kFlushComplete, pack(errorCode),
          [](uint16_t, void* data, void*) {
            manager().handleFlushCompleteSync(static_cast<uint8_t>(unpack(data)));
          },
          nullptr)) {
    FATAL_ERROR("Unable to defer flush complete callback");
  }
}

void BleRequestManager::handleFlushCompleteSync(uint8_t errorCode) {
  if (mFlushRequests.empty() || !mFlushRequests.front().isActive) {
    LOGE("handleFlushCompleteSync was called, but there is no active flush request");
    return;
  }
  answerFlush(mFlushRequests.front(), errorCode);
  mFlushRequests.pop();
  processFlushRequests();
}

void BleRequestManager::answerFlush(const FlushRequest& request, uint8_t errorCode) {
  auto* event = static_cast<chreAsyncResult*>(memoryAlloc(sizeof(chreAsyncResult)));
  if (event == nullptr) FATAL_ERROR("Unable to allocate chreAsyncResult");
  *event = {CHRE_BLE_REQUEST_TYPE_FLUSH, errorCode == CHRE_ERROR_NONE, errorCode, 0,
            request.cookie};
  loopManager().postEventOrDie(CHRE_EVENT_BLE_FLUSH_COMPLETE, event, freeEventDataCallback,
                               request.instanceId);
}

// --- RSSI reads ---

uint8_t BleRequestManager::readRssi(uint16_t connectionHandle) {
  if (!bleSettingEnabled()) return CHRE_ERROR_FUNCTION_DISABLED;
  return mPlatformBle.readRssiAsync(connectionHandle) ? CHRE_ERROR_NONE : CHRE_ERROR;
}

bool BleRequestManager::readRssiAsync(uint16_t instanceId, uint16_t connectionHandle,
                                      const void* cookie) {
  if (mRssiRequests.full()) {
    LOG_OOM();
    return false;
  }
  if (mRssiRequests.empty() && readRssi(connectionHandle) != CHRE_ERROR_NONE) return false;
  mRssiRequests.push(RssiRequest{instanceId, connectionHandle, cookie});
  return true;
}

void BleRequestManager::handleReadRssi(uint8_t errorCode, uint16_t connectionHandle, int8_t rssi) {
  const uint32_t packed =
      (uint32_t{errorCode} << 24) | (uint32_t{static_cast<uint8_t>(rssi)} << 16) | connectionHandle;
  loopManager().postSystemEvent(
      kReadRssiResult, pack(packed),
      [](uint16_t, void* data, void*) {
        const uint32_t value = unpack(data);
        manager().handleReadRssiSync(static_cast<uint8_t>(value >> 24),
                                     static_cast<uint16_t>(value & 0xFFFF),
                                     static_cast<int8_t>((value >> 16) & 0xFF));
      },
      nullptr);
}

void BleRequestManager::handleReadRssiSync(uint8_t errorCode, uint16_t connectionHandle,
                                           int8_t rssi) {
  if (mRssiRequests.empty()) {
    FATAL_ERROR("Got unexpected handleReadRssi event without outstanding request");
  }
  if (mRssiRequests.front().connectionHandle != connectionHandle) {
    FATAL_ERROR("Got readRssi event for mismatched connection handle (%d != %d)",
                mRssiRequests.front().connectionHandle, connectionHandle);
  }
  for (;;) {
    const RssiRequest head = mRssiRequests.front();
    mRssiRequests.pop();
    auto* event = static_cast<chreBleReadRssiEvent*>(memoryAlloc(sizeof(chreBleReadRssiEvent)));
    if (event == nullptr) FATAL_ERROR("Unable to allocate chreBleReadRssiEvent");
    event->result = {CHRE_BLE_REQUEST_TYPE_READ_RSSI, errorCode == CHRE_ERROR_NONE, errorCode, 0,
                     head.cookie};
    event->connectionHandle = head.connectionHandle;
    event->rssi = rssi;
    loopManager().postEventOrDie(CHRE_EVENT_BLE_RSSI_READ, event, freeEventDataCallback,
                                 head.instanceId);
    if (mRssiRequests.empty()) return;
    errorCode = readRssi(mRssiRequests.front().connectionHandle);
    if (errorCode == CHRE_ERROR_NONE) return;
    rssi = static_cast<int8_t>(kRssiUnknown);
  }
}

}  // namespace chre
