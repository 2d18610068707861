#pragma once

// The message server between the host transport and the host protocol.
//
// Every host-protocol message is acknowledged before it is decoded, then
// handed to the decoder on the transport's receive context. Platform
// messages (type 0) go to the platform handler, when one is installed. Each
// incoming message may also trigger a time-sync request to the host: at
// most one per hour of the sensor framework's clock, the first only after
// the first hour.

#include <cstdint>
#include <span>

#include "chre/host_link/host_transport.h"
#include "pw_status/status.h"

namespace chre {

class ChreMsgServer {
 public:
  static constexpr uint64_t kTimeSyncIntervalNs = 3600ull * 1000000000ull;

  class PlatformMsgHandler {
   public:
    virtual ~PlatformMsgHandler() = default;
    virtual pw::Status handle(std::span<const uint8_t> data,
                              HostTransport::ResponseCallback& respond) = 0;
  };

  // INVALID_ARGUMENT for a null transport; otherwise the transport's Start.
  pw::Status Start(HostTransport* transport, PlatformMsgHandler* handler);

  pw::Status RecvMsgFromHost(uint32_t messageType, std::span<const uint8_t> data,
                             HostTransport::ResponseCallback& respond);
  // FAILED_PRECONDITION before Start.
  pw::Status SendMsgToHost(std::span<const uint8_t> data, bool wakeUp, bool hostProtocol);
  void SendTimeSyncRequest();

  // The framework time of the last time-sync request (0: none yet).
  static uint64_t lastTimeSyncRequestNanos() { return mLastTimeSyncRequestNanos; }
  static void resetTimeSyncForTest() { mLastTimeSyncRequestNanos = 0; }

 private:
  HostTransport* mTransport = nullptr;
  PlatformMsgHandler* mPlatformHandler = nullptr;
  // Written only on the receive context.
  static uint64_t mLastTimeSyncRequestNanos;
};

}  // namespace chre
