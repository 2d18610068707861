#pragma once

// The BLE platform abstraction table that the runtime's BLE request manager
// asks for, and the callbacks through which the offload reports back.
//
// The table's entries go to the provider set with setBlePalProvider (the
// offload's LE scanner and RSSI reader). Without one, open keeps the
// callbacks, capabilities and filter capabilities are 0, scans and RSSI
// reads are refused (false), and released events are freed.
// The callbacks forward to the handlers set with setBleRequestHandlers
// (the request manager's entry points; nothing when none are set).

#include <cstddef>
#include <cstdint>

#include "chre/bt/ble_types.h"

extern "C" {

struct chreBleScanFilterV1_9;

struct chrePalBleCallbacks {
  void (*requestStateResync)();
  void (*scanStatusChangeCallback)(bool enabled, uint8_t errorCode);
  void (*advertisingEventCallback)(struct chreBleAdvertisementEvent* event);
  void (*readRssiCallback)(uint8_t errorCode, uint16_t handle, int8_t rssi);
  void (*flushCallback)(uint8_t errorCode);
  void (*handleBtSnoopLog)(bool isTxToBtController, const uint8_t* buffer, size_t size);
  void (*notifyBatchCompleteCallback)();
};

struct chrePalBleApi {
  uint32_t moduleVersion;
  bool (*open)(const struct chrePalBleCallbacks* callbacks);
  void (*close)();
  uint32_t (*getCapabilities)();
  uint32_t (*getFilterCapabilities)();
  bool (*startScan)(uint8_t mode, uint32_t reportDelayMs,
                    const struct chreBleScanFilterV1_9* filter);
  bool (*stopScan)();
  void (*releaseAdvertisingEvent)(struct chreBleAdvertisementEvent* event);
  bool (*readRssi)(uint16_t connectionHandle);
  bool (*flush)();
};

#define CHRE_PAL_BLE_API_CURRENT_VERSION 0x010B0000u

const struct chrePalBleApi* chrePalBleGetApi(uint32_t requestedApiVersion);

}  // extern "C"

namespace chre {

// What serves the table's entries once the offload runs.
class BlePalProvider {
 public:
  virtual ~BlePalProvider() = default;
  virtual bool open(const chrePalBleCallbacks* callbacks) = 0;
  virtual uint32_t getCapabilities() = 0;
  virtual uint32_t getFilterCapabilities() = 0;
  virtual bool startScan(uint8_t mode, uint32_t reportDelayMs,
                         const chreBleScanFilterV1_9* filter) = 0;
  virtual bool stopScan() = 0;
  virtual bool readRssi(uint16_t connectionHandle) = 0;
  // Only a provider that batches scan results can flush them.
  virtual bool flush() { return false; }
};
// A provider set after the table was opened is opened at once.
void setBlePalProvider(BlePalProvider* provider);

// The BLE request manager's thread-safe entry points.
struct BleRequestHandlers {
  void (*handleRequestStateResyncCallback)() = nullptr;
  void (*handlePlatformChange)(bool enabled, uint8_t errorCode) = nullptr;
  void (*handleAdvertisementEvent)(chreBleAdvertisementEvent* event) = nullptr;
  void (*handleReadRssi)(uint8_t errorCode, uint16_t handle, int8_t rssi) = nullptr;
  void (*handleFlushComplete)(uint8_t errorCode) = nullptr;
  void (*handleScanBatchComplete)() = nullptr;
};
void setBleRequestHandlers(const BleRequestHandlers* handlers);

class PlatformBleBase {
 public:
  static const chrePalBleCallbacks sBleCallbacks;

  static void requestStateResync();
  static void scanStatusChangeCallback(bool enabled, uint8_t errorCode);
  static void advertisingEventCallback(chreBleAdvertisementEvent* event);
  static void readRssiCallback(uint8_t errorCode, uint16_t handle, int8_t rssi);
  static void flushCallback(uint8_t errorCode);
  static void handleBtSnoopLog(bool isTxToBtController, const uint8_t* buffer, size_t size);
  static void notifyBatchCompleteCallback();
};

// The callbacks given to open (null before).
const chrePalBleCallbacks* getOpenedBleCallbacks();

}  // namespace chre
