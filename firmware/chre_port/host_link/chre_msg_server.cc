#include "chre/host_link/chre_msg_server.h"

#include "chre/platform/log.h"
#include "chre/platform/shared/host_protocol_chre.h"
#include "pw_assert/check.h"
#include "vud/vud_time.h"

namespace chre {

uint64_t ChreMsgServer::mLastTimeSyncRequestNanos = 0;

pw::Status ChreMsgServer::Start(HostTransport* transport, PlatformMsgHandler* handler) {
  if (transport == nullptr) return pw::Status::InvalidArgument();
  mTransport = transport;
  mPlatformHandler = handler;
  return mTransport->Start([this](uint32_t messageType, std::span<const uint8_t> data,
                                  HostTransport::ResponseCallback& respond) {
    return RecvMsgFromHost(messageType, data, respond);
  });
}

pw::Status ChreMsgServer::RecvMsgFromHost(uint32_t messageType, std::span<const uint8_t> data,
                                          HostTransport::ResponseCallback& respond) {
  pw::Status status;
  if (messageType == HostTransport::kHostProtocolMessageType) {
    if (!respond) {
      LOGE("Null response callback.");
      return pw::Status::InvalidArgument();
    }
    // The host gets its answer before the content is looked at.
    const pw::Status acked = respond(pw::OkStatus(), {});
    PW_CHECK(acked.ok(), "Acknowledging a host request failed");
    status = HostProtocolChre::decodeMessageFromHost(data.data(), data.size())
                 ? pw::OkStatus()
                 : pw::Status::Internal();
  } else if (messageType == HostTransport::kPlatformMessageType) {
    if (mPlatformHandler == nullptr) {
      LOGE("Received platform message but handler not registered.");
      status = pw::Status::NotFound();
    } else {
      status = mPlatformHandler->handle(data, respond);
    }
  } else {
    LOGE("Received invalid message type %u.", static_cast<unsigned>(messageType));
    return pw::Status::InvalidArgument();
  }

  if (vud::VudGetCurrentTimeNs() > mLastTimeSyncRequestNanos + kTimeSyncIntervalNs) {
    SendTimeSyncRequest();
  }
  return status;
}

pw::Status ChreMsgServer::SendMsgToHost(std::span<const uint8_t> data, bool wakeUp,
                                        bool hostProtocol) {
  if (mTransport == nullptr) return pw::Status::FailedPrecondition();
  return mTransport->Write(
      hostProtocol ? HostTransport::kHostProtocolMessageType : HostTransport::kPlatformMessageType,
      data, wakeUp);
}

void ChreMsgServer::SendTimeSyncRequest() {
  constexpr size_t kInitialBufferSize = 52;
  ChreFlatBufferBuilder builder(kInitialBufferSize);
  HostProtocolChre::encodeTimeSyncRequest(builder);
  if (!builder.failed()) {
    (void)SendMsgToHost(std::span<const uint8_t>(builder.GetBufferPointer(), builder.GetSize()),
                        /*wakeUp=*/true, /*hostProtocol=*/true);
  }
  mLastTimeSyncRequestNanos = vud::VudGetCurrentTimeNs();
}

}  // namespace chre
