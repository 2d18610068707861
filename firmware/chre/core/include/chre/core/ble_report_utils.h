#pragma once

// Pure helpers over the runtime's BLE records: the scan-filter comparisons
// used when scan requests merge, and the TX power of a legacy advertising
// report. No state; any thread.

#include "chre/bt/ble_types.h"

namespace chre {

// Equal type and length, and equal data and masks over the first length
// bytes (at most CHRE_BLE_DATA_LEN_MAX).
bool filtersMatch(const chreBleGenericFilter& a, const chreBleGenericFilter& b);
// Equal 6-byte broadcaster addresses.
bool broadcasterFiltersMatch(const chreBleBroadcasterAddressFilter& a,
                             const chreBleBroadcasterAddressFilter& b);
// Fills the TX power of a legacy report that has none from its AD data.
void populateLegacyAdvertisingReportFields(chreBleAdvertisingReport& report);

}  // namespace chre
