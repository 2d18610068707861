#pragma once

// Socket offload: the application processor hands an open LE credit-based
// L2CAP channel to this processor so that a firmware client (the owner of
// the socket's endpoint id) exchanges data on it while the application
// processor sleeps.
//
// BtSocket is one offloaded socket: its ids and channel configurations, a
// 3072-byte region of which 2048 bytes hold received payloads (lent by a
// multibuf allocator) and 1024 bytes that allocator's bookkeeping, and the
// channel it took over from the proxy.
//
// BtSocketManager owns three socket slots. Its operations come from the
// socket service's thread; the channels' callbacks from the proxy's threads
// (received data on "BtRxTask", write completions on "BtWorker"). All of
// them, and every call into the socket clients, are serialised by one
// mutex: a client must not call the manager back from inside a
// notification.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_allocator/first_fit.h"
#include "pw_allocator/synchronized_allocator.h"
#include "pw_bluetooth_proxy/proxy_host.h"
#include "pw_multibuf/simple_allocator.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"

namespace chre {

using pw::bluetooth::proxy::ConnectionOrientedChannelConfig;

// The firmware client that owns the sockets of one endpoint.
class BtSocketClient {
 public:
  virtual ~BtSocketClient() = default;
  virtual void SocketOffloaded(uint64_t socketId, int64_t endpointId, uint16_t rxMtu,
                               uint16_t txMtu) = 0;
  // Ownership of the payload passes to the client.
  virtual void DataReceived(uint64_t socketId, pw::multibuf::MultiBuf&& payload) = 0;
  // The outcome of a write, with the payload when it was not taken.
  virtual void WriteResponse(uint64_t socketId, pw::Status status,
                             std::optional<pw::multibuf::MultiBuf>&& unsent) = 0;
  virtual void WriteAvailable(uint64_t socketId) = 0;
  virtual void SocketClosed(uint64_t socketId, uint32_t reason) = 0;
};

// Finds the client for an endpoint id (NOT_FOUND when there is none).
using BtSocketClientLookup = pw::Result<BtSocketClient*> (*)(int64_t endpointId);
// Tells the host that a socket was closed here.
using BtSocketCloseToHost = void (*)(uint64_t socketId, const char* reason);

class BtSocket {
 public:
  static constexpr size_t kRegionBytes = 3072;
  static constexpr size_t kPayloadBytes = 2048;

  BtSocket(uint64_t socketId, int64_t endpointId, uint16_t connectionHandle,
           const ConnectionOrientedChannelConfig& rxConfig,
           const ConnectionOrientedChannelConfig& txConfig);
  BtSocket(const BtSocket&) = delete;
  BtSocket& operator=(const BtSocket&) = delete;

  // Takes the channel over from the proxy; its status.
  pw::Status AcquireL2capCoc(pw::bluetooth::proxy::ProxyHost& proxyHost,
                             pw::bluetooth::proxy::ProxyHost::ReceiveFn&& dataFn,
                             pw::bluetooth::proxy::ProxyHost::ChannelEventFn&& eventFn);
  // The channel (fatal before a successful acquisition).
  pw::bluetooth::proxy::L2capCoc& GetL2capCoc();
  // Credits the payload region can take: its size over the receive MPS.
  uint16_t GetMaxRxCredits();
  void LogDebugObjectInfo() const;

  uint64_t socketId() const { return mSocketId; }
  int64_t endpointId() const { return mEndpointId; }
  uint16_t connectionHandle() const { return mConnectionHandle; }
  const ConnectionOrientedChannelConfig& rxConfig() const { return mRxConfig; }
  const ConnectionOrientedChannelConfig& txConfig() const { return mTxConfig; }
  size_t payloadBuffersInUse() { return mPayloadAllocator.buffers_in_use(); }

 private:
  const uint64_t mSocketId;
  const int64_t mEndpointId;
  const uint16_t mConnectionHandle;
  const ConnectionOrientedChannelConfig mRxConfig;
  const ConnectionOrientedChannelConfig mTxConfig;
  alignas(std::max_align_t) std::array<std::byte, kRegionBytes> mRegion{};
  pw::allocator::FirstFitAllocator mBookkeepingBlocks;
  pw::allocator::SynchronizedAllocator<pw::sync::Mutex> mBookkeeping{mBookkeepingBlocks};
  pw::multibuf::SimpleAllocator mPayloadAllocator;
  // Last: the channel goes before the allocators it receives into.
  pw::Result<pw::bluetooth::proxy::L2capCoc> mL2CapCoc = pw::Status::Unavailable();
};

class BtSocketManager {
 public:
  static constexpr size_t kMaxSockets = 3;
  // Why a socket closed, for its client.
  static constexpr uint32_t kClosedReason = 0;

  explicit BtSocketManager(pw::bluetooth::proxy::ProxyHost& proxyHost) : mProxyHost(proxyHost) {}

  void setClientLookup(BtSocketClientLookup lookup);
  void setCloseToHost(BtSocketCloseToHost closeToHost);

  // RESOURCE_EXHAUSTED when the three slots are used; the proxy's status
  // when the channel cannot be taken over.
  pw::Status StartSocketOffload(uint64_t socketId, int64_t endpointId, uint16_t connectionHandle,
                                const ConnectionOrientedChannelConfig& rxConfig,
                                const ConnectionOrientedChannelConfig& txConfig);
  void SocketWriteRequest(uint64_t socketId, pw::multibuf::MultiBuf&& payload);
  void SocketClose(uint64_t socketId);
  bool hasSocket(uint64_t socketId);

 private:
  BtSocket* GetBtSocketLocked(uint64_t socketId);
  void RemoveBtSocketLocked(BtSocket* btSocket);
  BtSocketClient* FindClientLocked(int64_t endpointId);
  void SocketEvent(uint64_t socketId, pw::bluetooth::proxy::L2capChannelEvent event);
  void SocketDataReceived(uint64_t socketId, pw::multibuf::MultiBuf&& payload);

  pw::bluetooth::proxy::ProxyHost& mProxyHost;
  pw::sync::Mutex mMutex;
  BtSocketClientLookup mClientLookup = nullptr;
  BtSocketCloseToHost mCloseToHost = nullptr;
  std::array<std::optional<BtSocket>, kMaxSockets> mSockets;
};

}  // namespace chre
