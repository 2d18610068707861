#define PW_LOG_MODULE_NAME "BT"

#include "chre/bt/bt_socket.h"

#include <mutex>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre {

using pw::bluetooth::proxy::L2capChannelEvent;
using pw::bluetooth::proxy::L2capCoc;

// --- BtSocket ---

BtSocket::BtSocket(uint64_t socketId, int64_t endpointId, uint16_t connectionHandle,
                   const ConnectionOrientedChannelConfig& rxConfig,
                   const ConnectionOrientedChannelConfig& txConfig)
    : mSocketId(socketId),
      mEndpointId(endpointId),
      mConnectionHandle(connectionHandle),
      mRxConfig(rxConfig),
      mTxConfig(txConfig),
      mBookkeepingBlocks(pw::ByteSpan(mRegion).subspan(kPayloadBytes)),
      mPayloadAllocator(pw::ByteSpan(mRegion).first(kPayloadBytes), mBookkeeping) {}

pw::Status BtSocket::AcquireL2capCoc(pw::bluetooth::proxy::ProxyHost& proxyHost,
                                     pw::bluetooth::proxy::ProxyHost::ReceiveFn&& dataFn,
                                     pw::bluetooth::proxy::ProxyHost::ChannelEventFn&& eventFn) {
  mL2CapCoc = proxyHost.AcquireL2capCoc(mPayloadAllocator, mConnectionHandle, mRxConfig, mTxConfig,
                                        std::move(dataFn), std::move(eventFn));
  return mL2CapCoc.status();
}

L2capCoc& BtSocket::GetL2capCoc() {
  PW_CHECK(mL2CapCoc.ok(), "mL2CapCoc.ok()");
  return *mL2CapCoc;
}

uint16_t BtSocket::GetMaxRxCredits() {
  const std::optional<size_t> total_size = mPayloadAllocator.GetBackingCapacity();
  PW_CHECK(total_size.has_value(), "total_size.has_value()");
  if (mRxConfig.mps == 0) return 0;
  return static_cast<uint16_t>(*total_size / mRxConfig.mps);
}

void BtSocket::LogDebugObjectInfo() const {
  PW_LOG_INFO("Socket Debug Info:: id: 0x%llX, endpoint_id: 0x%llX",
              static_cast<unsigned long long>(mSocketId),
              static_cast<unsigned long long>(mEndpointId));
  PW_LOG_INFO("  connection_handle: 0x%hx", mConnectionHandle);
  PW_LOG_INFO("  channel rx/tx: %hu/%hu", mRxConfig.cid, mTxConfig.cid);
  PW_LOG_INFO("  mps rx/tx: %hu/%hu", mRxConfig.mps, mTxConfig.mps);
  PW_LOG_INFO("  mtu rx/tx: %hu/%hu", mRxConfig.mtu, mTxConfig.mtu);
  PW_LOG_INFO("  initial credits rx/tx: %hu/%hu", mRxConfig.credits, mTxConfig.credits);
  PW_LOG_INFO("  max rx credits: %hu",
              static_cast<uint16_t>(mRxConfig.mps == 0 ? 0 : kPayloadBytes / mRxConfig.mps));
}

// --- BtSocketManager ---

void BtSocketManager::setClientLookup(BtSocketClientLookup lookup) {
  std::lock_guard lock(mMutex);
  mClientLookup = lookup;
}

void BtSocketManager::setCloseToHost(BtSocketCloseToHost closeToHost) {
  std::lock_guard lock(mMutex);
  mCloseToHost = closeToHost;
}

BtSocketClient* BtSocketManager::FindClientLocked(int64_t endpointId) {
  pw::Result<BtSocketClient*> client =
      mClientLookup != nullptr ? mClientLookup(endpointId) : pw::Status::NotFound();
  if (!client.ok() || *client == nullptr) {
    PW_LOG_ERROR("Unable to find client for endpoint id: %llu",
                 static_cast<unsigned long long>(endpointId));
    return nullptr;
  }
  return *client;
}

