#pragma once

// Controller tests for the firmware's Bluetooth offload RPC service: HCI
// reset, local version, baud-rate change, command latency and loopback
// throughput. Each operation blocks its caller; answers arrive on the
// worker (command responses) or on "BtRxTask" (loopback packets). Each
// command waits up to 1000 ms for its answer (DEADLINE_EXCEEDED after).

#include <array>
#include <cstdint>
#include <utility>

#include "chre/bt/bt_arbiter.h"
#include "chre/bt/platform_bt_uart_driver.h"
#include "pw_function/function.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"
#include "pw_sync/timed_thread_notification.h"

namespace chre {

class BtChreTestClient : public BtHciClient, public BtControllerReceiver {
 public:
  static constexpr auto kCommandTimeout = std::chrono::milliseconds(1000);
  static constexpr auto kLatencyProbeGap = std::chrono::milliseconds(5);
  static constexpr uint32_t kMinLatencyCount = 2;
  static constexpr uint32_t kMaxLoopbackCount = 65535;
  static constexpr uint32_t kMaxLoopbackPayload = 2760;
  static constexpr uint16_t kLoopbackHandle = 14;
  static constexpr size_t kReadLocalVersionSize = 14;

  BtChreTestClient(BtArbiter& arbiter, PlatformBtUartDriver& uartDriver);

  pw::Status HciReset();
  pw::Result<std::array<uint8_t, kReadLocalVersionSize>> ReadLocalVersion();
  pw::Status ChangeBaudRate(uint32_t baud);
  pw::Status LoopbackModeStart();
  // (mean, standard deviation) in seconds.
  pw::Result<std::pair<float, float>> LatencyProbe(uint32_t count);
  // (transmit, receive) bytes per second.
  pw::Result<std::pair<uint32_t, uint32_t>> LoopbackThroughput(uint32_t count,
                                                               uint32_t payloadSize);

  void handleHciCommandResponse(uint8_t* event, uint32_t length) override;
  void onHciPacketReceivedFromController(H4PacketType type, uint8_t* bytes,
                                         uint32_t length) override;

 private:
  using ResponseCallback = pw::Function<void(const uint8_t*, uint32_t), 4 * sizeof(void*)>;
  using PacketCallback =
      pw::Function<void(H4PacketType, const uint8_t*, uint32_t), 4 * sizeof(void*)>;

  // Sends `command` and waits for its response, copied into `response`.
  pw::Result<size_t> Command(const uint8_t* command, uint32_t length, uint8_t* response,
                             size_t responseSize);

  BtArbiter& mArbiter;
  PlatformBtUartDriver& mUartDriver;
  pw::sync::Mutex mResponseMutex;
  ResponseCallback mHciResponseCallback;
  pw::sync::Mutex mPacketMutex;
  PacketCallback mHciPacketCallback;
  pw::sync::TimedThreadNotification mDone;
};

}  // namespace chre
