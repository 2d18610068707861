#pragma once

// Messages between nanoapps and the host.
//
// To the host: sendMessageToHostFromNanoapp runs on the sending nanoapp's
// loop, checks the message, stamps it and hands it to the host link, which
// writes it synchronously and then calls onMessageToHostComplete; the
// nanoapp's free callback therefore normally runs inside the send.
// From the host: sendMessageToNanoappFromHost runs on the host-receive
// thread, copies the payload and posts it to the loop holding the nanoapp.
//
// The 32 records are shared by both directions; the pool is the only state
// touched from several threads (it locks itself). The wake-up blame flag is
// an atomic of the wake-up statistics that the power control manager clears
// when the host suspends.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "chre/core/nanoapp.h"
#include "chre/host_message.h"
#include "chre/platform/host_link.h"
#include "chre/util/buffer.h"
#include "chre/util/synchronized_memory_pool.h"

namespace chre {

// One message in flight, either direction. Its first four words double as
// the chreMessageFromHostData a nanoapp receives.
struct HostMessage : public NonCopyable {
  union {
    struct {
      uint32_t messageType;
      uint32_t appPermissions;
      uint32_t messagePermissions;
      chreMessageFreeFunction* nanoappFreeFunction;
    } toHostData;
    chreMessageFromHostData fromHostData;
  };
  uint16_t hostEndpoint = CHRE_HOST_ENDPOINT_UNSPECIFIED;  // to the host only
  bool wokeHost = false;
  bool fromHost = false;
  bool isReliable = false;
  uint32_t messageSequenceNumber = 0;  // from the host only
  const void* cookie = nullptr;        // to the host only
  uint64_t appId = 0;
  Buffer<uint8_t> message;

  HostMessage() : toHostData{} {}
};

class HostCommsManager : public HostLink {
 public:
  static constexpr size_t kMaxOutstandingMessages = 32;
  static constexpr size_t kMaxMessageToHostSize = CHRE_MESSAGE_TO_HOST_MAX_SIZE;

  // On the nanoapp's loop. False: nothing was sent and the caller still owns
  // the payload (it invokes the free callback itself).
  bool sendMessageToHostFromNanoapp(Nanoapp* nanoapp, void* messageData, size_t messageSize,
                                    uint32_t messageType, uint16_t hostEndpoint,
                                    uint32_t messagePermissions,
                                    chreMessageFreeFunction* freeCallback, bool isReliable,
                                    const void* cookie);

  // On the host-receive thread; failures are logged and the message dropped.
  void sendMessageToNanoappFromHost(uint64_t appId, uint32_t messageType, uint16_t hostEndpoint,
                                    const void* messageData, size_t messageSize, bool isReliable,
                                    uint32_t messageSequenceNumber);

  // Called by the host link right after a record was written.
  void onMessageToHostComplete(const HostMessage* message);

  void flushNanoappMessages(Nanoapp& nanoapp);

  // The next message sent while the host sleeps is blamed for waking it
  // (the event loop manager's wake-up statistics keep the flag).
  void resetBlameForNanoappHostWakeup();
  bool isNanoappBlamedForWakeup() const;

  size_t getFreeMessageRecordCount() { return mMessagePool.getFreeBlockCount(); }

 private:
  static void freeMessageToHostCallback(uint16_t type, void* data, void* extraData);
  static void deliverMessageFromHostCallback(uint16_t type, void* data, void* extraData);

  void freeMessageToHost(HostMessage* message);
  void freeMessageFromHost(HostMessage* message);

  SynchronizedMemoryPool<HostMessage, kMaxOutstandingMessages> mMessagePool;
};

}  // namespace chre
