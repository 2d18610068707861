#define PW_LOG_MODULE_NAME "BT"

#include "chre/bt/bt_host_client.h"

#include <cstring>
#include <mutex>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre {

BtHostClient::BtHostClient(BtArbiter& arbiter, PlatformBtUartDriver& uartDriver,
                           BtDebugCollector& debugCollector, PlatformBtPersistentSettings& settings)
    : mArbiter(arbiter),
      mUartDriver(uartDriver),
      mDebugCollector(debugCollector),
      mSettings(settings) {
  mArbiter.registerBtHciClient(BtClientType::HOST, this);
}

void BtHostClient::enableHWInterface(bool enable, SendPacketToHostCallback&& callback) {
  if (enable && callback != nullptr) mSendPacketToHostCb = std::move(callback);
  mUartDriver.enableHWInterface(enable);
}

bool BtHostClient::sendHciMessage(const uint8_t* h4Packet, uint32_t length, bool isCommand) {
  if (isCommand) {
    std::lock_guard lock(mPendingMutex);
    if (mPendingLength != 0) {
      PW_LOG_ERROR("Host command refused: the previous one still waits for the controller");
      return false;
    }
    if (h4Packet == nullptr || length > mPendingCommand.size()) {
      PW_LOG_ERROR("Host command of %u bytes refused", static_cast<unsigned>(length));
      return false;
    }
    // Kept before the arbiter sees it: the arbiter may ask for it again
    // from the worker as soon as it is queued.
    std::memcpy(mPendingCommand.data(), h4Packet, length);
    mPendingLength = length;
  }
  const BtArbiter::HciStatus status =
      mArbiter.sendHciPacketToController(h4Packet, length, isCommand, BtClientType::HOST, false);
  if (isCommand && status != BtArbiter::HciStatus::QUEUED) {
    std::lock_guard lock(mPendingMutex);
    mPendingLength = 0;
  }
  return status != BtArbiter::HciStatus::FAILED;
}

void BtHostClient::retrySend() {
  std::lock_guard lock(mPendingMutex);
  if (mPendingLength == 0) return;
  const BtArbiter::HciStatus status = mArbiter.sendHciPacketToController(
      mPendingCommand.data(), mPendingLength, true, BtClientType::HOST, true);
  mPendingLength = 0;
  PW_CHECK(status == BtArbiter::HciStatus::SENT, "status == BtArbiter::HciStatus::SENT");
}

bool BtHostClient::hasPendingCommand() {
  std::lock_guard lock(mPendingMutex);
  return mPendingLength != 0;
}

void BtHostClient::setPowerState(bool on, bool controlRegulator) {
  if (!on) {
    mArbiter.notifyReset(false);
    std::lock_guard lock(mPendingMutex);
    mPendingLength = 0;
  }
  mUartDriver.onChipPowerChange(on, controlRegulator);
}

void BtHostClient::setBaudRate(int baud, uint8_t stopBits) {
  mUartDriver.setBaudRate(baud, stopBits);
}

void BtHostClient::enableLpm(bool on, uint8_t idleTime) {
  mUartDriver.enableLowPowerMode(on, idleTime);
}

void BtHostClient::triggerDebugInfoDump() {
  mUartDriver.triggerDebugInfoDump();
  mDebugCollector.triggerDebugInfoDump();
}

void BtHostClient::handleHciCommandResponse(uint8_t* event, uint32_t length) {
  handlePacket(H4PacketType::kEvent, event, length);
}

void BtHostClient::handlePacket(H4PacketType type, const uint8_t* bytes, uint32_t length) {
  if (mSendPacketToHostCb == nullptr) {
    PW_LOG_WARN("%s: mSendPacketToHostCb is not registered.", "handlePacket");
    return;
  }
  if (!mSendPacketToHostCb(type, bytes, length)) {
    PW_LOG_WARN("%s: Failed to send packet of size %u to host.", "handlePacket",
                static_cast<unsigned>(length));
  }
}

}  // namespace chre
