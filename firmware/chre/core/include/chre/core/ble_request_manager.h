#pragma once

// Turns the BLE scan requests of all nanoapps into one platform scan. Each
// nanoapp holds at most one request; the requests are merged into one
// maximal request (highest mode, smallest report delay, lowest RSSI
// threshold, union of filters), which goes to the BLE platform one change
// at a time. Every request gets an asynchronous result; while a platform
// change is in flight new requests wait and are answered when it ends. The
// "BLE available" setting holds all scanning off. Flushes (16 queued, 5 s
// deadline) and RSSI reads (2 queued) are served in order.
//
// Threads: every entry point except the handle* calls runs on the event
// loop; the platform's handle* calls come from its threads and only post
// to the loop (advertisements and batch completion post events directly).

#include <cstdint>

#include "chre/bt/ble_pal.h"
#include "chre/core/ble_request.h"
#include "chre/core/settings.h"
#include "chre/core/timer_pool.h"
#include "chre/util/array_queue.h"
#include "chre/util/request_multiplexer.h"
#include "chre/util/singleton.h"

namespace chre {

// The runtime's binding to the BLE platform table.
class PlatformBle {
 public:
  void init();
  bool isBound() const { return mApi != nullptr; }
  uint32_t getCapabilities();
  uint32_t getFilterCapabilities();
  bool startScanAsync(uint8_t mode, uint32_t reportDelayMs, const chreBleScanFilterV1_9* filter);
  bool stopScanAsync();
  bool readRssiAsync(uint16_t connectionHandle);
  bool flushAsync();
  void releaseAdvertisingEvent(chreBleAdvertisementEvent* event);

 private:
  const chrePalBleApi* mApi = nullptr;
};

class BleRequestManager {
 public:
  static constexpr size_t kMaxFlushRequests = 16;
  static constexpr size_t kMaxRssiRequests = 2;
  static constexpr size_t kMaxRequestLogs = 10;
  static constexpr uint64_t kFlushTimeoutNs = 5'000'000'000;
  static constexpr uint16_t kBleAvailable = static_cast<uint16_t>(Setting::BLE_AVAILABLE);

  ~BleRequestManager();

  // Binds the platform and stops the scan of each nanoapp that unloads.
  void init();

  bool startScanAsync(uint16_t instanceId, uint8_t mode, uint32_t reportDelayMs,
                      const chreBleScanFilterV1_9* filter, const void* cookie);
  bool stopScanAsync(uint16_t instanceId, const void* cookie);
  bool disableActiveScan(uint16_t instanceId);
  bool getScanStatus(chreBleScanStatus* status);
  bool flushAsync(uint16_t instanceId, const void* cookie);
  bool readRssiAsync(uint16_t instanceId, uint16_t connectionHandle, const void* cookie);
  uint32_t getCapabilities() { return mPlatformBle.getCapabilities(); }
  uint32_t getFilterCapabilities() { return mPlatformBle.getFilterCapabilities(); }

  // From the platform (any thread).
  void handlePlatformChange(bool enabled, uint8_t errorCode);
  void handleAdvertisementEvent(chreBleAdvertisementEvent* event);
  void handleScanBatchComplete();
  void handleFlushComplete(uint8_t errorCode);
  void handleReadRssi(uint8_t errorCode, uint16_t connectionHandle, int8_t rssi);
  void handleRequestStateResyncCallback();

  void onSettingChanged(Setting setting, bool enabled);

  // The debug dump: the platform requests, the nanoapps' requests and the
  // last kMaxRequestLogs requests, newest first. Returns the bytes written
  // (the text is cut to fit and always terminated).
  size_t logStateToBuffer(char* buffer, size_t size) const;

  // For tests and the debug dump.
  const RequestMultiplexer<BleRequest>& requests() const { return mRequests; }
  bool platformRequestInProgress() const { return mPlatformRequestInProgress; }

 private:
  struct FlushRequest {
    uint64_t deadlineNs;
    uint16_t instanceId;
    const void* cookie;
    bool isActive;
  };
  struct RssiRequest {
    uint16_t instanceId;
    uint16_t connectionHandle;
    const void* cookie;
  };

  bool configure(BleRequest&& request);
  bool findRequest(uint16_t instanceId, size_t* index);
  bool hasRequests(RequestStatus status);
  void removeRequests(RequestStatus status);
  void removeDisabledRequests();
  bool controlPlatform();
  void handlePlatformChangeSync(bool enabled, uint8_t errorCode);
  void dispatchPendingRequests();
  void updatePlatformRequest(bool forceUpdate);
  void postAsyncResultEvent(uint16_t instanceId, uint8_t requestType, bool success,
                            uint8_t errorCode, const void* cookie);
  void postScanStatusIfNeeded();
  bool bleSettingEnabled();
  void processFlushRequests();
  uint8_t doFlushRequest(FlushRequest& request);
  void answerFlush(const FlushRequest& request, uint8_t errorCode);
  void handleFlushCompleteSync(uint8_t errorCode);
  void handleReadRssiSync(uint8_t errorCode, uint16_t connectionHandle, int8_t rssi);
  uint8_t readRssi(uint16_t connectionHandle);
  void registerForAdvertisements(uint16_t instanceId, bool enable);

  struct RequestLog {
    uint64_t timestampNs;
    uint32_t instanceId;
    bool enable;
    bool compliesWithBleSetting;
    uint8_t mode;
    uint32_t reportDelayMs;
    int8_t rssiThreshold;
    uint8_t genericFilterCount;
    uint8_t broadcasterFilterCount;
  };
  // Oldest entry overwritten.
  struct RequestLogRing {
    RequestLog entries[kMaxRequestLogs] = {};
    size_t next = 0;
    size_t count = 0;
    void push(const RequestLog& entry) {
      entries[next] = entry;
      next = (next + 1) % kMaxRequestLogs;
      if (count < kMaxRequestLogs) ++count;
    }
    // i = 0 is the newest.
    const RequestLog& newest(size_t i) const {
      return entries[(next + kMaxRequestLogs - 1 - i) % kMaxRequestLogs];
    }
  };

  // `request` fills the entry's scan fields when it is enabled and complied.
  void addRequestLog(uint32_t instanceId, bool enable, bool compliesWithBleSetting,
                     const BleRequest& request);

  RequestMultiplexer<BleRequest> mRequests;
  PlatformBle mPlatformBle;
  BleRequest mPendingPlatformRequest;
  BleRequest mActivePlatformRequest;
  bool mPlatformRequestInProgress = false;
  bool mResyncPending = false;
  bool mSettingChangePending = false;
  chreBleScanStatus mLastScanStatus{0, false};
  ArrayQueue<FlushRequest, kMaxFlushRequests> mFlushRequests;
  TimerHandle mFlushTimer = CHRE_TIMER_INVALID;
  ArrayQueue<RssiRequest, kMaxRssiRequests> mRssiRequests;
  RequestLogRing mRequestLogs;
};

using BleRequestManagerSingleton = Singleton<BleRequestManager>;

}  // namespace chre
