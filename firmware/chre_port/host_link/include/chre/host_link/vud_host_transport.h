#pragma once

// The host transport over the sensor framework: the server "ChreMsg".
//
// The host's HAL finds the server by its identifier and sends each
// host-protocol message as a request of type 6. The server acknowledges
// every such request through the receive function's response callback (an
// unacknowledged request stops the firmware) and remembers the transport it
// came on: messages to the host leave there as top-level messages of type 6
// until that transport reports a disconnection. Other request types get the
// plain server handling (echo, or "not supported").
//
// Requests are processed on the framework's transport receive context (the
// server has no worker). Write may be called from any thread; it takes one
// counted reference to the connected transport for the whole send. Ten
// consecutive failed writes are tolerated; the eleventh stops the firmware.

#include <atomic>
#include <cstdint>

#include "chre/host_link/host_transport.h"
#include "pw_sync/mutex.h"
#include "vud/vud_event.h"
#include "vud/vud_server.h"

namespace chre {

class VudHostTransport : public HostTransport, public vud::VudServer {
 public:
  static constexpr const char* kServerName = "ChreMsg";
  // The identifier's bytes, in this order.
  static constexpr uint8_t kChreMsgServerUuid[16] = {0x10, 0x04, 0x50, 0xDC, 0x8F, 0x40,
                                                     0x38, 0xD7, 0xE0, 0xAA, 0xED, 0xA3,
                                                     0x52, 0xA3, 0x5B, 0x03};
  static constexpr uint32_t kMaxTxErrorCount = 10;

  VudHostTransport();
  ~VudHostTransport() override;

  // Stores the receive function and adds the server; INTERNAL when the
  // server manager refuses it.
  pw::Status Start(ReceiveFunction&& receive) override;
  // OK; FAILED_PRECONDITION while no host is connected (not counted as an
  // error); INTERNAL when the framework refuses the message.
  pw::Status Write(uint32_t messageType, std::span<const uint8_t> data, bool wakeUp) override;

  // Removes the server from the server manager.
  void Deinit() override;
  vud::VudErr ProcessReq(vud::VudServerReq* req) override;

  bool isHostConnected();
  uint32_t errorCount() const { return mErrorCount.load(); }

 private:
  static vud::VudUuid serverUuid();
  static void onConnectionEvent(void* context, vud::VudEvent* event);

  // Takes the request's transport as the host's, when none is connected.
  void connectHost(vud::VudTransport* transport);
  void dropListenerLocked();

  pw::sync::Mutex mMutex;  // guards the connected transport and listener
  refcount::reffed_ptr<vud::VudTransport> mHostTransport;
  refcount::reffed_ptr<vud::VudEventType> mListenerType;
  vud::VudEventListener* mListener = nullptr;
  std::atomic<uint32_t> mErrorCount{0};
  ReceiveFunction mReceive;
  bool mAdded = false;
};

}  // namespace chre
