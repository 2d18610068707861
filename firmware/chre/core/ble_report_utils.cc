#include "chre/core/ble_report_utils.h"

#include <cstring>

namespace chre {

bool filtersMatch(const chreBleGenericFilter& a, const chreBleGenericFilter& b) {
  if (a.type != b.type || a.len != b.len) return false;
  const size_t len = a.len > CHRE_BLE_DATA_LEN_MAX ? CHRE_BLE_DATA_LEN_MAX : a.len;
  return std::memcmp(a.data, b.data, len) == 0 && std::memcmp(a.dataMask, b.dataMask, len) == 0;
}

bool broadcasterFiltersMatch(const chreBleBroadcasterAddressFilter& a,
                             const chreBleBroadcasterAddressFilter& b) {
  return std::memcmp(a.broadcasterAddress, b.broadcasterAddress, 6) == 0;
}

void populateLegacyAdvertisingReportFields(chreBleAdvertisingReport& report) {
  if ((report.eventTypeAndDataStatus & CHRE_BLE_EVENT_TYPE_FLAG_LEGACY) == 0 ||
      report.txPower != CHRE_BLE_TX_POWER_NONE) {
    return;
  }
  int8_t txPower = CHRE_BLE_TX_POWER_NONE;
  const uint8_t* data = report.data;
  const size_t length = data == nullptr ? 0 : report.dataLength;
  for (size_t i = 0; i < length;) {
    const uint8_t structureLength = data[i];
    if (structureLength == 0 || structureLength >= length - i) break;
    if (structureLength == 2 && data[i + 1] == CHRE_BLE_AD_TYPE_TX_POWER_LEVEL) {
      txPower = static_cast<int8_t>(data[i + 2]);
      break;
    }
    i += structureLength + 1;
  }
  report.txPower = txPower;
}

}  // namespace chre
