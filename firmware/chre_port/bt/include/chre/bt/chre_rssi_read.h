#pragma once

// Reads the RSSI of one connection at a time for the runtime's BLE
// platform: HCI_Read_RSSI through the arbiter as CHRE_RSSI_READ, answered
// through the PAL's read-RSSI callback with (0, handle, RSSI) or, on any
// failure or a reset, (1, handle, 127).
//
// Threads: readRssi on the runtime's thread, answers on "BtWorker" or
// "BtRxTask"; the pending handle is guarded by the mutex, which is never
// held while the arbiter or the PAL is called.

#include <cstdint>
#include <optional>

#include "chre/bt/ble_pal.h"
#include "chre/bt/bt_arbiter.h"
#include "chre/bt/bt_interfaces.h"
#include "chre/bt/hci_command_encoder.h"
#include "pw_sync/mutex.h"

namespace chre {

class ChreRssiRead : public BtHciClient {
 public:
  static constexpr int8_t kRssiUnknown = 127;

  explicit ChreRssiRead(BtArbiter& arbiter) : mArbiter(arbiter) {}

  void registerWithArbiter() { mArbiter.registerBtHciClient(BtClientType::CHRE_RSSI_READ, this); }
  void openPal(const chrePalBleCallbacks* callbacks) { mPalBleCallbacks = callbacks; }
  static uint32_t getCapabilities() { return 0; }
  // False when a read is pending; otherwise the read is sent and its result
  // comes through the callback.
  bool readRssi(uint16_t connectionHandle);

  void notifyReset() override;
  void retrySend() override;
  void handleHciCommandResponse(uint8_t* event, uint32_t length) override;
  void handlePacket(H4PacketType type, const uint8_t* bytes, uint32_t length) override;

 private:
  void answer(uint8_t error, uint16_t handle, int8_t rssi);

  BtArbiter& mArbiter;
  const chrePalBleCallbacks* mPalBleCallbacks = nullptr;
  HciCommandEncoder mEncoder;
  pw::sync::Mutex mMutex;
  std::optional<uint16_t> mPendingRequestForConnection;
};

// The BLE platform table's provider on the offload: scans go to the LE
// scanner, RSSI reads to the RSSI reader; open installs the runtime's snoop
// function as the arbiter's snoop-log handler.
class ChreLeScanner;
class ChreBlePal : public BlePalProvider {
 public:
  ChreBlePal(BtArbiter& arbiter, ChreLeScanner& scanner, ChreRssiRead& rssi)
      : mArbiter(arbiter), mScanner(scanner), mRssi(rssi) {}

  bool open(const chrePalBleCallbacks* callbacks) override;
  uint32_t getCapabilities() override;
  uint32_t getFilterCapabilities() override;
  bool startScan(uint8_t mode, uint32_t reportDelayMs,
                 const chreBleScanFilterV1_9* filter) override;
  bool stopScan() override;
  bool readRssi(uint16_t connectionHandle) override;

 private:
  BtArbiter& mArbiter;
  ChreLeScanner& mScanner;
  ChreRssiRead& mRssi;
};

}  // namespace chre
