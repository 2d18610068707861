#pragma once

// One nanoapp's BLE scan request, as the BLE request manager merges them,
// and the BLE records the runtime posts to nanoapps.

#include <cstdint>

#include "chre/bt/ble_types.h"
#include "chre/common.h"
#include "chre/util/dynamic_vector.h"

extern "C" {

#define CHRE_EVENT_BLE_ASYNC_RESULT UINT16_C(0x0350)
#define CHRE_EVENT_BLE_ADVERTISEMENT UINT16_C(0x0351)
#define CHRE_EVENT_BLE_FLUSH_COMPLETE UINT16_C(0x0352)
#define CHRE_EVENT_BLE_RSSI_READ UINT16_C(0x0353)
#define CHRE_EVENT_BLE_BATCH_COMPLETE UINT16_C(0x0354)
#define CHRE_EVENT_BLE_SCAN_STATUS_CHANGE UINT16_C(0x0355)

#define CHRE_BLE_REQUEST_TYPE_START_SCAN 1
#define CHRE_BLE_REQUEST_TYPE_STOP_SCAN 2
#define CHRE_BLE_REQUEST_TYPE_FLUSH 3
#define CHRE_BLE_REQUEST_TYPE_READ_RSSI 4

#define CHRE_BLE_CAPABILITIES_SCAN_RESULT_BATCHING (1u << 1)
#define CHRE_BLE_AD_TYPE_SERVICE_DATA_WITH_UUID_16_LE 0x16
#define CHRE_BLE_AD_TYPE_MANUFACTURER_DATA 0xFF

struct chreBleReadRssiEvent {
  struct chreAsyncResult result;
  uint16_t connectionHandle;
  int8_t rssi;
};

struct chreBleScanStatus {
  uint32_t reportDelayMs;
  bool enabled;
};

struct chreBatchCompleteEvent {
  uint16_t eventType;
};

}  // extern "C"

namespace chre {

enum class RequestStatus : uint8_t { PENDING_REQ = 0, PENDING_RESP = 1, APPLIED = 2 };

class BleRequest {
 public:
  BleRequest();
  // A stop request of the nanoapp.
  BleRequest(uint16_t instanceId, bool enable, const void* cookie);
  // A start (or stop) with its parameters; the filters are copied (fatal
  // when they cannot be).
  BleRequest(uint16_t instanceId, bool enable, uint8_t mode, uint32_t reportDelayMs,
             const chreBleScanFilterV1_9* filter, const void* cookie);
  BleRequest(const BleRequest& other) { *this = other; }
  BleRequest& operator=(const BleRequest& other);

  // Merges `request` into this (maximal) request; true when it changed.
  bool mergeWith(const BleRequest& request);
  bool isEquivalentTo(const BleRequest& request) const;
  // Enabled requests need service-data or manufacturer-data filters of
  // 1..29 bytes with no data bit outside the mask.
  bool validateParams() const;

  uint16_t getInstanceId() const { return mInstanceId; }
  uint8_t getMode() const { return mMode; }
  uint32_t getReportDelayMs() const { return mReportDelayMs; }
  int8_t getRssiThreshold() const { return mRssiThreshold; }
  bool isEnabled() const { return mEnabled; }
  RequestStatus getRequestStatus() const { return mStatus; }
  void setRequestStatus(RequestStatus status) { mStatus = status; }
  const void* getCookie() const { return mCookie; }
  const DynamicVector<chreBleGenericFilter>& getGenericFilters() const { return mGenericFilters; }
  const DynamicVector<chreBleBroadcasterAddressFilter>& getBroadcasterFilters() const {
    return mBroadcasterFilters;
  }
  // The platform filter, pointing into this request.
  chreBleScanFilterV1_9 getScanFilter() const;

 private:
  uint32_t mReportDelayMs = 0;
  uint16_t mInstanceId = 0;
  uint8_t mMode = CHRE_BLE_SCAN_MODE_BACKGROUND;
  bool mEnabled = false;
  int8_t mRssiThreshold = CHRE_BLE_RSSI_THRESHOLD_NONE;
  RequestStatus mStatus = RequestStatus::PENDING_REQ;
  DynamicVector<chreBleGenericFilter> mGenericFilters;
  DynamicVector<chreBleBroadcasterAddressFilter> mBroadcasterFilters;
  const void* mCookie = nullptr;
};

}  // namespace chre
