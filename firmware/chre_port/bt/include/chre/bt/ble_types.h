#pragma once

// The context hub runtime's BLE records that the offload fills: advertising
// reports and events, and the scan filters compared when scan requests are
// merged.

#include <cstdint>

extern "C" {

#define CHRE_BLE_DATA_LEN_MAX 29

struct chreBleGenericFilter {
  uint8_t type;
  uint8_t len;
  uint8_t data[CHRE_BLE_DATA_LEN_MAX];
  uint8_t dataMask[CHRE_BLE_DATA_LEN_MAX];
};

struct chreBleBroadcasterAddressFilter {
  uint8_t broadcasterAddress[6];
};

// What the runtime asks the platform to scan for.
struct chreBleScanFilterV1_9 {
  int8_t rssiThreshold;
  uint8_t genericFilterCount;
  const struct chreBleGenericFilter* genericFilters;
  uint8_t broadcasterAddressFilterCount;
  const struct chreBleBroadcasterAddressFilter* broadcasterAddressFilters;
};

#define CHRE_BLE_RSSI_THRESHOLD_NONE (-128)

#define CHRE_BLE_SCAN_MODE_BACKGROUND 1
#define CHRE_BLE_SCAN_MODE_FOREGROUND 2
#define CHRE_BLE_SCAN_MODE_AGGRESSIVE 3

struct chreBleAdvertisingReport {
  uint64_t timestamp;
  uint8_t eventTypeAndDataStatus;
  uint8_t addressType;
  uint8_t address[6];
  uint8_t primaryPhy;
  uint8_t secondaryPhy;
  uint8_t advertisingSid;
  int8_t txPower;
  uint16_t periodicAdvertisingInterval;
  int8_t rssi;
  uint8_t directAddressType;
  uint8_t directAddress[6];
  uint16_t dataLength;
  const uint8_t* data;
  uint32_t reserved;
};

struct chreBleAdvertisementEvent {
  uint16_t reserved;
  uint16_t numReports;
  const chreBleAdvertisingReport* reports;
};

// Event type bit of a legacy advertising PDU; TX power "not available".
#define CHRE_BLE_EVENT_TYPE_FLAG_LEGACY 0x10
#define CHRE_BLE_TX_POWER_NONE 127
#define CHRE_BLE_AD_TYPE_TX_POWER_LEVEL 0x0A

}  // extern "C"
