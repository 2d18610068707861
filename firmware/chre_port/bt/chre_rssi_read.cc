// Reads the signal strength of a connection, one request at a time, and forwards the BLE PAL's
// calls to the scanner and to this reader. A request sets the pending handle and goes out through
// the arbiter; the controller's answer or a reset takes the handle back and reports through the
// PAL callback. The pending handle is what refuses a second request, so it is cleared before the
// callback runs.
#define PW_LOG_MODULE_NAME "BT"

#include "chre/bt/chre_rssi_read.h"

#include <mutex>

#include "chre/bt/chre_le_scanner.h"
#include "chre/bt/hci_utils.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre {

// True means only that the request was accepted; the reading, or a failure, arrives later through
// the callback. False means another read is outstanding, and no callback follows for the refused
// call.
bool ChreRssiRead::readRssi(uint16_t connectionHandle) {
  H4Packet packet;
  {
    // The lock ends before the send because a refusal can come back inside it, and
    // handleHciCommandResponse takes the same mutex.
    std::lock_guard lock(mMutex);
    if (mPendingRequestForConnection.has_value()) {
      PW_LOG_ERROR("got readRssi with request already outstanding");
      return false;
    }
    mPendingRequestForConnection = connectionHandle;
    packet = mEncoder.encodeReadRssiCommand(connectionHandle);
  }
  // A refusal comes back at once as a Command Status and is answered
  // through the callback.
  mArbiter.sendHciPacketToController(packet.data, static_cast<uint32_t>(packet.length), true,
                                     BtClientType::CHRE_RSSI_READ, false);
  return true;
}

void ChreRssiRead::retrySend() {
  // Runs with the arbiter's request mutex held: no lock of ours is needed
  // to read the flag, which only this client's answer clears.
  if (!mPendingRequestForConnection.has_value()) {
    PW_LOG_ERROR("Assert: got retrySend with no pending packet");
    PW_CHECK(mPendingRequestForConnection.has_value());
  }
  // Sends the packet that readRssi encoded once more, without encoding it again; only the last
  // argument differs from the first send.
  const H4Packet packet = mEncoder.getEncodedPacket();
  mArbiter.sendHciPacketToController(packet.data, static_cast<uint32_t>(packet.length), true,
                                     BtClientType::CHRE_RSSI_READ, true);
}

void ChreRssiRead::handleHciCommandResponse(uint8_t* event, uint32_t length) {
  std::optional<uint16_t> pending;
  {
    // Taking the handle and clearing it under one lock frees the slot before answer runs outside
    // the lock, so the callback can start the next read.
    std::lock_guard lock(mMutex);
    pending = mPendingRequestForConnection;
    mPendingRequestForConnection.reset();
  }
  const uint16_t handle = pending.value_or(0);
  uint8_t eventCode = 0;
  if (!getHciEventCode(event, length, &eventCode)) {
    PW_LOG_ERROR("Buffer does not contain an event code");
    answer(1, handle, kRssiUnknown);
    return;
  }
  if (eventCode != hci_event::kCommandComplete) {
    PW_LOG_ERROR("Got unexpected HCI event %hx", static_cast<uint16_t>(eventCode));
    answer(1, handle, kRssiUnknown);
    return;
  }
  ReadRssiComplete complete;
  if (!convertReadRssiCompleteToChre(event, length, &complete)) {
    PW_LOG_ERROR("Failed to parse Read RSSI Complete");
    answer(1, handle, kRssiUnknown);
    return;
  }
  // A zero status is not enough: a reading of kRssiUnknown is also reported as error 1.
  if (complete.header.status != 0 || complete.rssi == kRssiUnknown) {
    PW_LOG_ERROR("Read RSSI failed with status %hhx", complete.header.status);
    answer(1, handle, kRssiUnknown);
    return;
  }
  PW_LOG_INFO("Read RSSI succeeded with RSSI=%hhi", complete.rssi);
  answer(0, handle, complete.rssi);
}

void ChreRssiRead::handlePacket(H4PacketType, const uint8_t*, uint32_t) {
  PW_LOG_ERROR("Assert: unreachable");
  PW_CHECK(false);
}

void ChreRssiRead::notifyReset() {
  std::optional<uint16_t> pending;
  {
    std::lock_guard lock(mMutex);
    pending = mPendingRequestForConnection;
    mPendingRequestForConnection.reset();
  }
  // A reset with no read outstanding stays silent; otherwise the waiting caller gets error 1,
  // since its answer will not come.
  if (pending.has_value()) answer(1, *pending, kRssiUnknown);
}

// Without a registered callback the result is dropped. The RSSI means something only when error is
// 0.
void ChreRssiRead::answer(uint8_t error, uint16_t handle, int8_t rssi) {
  if (mPalBleCallbacks != nullptr && mPalBleCallbacks->readRssiCallback != nullptr) {
    mPalBleCallbacks->readRssiCallback(error, handle, rssi);
  }
}

bool ChreBlePal::open(const chrePalBleCallbacks* callbacks) {
  // Null callbacks are refused before anything is registered, so the snoop handler, scanner and
  // reader keep what they had.
  if (callbacks == nullptr) return false;
  mArbiter.setSnoopLogHandler(callbacks->handleBtSnoopLog);
  mScanner.openPal(callbacks);
  mRssi.openPal(callbacks);
  return true;
}

uint32_t ChreBlePal::getCapabilities() {
  // The capabilities are bit masks, so the PAL offers the union of both parts.
  return ChreRssiRead::getCapabilities() | mScanner.getCapabilities();
}
uint32_t ChreBlePal::getFilterCapabilities() { return mScanner.getFilterCapabilities(); }
bool ChreBlePal::startScan(uint8_t mode, uint32_t reportDelayMs,
                           const chreBleScanFilterV1_9* filter) {
  return mScanner.startScan(mode, reportDelayMs, filter);
}
bool ChreBlePal::stopScan() { return mScanner.stopScan(); }
bool ChreBlePal::readRssi(uint16_t connectionHandle) { return mRssi.readRssi(connectionHandle); }

}  // namespace chre
