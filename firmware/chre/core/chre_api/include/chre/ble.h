#pragma once

// BLE for nanoapps: scans, flushes, RSSI reads and sockets. The scan
// records and filters are the offload's (chre/bt/ble_types.h); the
// asynchronous results and scan status are the request manager's.

#include <stddef.h>
#include <stdint.h>

#include "chre/bt/ble_types.h"
#include "chre/core/ble_request.h"

#ifdef __cplusplus
extern "C" {
#endif

// The scan filter of nanoapps built before broadcaster address filters.
struct chreBleScanFilter {
  int8_t rssiThreshold;
  uint8_t scanFilterCount;
  const struct chreBleGenericFilter* scanFilters;
};

typedef void(chreBleSocketPacketFreeFunction)(void* data, uint16_t length);

uint32_t chreBleGetCapabilities(void);
uint32_t chreBleGetFilterCapabilities(void);
// The entry points below need the nanoapp's BLE permission.
bool chreBleStartScanAsync(uint8_t mode, uint32_t reportDelayMs,
                           const struct chreBleScanFilter* filter);
bool chreBleStartScanAsyncV1_9(uint8_t mode, uint32_t reportDelayMs,
                               const struct chreBleScanFilterV1_9* filter, const void* cookie);
bool chreBleStopScanAsync(void);
bool chreBleStopScanAsyncV1_9(const void* cookie);
bool chreBleFlushAsync(const void* cookie);
bool chreBleGetScanStatus(struct chreBleScanStatus* status);
bool chreBleReadRssiAsync(uint16_t connectionHandle, const void* cookie);
// Sockets are not offered: frees the data and answers CHRE_ERROR_NOT_SUPPORTED.
uint32_t chreBleSocketSend(uint64_t socketId, const void* data, uint16_t length,
                           chreBleSocketPacketFreeFunction* freeCallback);

#ifdef __cplusplus
}
#endif
