#pragma once

// The context hub runtime's LE scanner: the scan entries of the BLE
// platform table. A start programs the runtime's controller filter slots
// with the vendor packet content filters (one slot per filter: an AD-type
// filter or a broadcaster address, each with the RSSI threshold and the
// vendor report of its matches), enables filtering, writes the extended
// scan parameters of the mode and enables scanning; a stop disables
// scanning and clears the slots. Each step is one command through the
// arbiter; its Command Complete runs the next. The controller's vendor
// reports of filter matches go to the runtime as advertising events.
//
// How many controller filter slots the runtime owns is a build setting
// (kChreBleFilterSlots); with none the scanner reports no capabilities and
// refuses every scan. The first runtime slot is the controller's own filter
// count from its vendor capabilities, read once before the first scan.
//
// Threads: the runtime's thread calls the PAL entries, "BtWorker" delivers
// responses and resends, "BtRxTask" the vendor reports; all take the
// scanner mutex. PAL callbacks run after the mutex is released.

#include <array>
#include <atomic>
#include <cstdint>

#include "chre/bt/ble_pal.h"
#include "chre/bt/ble_types.h"
#include "chre/bt/bt_arbiter.h"
#include "chre/bt/bt_interfaces.h"
#include "chre/bt/hci_command_encoder.h"
#include "chre/util/fixed_size_vector.h"
#include "pw_sync/mutex.h"

#ifndef VEK_CHRE_BLE_FILTER_SLOTS
#define VEK_CHRE_BLE_FILTER_SLOTS 0
#endif

namespace chre {

inline constexpr uint8_t kChreBleFilterSlots = VEK_CHRE_BLE_FILTER_SLOTS;
// The most slots any configuration may reserve (the size of the filter
// store).
inline constexpr uint8_t kMaxChreBleFilterSlots = 16;
static_assert(kChreBleFilterSlots <= kMaxChreBleFilterSlots);

class ChreLeScanner : public BtHciClient {
 public:
  enum class RequestType : uint8_t {
    NONE = 0,
    START_SCAN = 1,
    STOP_SCAN_AFTER_ERROR = 2,
    STOP_SCAN = 3,
    STOP_SCAN_AFTER_LPP_RESET = 4,
    CAPABILITIES = 5,
  };
  enum class FilterType : uint8_t { NONE = 0, AD_TYPE = 1, BROADCASTER_ADDRESS = 2 };

  // Scan interval and window of each mode, in 0.625 ms units.
  struct ModeParameters {
    uint8_t mode;
    uint16_t interval;
    uint16_t window;
  };
  static constexpr std::array<ModeParameters, 3> kModeParameters{{
      {CHRE_BLE_SCAN_MODE_BACKGROUND, 2240, 224},
      {CHRE_BLE_SCAN_MODE_FOREGROUND, 1120, 292},
      {CHRE_BLE_SCAN_MODE_AGGRESSIVE, 160, 160},
  }};
  // The controller's vendor event sub-code of filter-match reports.
  static constexpr uint8_t kVendorAdvertisingReport = 0x68;
  static constexpr uint16_t kApcfFeatureBroadcasterAddress = 0x0001;
  static constexpr uint16_t kApcfFeatureAdType = 0x0100;

  ChreLeScanner(BtArbiter& arbiter, BtHciPersistentSettings& settings,
                uint8_t filterSlots = kChreBleFilterSlots);

  // Registers as the arbiter's CHRE_LE_SCANNER client and for the vendor
  // reports.
  void registerWithArbiter();

  void openPal(const chrePalBleCallbacks* callbacks);
  uint32_t getCapabilities() const;
  uint32_t getFilterCapabilities() const;
  bool startScan(uint8_t mode, uint32_t reportDelayMs, const chreBleScanFilterV1_9* filter);
  bool stopScan();
  void stopScanAfterLppReset();
  void onScanResyncRequired(uint16_t opcode);
  void handleAdvertisingEvent(uint8_t* event, uint32_t length);
  static void freeAdvertisementEvent(chreBleAdvertisementEvent* event);

  void notifyReset() override;
  void retrySend() override;
  void handleHciCommandResponse(uint8_t* event, uint32_t length) override;

  bool scanActive() const { return mScanActive != 0; }
  RequestType inProgressRequest() const { return mInProgressRequest; }
  uint8_t filterSlots() const { return mFilterSlots; }

 private:
  // A PAL scan-status report to make once the mutex is released.
  struct StatusReport {
    bool pending = false;
    bool enabled = false;
    uint8_t error = 0;
  };
  struct Filter {
    FilterType type;
    chreBleGenericFilter generic;
    chreBleBroadcasterAddressFilter address;
  };

  void sendCapabilitiesRequestLocked();
  void sendStartScanCommandLocked();
  void sendStopScanCommandLocked(RequestType request);
  void beginRequestLocked(RequestType request, uint8_t firstState);
  // The first two states that both flows share: disable the scan, then
  // delete the runtime's filter slots one per step. True while a step's
  // command went out; false once done, with `stateAfter` next.
  bool continueCleanupLocked(uint8_t stateAfter, StatusReport& report);
  void continueStartFlowLocked(StatusReport& report);
  void continueStopFlowLocked(StatusReport& report);
  void handleCapabilitiesLocked(uint8_t* event, uint32_t length, StatusReport& report);
  void sendScanStatusResponseLocked(uint8_t error, StatusReport& report);
  void sendLocked(const H4Packet& packet, StatusReport& report);
  void report(const StatusReport& status);
  uint8_t controllerIndex(uint8_t slot) const {
    return static_cast<uint8_t>(mSettings.controllerFilterCount + slot);
  }

  BtArbiter& mArbiter;
  BtHciPersistentSettings& mSettings;
  const uint8_t mFilterSlots;
  const chrePalBleCallbacks* mPalBleCallbacks = nullptr;
  int8_t mRssiThreshold = CHRE_BLE_RSSI_THRESHOLD_NONE;
  uint8_t mScanMode = 0;
  FixedSizeVector<Filter, kMaxChreBleFilterSlots> mFilters;
  uint8_t mScanActive = 0;
  uint8_t mFilterIndex = 0;
  HciCommandEncoder mEncoder;
  pw::sync::Mutex mMutex;
  uint8_t mScanDeferred = 0;
  RequestType mInProgressRequest = RequestType::NONE;
  FilterType mCurrentFilterType = FilterType::NONE;
  uint8_t mNextState = 0;
  uint8_t mStopAfterResetPending = 0;
  // Set while a command is handed to the arbiter, whose refusal comes back
  // at once on the sending thread.
  std::atomic<bool> mSending{false};
};

}  // namespace chre
