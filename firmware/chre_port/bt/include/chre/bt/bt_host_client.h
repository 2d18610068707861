#pragma once

// The arbiter's client for the application processor's Bluetooth stack:
// takes the host's H4 packets and control requests (from the firmware's
// Bluetooth offload service) and hands controller packets back through the
// send-to-host callback.
//
// One host command may wait in the arbiter's queue; its bytes are kept here
// (a fixed buffer, not the heap) until the arbiter asks for them again. A
// further command while one waits, a malformed command and a command the
// arbiter cannot queue are refused (sendHciMessage false, logged).

#include <array>
#include <cstdint>

#include "chre/bt/bt_arbiter.h"
#include "chre/bt/platform_bt_uart_driver.h"
#include "pw_function/function.h"
#include "pw_sync/mutex.h"

namespace chre {

// Takes (H4 packet type, bytes without the type byte, length); true when
// the packet was queued towards the application processor.
using SendPacketToHostCallback =
    pw::Function<bool(H4PacketType type, const uint8_t* bytes, uint32_t length), 2 * sizeof(void*)>;

class BtHostClient : public BtHciClient {
 public:
  // The largest H4 command: type, opcode, length and 255 parameter bytes.
  static constexpr size_t kMaxHostCommandSize = 4 + 255;

  BtHostClient(BtArbiter& arbiter, PlatformBtUartDriver& uartDriver,
               BtDebugCollector& debugCollector, PlatformBtPersistentSettings& settings);

  // Enabling stores `callback` (when set) before the interface comes up.
  void enableHWInterface(bool enable, SendPacketToHostCallback&& callback);
  void setSendPacketToHostCallback(SendPacketToHostCallback&& callback) {
    mSendPacketToHostCb = std::move(callback);
  }
  bool sendHciMessage(const uint8_t* h4Packet, uint32_t length, bool isCommand);
  void setPowerState(bool on, bool controlRegulator);
  void setBaudRate(int baud, uint8_t stopBits);
  void enableLpm(bool on, uint8_t idleTime);
  void triggerDebugInfoDump();

  void handleHciCommandResponse(uint8_t* event, uint32_t length) override;
  void handlePacket(H4PacketType type, const uint8_t* bytes, uint32_t length) override;
  void retrySend() override;

  bool hasPendingCommand();
  PlatformBtPersistentSettings& persistentSettings() { return mSettings; }

 private:
  BtArbiter& mArbiter;
  PlatformBtUartDriver& mUartDriver;
  BtDebugCollector& mDebugCollector;
  PlatformBtPersistentSettings& mSettings;
  pw::sync::Mutex mPendingMutex;
  std::array<uint8_t, kMaxHostCommandSize> mPendingCommand{};
  uint32_t mPendingLength = 0;  // 0: none
  SendPacketToHostCallback mSendPacketToHostCb;
};

}  // namespace chre