pw::Status BtSocketManager::StartSocketOffload(uint64_t socketId, int64_t endpointId,
                                               uint16_t connectionHandle,
                                               const ConnectionOrientedChannelConfig& rxConfig,
                                               const ConnectionOrientedChannelConfig& txConfig) {
  PW_LOG_INFO("StartSocketOffload request for endpoint_id: %lld socket_id: %llu",
              static_cast<long long>(endpointId), static_cast<unsigned long long>(socketId));
  std::lock_guard lock(mMutex);
  std::optional<BtSocket>* slot = nullptr;
  for (auto& candidate : mSockets) {
    if (!candidate.has_value()) {
      slot = &candidate;
      break;
    }
  }
  if (slot == nullptr) {
    PW_LOG_ERROR("No available sockets");
    return pw::Status::ResourceExhausted();
  }
  BtSocket& btSocket = slot->emplace(socketId, endpointId, connectionHandle, rxConfig, txConfig);
  const pw::Status status = btSocket.AcquireL2capCoc(
      mProxyHost,
      [this, socketId](pw::multibuf::MultiBuf&& payload) {
        SocketDataReceived(socketId, std::move(payload));
      },
      [this, socketId](L2capChannelEvent event) { SocketEvent(socketId, event); });
  if (!status.ok()) {
    PW_LOG_ERROR("L2capCoc acquisition failed: %s", status.str());
    slot->reset();
    return status;
  }
  btSocket.LogDebugObjectInfo();
  if (BtSocketClient* client = FindClientLocked(endpointId)) {
    client->SocketOffloaded(socketId, endpointId, rxConfig.mtu, txConfig.mtu);
  }
  const pw::Status credits =
      btSocket.GetL2capCoc().SendAdditionalRxCredits(btSocket.GetMaxRxCredits());
  if (!credits.ok()) PW_LOG_WARN("Additional rx credits not granted: %s", credits.str());
  return pw::OkStatus();
}

void BtSocketManager::SocketWriteRequest(uint64_t socketId, pw::multibuf::MultiBuf&& payload) {
  std::lock_guard lock(mMutex);
  BtSocket* btSocket = GetBtSocketLocked(socketId);
  if (btSocket == nullptr) {
    PW_LOG_ERROR("Cannot find bt_socket with id: %llu", static_cast<unsigned long long>(socketId));
    return;
  }
  pw::bluetooth::proxy::StatusWithMultiBuf result =
      btSocket->GetL2capCoc().Write(std::move(payload));
  if (BtSocketClient* client = FindClientLocked(btSocket->endpointId())) {
    client->WriteResponse(socketId, result.status, std::move(result.buf));
  }
}

void BtSocketManager::SocketClose(uint64_t socketId) {
  std::lock_guard lock(mMutex);
  BtSocket* btSocket = GetBtSocketLocked(socketId);
  if (btSocket == nullptr) {
    PW_LOG_ERROR("Cannot find bt_socket with id: %llu", static_cast<unsigned long long>(socketId));
    return;
  }
  if (mCloseToHost != nullptr) mCloseToHost(socketId, "socket closed");
  if (BtSocketClient* client = FindClientLocked(btSocket->endpointId())) {
    client->SocketClosed(socketId, kClosedReason);
  }
  RemoveBtSocketLocked(btSocket);
}

bool BtSocketManager::hasSocket(uint64_t socketId) {
  std::lock_guard lock(mMutex);
  return GetBtSocketLocked(socketId) != nullptr;
}

BtSocket* BtSocketManager::GetBtSocketLocked(uint64_t socketId) {
  for (auto& slot : mSockets) {
    if (slot.has_value() && slot->socketId() == socketId) return &*slot;
  }
  return nullptr;
}

void BtSocketManager::RemoveBtSocketLocked(BtSocket* btSocket) {
  PW_CHECK(btSocket != nullptr, "bt_socket != nullptr");
  const uint64_t socketId = btSocket->socketId();
  for (auto& slot : mSockets) {
    if (slot.has_value() && slot->socketId() == socketId) slot.reset();
  }
}

void BtSocketManager::SocketEvent(uint64_t socketId, L2capChannelEvent event) {
  std::lock_guard lock(mMutex);
  PW_LOG_INFO("Socket ID: %llu, Event: %d", static_cast<unsigned long long>(socketId),
              static_cast<int>(event));
  BtSocket* btSocket = GetBtSocketLocked(socketId);
  if (btSocket == nullptr) return;
  switch (event) {
    case L2capChannelEvent::kWriteAvailable:
      if (BtSocketClient* client = FindClientLocked(btSocket->endpointId())) {
        client->WriteAvailable(socketId);
      }
      return;
    case L2capChannelEvent::kChannelClosedByOther:
      if (BtSocketClient* client = FindClientLocked(btSocket->endpointId())) {
        client->SocketClosed(socketId, kClosedReason);
      }
      RemoveBtSocketLocked(btSocket);
      return;
    default:
      PW_LOG_INFO("Event ignored: %d", static_cast<int>(event));
      return;
  }
}

void BtSocketManager::SocketDataReceived(uint64_t socketId, pw::multibuf::MultiBuf&& payload) {
  std::lock_guard lock(mMutex);
  PW_CHECK(payload.ContiguousSpan().has_value(), "payload.IsContiguous()");
  BtSocket* btSocket = GetBtSocketLocked(socketId);
  if (btSocket == nullptr) return;
  if (BtSocketClient* client = FindClientLocked(btSocket->endpointId())) {
    client->DataReceived(socketId, std::move(payload));
  }
}

}  // namespace chre
