#include "chre/core/ble_request.h"

#include <cstring>

#include "chre/core/ble_report_utils.h"
#include "chre/platform/fatal_error.h"

namespace chre {

BleRequest::BleRequest() = default;

BleRequest::BleRequest(uint16_t instanceId, bool enable, const void* cookie)
    : mInstanceId(instanceId), mEnabled(enable), mCookie(cookie) {}

BleRequest::BleRequest(uint16_t instanceId, bool enable, uint8_t mode, uint32_t reportDelayMs,
                       const chreBleScanFilterV1_9* filter, const void* cookie)
    : mReportDelayMs(reportDelayMs),
      mInstanceId(instanceId),
      mMode(mode),
      mEnabled(enable),
      mCookie(cookie) {
  if (filter == nullptr) return;
  mRssiThreshold = filter->rssiThreshold;
  if (filter->genericFilterCount > 0) {
    if (!mGenericFilters.reserve(filter->genericFilterCount)) {
      FATAL_ERROR("Unable to reserve filter count");
    }
    for (uint8_t i = 0; i < filter->genericFilterCount; ++i) {
      mGenericFilters.push_back(filter->genericFilters[i]);
    }
  }
  if (filter->broadcasterAddressFilterCount > 0) {
    if (!mBroadcasterFilters.reserve(filter->broadcasterAddressFilterCount)) {
      FATAL_ERROR("Unable to reserve broadcaster address filter count");
    }
    for (uint8_t i = 0; i < filter->broadcasterAddressFilterCount; ++i) {
      mBroadcasterFilters.push_back(filter->broadcasterAddressFilters[i]);
    }
  }
}

BleRequest& BleRequest::operator=(const BleRequest& other) {
  if (this == &other) return *this;
  mReportDelayMs = other.mReportDelayMs;
  mInstanceId = other.mInstanceId;
  mMode = other.mMode;
  mEnabled = other.mEnabled;
  mRssiThreshold = other.mRssiThreshold;
  mStatus = other.mStatus;
  mCookie = other.mCookie;
  mGenericFilters.clear();
  mBroadcasterFilters.clear();
  if (!mGenericFilters.reserve(other.mGenericFilters.size()) ||
      !mBroadcasterFilters.reserve(other.mBroadcasterFilters.size())) {
    FATAL_ERROR("Unable to reserve filter count");
  }
  for (size_t i = 0; i < other.mGenericFilters.size(); ++i) {
    mGenericFilters.push_back(other.mGenericFilters[i]);
  }
  for (size_t i = 0; i < other.mBroadcasterFilters.size(); ++i) {
    mBroadcasterFilters.push_back(other.mBroadcasterFilters[i]);
  }
  return *this;
}

bool BleRequest::mergeWith(const BleRequest& request) {
  if (!request.mEnabled) return false;
  bool changed = false;
  if (!mEnabled) {
    mEnabled = true;
    mMode = request.mMode;
    mReportDelayMs = request.mReportDelayMs;
    mRssiThreshold = request.mRssiThreshold;
    changed = true;
  } else {
    if (request.mMode > mMode) {
      mMode = request.mMode;
      changed = true;
    }
    if (request.mReportDelayMs < mReportDelayMs) {
      mReportDelayMs = request.mReportDelayMs;
      changed = true;
    }
    if (request.mRssiThreshold < mRssiThreshold) {
      mRssiThreshold = request.mRssiThreshold;
      changed = true;
    }
  }
  for (size_t i = 0; i < request.mGenericFilters.size(); ++i) {
    bool present = false;
    for (size_t j = 0; j < mGenericFilters.size() && !present; ++j) {
      present = filtersMatch(request.mGenericFilters[i], mGenericFilters[j]);
    }
    if (present) continue;
    if (!mGenericFilters.push_back(request.mGenericFilters[i])) {
      FATAL_ERROR("Unable to merge filters");
    }
    changed = true;
  }
  for (size_t i = 0; i < request.mBroadcasterFilters.size(); ++i) {
    bool present = false;
    for (size_t j = 0; j < mBroadcasterFilters.size() && !present; ++j) {
      present = broadcasterFiltersMatch(request.mBroadcasterFilters[i], mBroadcasterFilters[j]);
    }
    if (present) continue;
    if (!mBroadcasterFilters.push_back(request.mBroadcasterFilters[i])) {
      FATAL_ERROR("Unable to merge filters");
    }
    changed = true;
  }
  return changed;
}

bool BleRequest::isEquivalentTo(const BleRequest& request) const {
  if (!mEnabled || !request.mEnabled) return false;
  if (mMode != request.mMode || mReportDelayMs != request.mReportDelayMs ||
      mRssiThreshold != request.mRssiThreshold ||
      mGenericFilters.size() != request.mGenericFilters.size() ||
      mBroadcasterFilters.size() != request.mBroadcasterFilters.size()) {
    return false;
  }
  for (size_t i = 0; i < mGenericFilters.size(); ++i) {
    if (!filtersMatch(mGenericFilters[i], request.mGenericFilters[i])) return false;
  }
  for (size_t i = 0; i < mBroadcasterFilters.size(); ++i) {
    if (!broadcasterFiltersMatch(mBroadcasterFilters[i], request.mBroadcasterFilters[i])) {
      return false;
    }
  }
  return true;
}

bool BleRequest::validateParams() const {
  if (!mEnabled) return true;
  for (size_t i = 0; i < mGenericFilters.size(); ++i) {
    const chreBleGenericFilter& filter = mGenericFilters[i];
    if (filter.type != CHRE_BLE_AD_TYPE_SERVICE_DATA_WITH_UUID_16_LE &&
        filter.type != CHRE_BLE_AD_TYPE_MANUFACTURER_DATA) {
      return false;
    }
    if (filter.len == 0 || filter.len > CHRE_BLE_DATA_LEN_MAX) return false;
    for (uint8_t j = 0; j < filter.len; ++j) {
      if ((filter.data[j] & ~filter.dataMask[j]) != 0) return false;
    }
  }
  return true;
}

chreBleScanFilterV1_9 BleRequest::getScanFilter() const {
  chreBleScanFilterV1_9 filter{};
  filter.rssiThreshold = mRssiThreshold;
  filter.genericFilterCount = static_cast<uint8_t>(mGenericFilters.size());
  filter.genericFilters = mGenericFilters.size() > 0 ? mGenericFilters.data() : nullptr;
  filter.broadcasterAddressFilterCount = static_cast<uint8_t>(mBroadcasterFilters.size());
  filter.broadcasterAddressFilters =
      mBroadcasterFilters.size() > 0 ? mBroadcasterFilters.data() : nullptr;
  return filter;
}

}  // namespace chre
