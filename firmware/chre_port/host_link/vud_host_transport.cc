/*
 * Carries host messages over a VUD server. A request of the host protocol type attaches the
 * sender's transport if none is held, then goes to the receive function along with a callback that
 * acknowledges it. Write sends on the attached transport until a disconnect event drops it. mMutex
 * guards that transport and its listener, which the request, event and write paths share.
 */
#include "chre/host_link/vud_host_transport.h"

#include <cstring>
#include <mutex>

#include "chre/platform/log.h"
#include "pw_assert/check.h"
#include "vud/vud_tx_msg.h"

namespace chre {

vud::VudUuid VudHostTransport::serverUuid() {
  vud::VudUuid uuid{};
  // The copy below takes its length from the destination, so a key array of another size must not
  // compile.
  static_assert(sizeof(uuid) == sizeof(kChreMsgServerUuid));
  std::memcpy(&uuid, kChreMsgServerUuid, sizeof(uuid));
  return uuid;
}

VudHostTransport::VudHostTransport()
    : vud::VudServer([] {
        // The base class is given a pointer, so the identifier lives in a static that outlasts
        // this constructor.
        static const vud::VudUuid kUuid = serverUuid();
        return &kUuid;
      }()) {
  set_name(kServerName);
  // Requests run on the receive context: no worker of its own.
  set_worker(nullptr);
}

// Leaves the server manager first, then gives up the receive function and the host.
VudHostTransport::~VudHostTransport() {
  Deinit();
  mReceive = nullptr;
  std::lock_guard lock(mMutex);
  dropListenerLocked();
  mHostTransport.reset();
}

pw::Status VudHostTransport::Start(ReceiveFunction&& receive) {
  // Stored before the server is added, so a request that arrives right after registration finds
  // it.
  mReceive = std::move(receive);
  if (vud::VudServerMgr::AddServer(this) != vud::kErrNone) return pw::Status::Internal();
  mAdded = true;
  return pw::OkStatus();
}

void VudHostTransport::Deinit() {
  // The flag makes a second call do nothing, as when the destructor follows an explicit Deinit.
  if (mAdded) {
    vud::VudServerMgr::RemoveServer(this);
    mAdded = false;
  }
}

bool VudHostTransport::isHostConnected() {
  std::lock_guard lock(mMutex);
  return mHostTransport != nullptr;
}

// The caller holds mMutex. The listener is removed while mListenerType still keeps its event type
// alive, and only then is that reference released.
void VudHostTransport::dropListenerLocked() {
  if (mListener != nullptr) {
    mListenerType->RemoveListener(mListener);
    mListener = nullptr;
  }
  mListenerType.reset();
}

void VudHostTransport::connectHost(vud::VudTransport* transport) {
  std::lock_guard lock(mMutex);
  // The first transport stays attached until it disconnects; requests arriving on another one
  // meanwhile do not replace it.
  if (mHostTransport != nullptr || transport == nullptr) return;
  LOGI("CHRE HAL is connected to the message server!");
  dropListenerLocked();
  // The pointer is borrowed from the request, so a reference of our own keeps the transport usable
  // after the request is done.
  mHostTransport = refcount::reffed_ptr<vud::VudTransport>(transport, refcount::kAddRef);
  vud::VudEventType* connectionEvents = transport->connection_event_type();
  PW_CHECK_NOTNULL(connectionEvents, "The host's transport has no connection events");
  mListenerType = refcount::reffed_ptr<vud::VudEventType>(connectionEvents, refcount::kAddRef);
  const vud::VudErr err = mListenerType->AddListener(onConnectionEvent, this, &mListener);
  PW_CHECK(err == vud::kErrNone, "Subscribing to the host transport's connection events failed");
}

void VudHostTransport::onConnectionEvent(void* context, vud::VudEvent* event) {
  auto* self = static_cast<VudHostTransport*>(context);
  // Attaching is done by requests, so an event that reports a connection needs no action.
  if (static_cast<vud::VudTransportConnectionEvent*>(event)->connected()) return;
  // Called from the event type's dispatch: removing our own listener there
  // is allowed.
  std::lock_guard lock(self->mMutex);
  self->dropListenerLocked();
  self->mHostTransport.reset();
  LOGI("CHRE HAL is disconnected from the message server!");
}

vud::VudErr VudHostTransport::ProcessReq(vud::VudServerReq* req) {
  // Checked before connectHost, so a request of another type does not attach its sender.
  if (req->GetReqType() != static_cast<int32_t>(kHostProtocolMessageType)) {
    return vud::VudServer::ProcessReq(req);
  }
  connectHost(req->transport());

  // Acknowledges the request with an empty response of the same type.
  ResponseCallback respToContextHubCb = [this, req](pw::Status,
                                                    std::span<const uint8_t>) -> pw::Status {
    vud::VudServerResp resp;
    resp.SetRespType(static_cast<int32_t>(kHostProtocolMessageType));
    const vud::VudErr err = SendResp(req, &resp);
    PW_CHECK(err == vud::kErrNone, "Acknowledging a host request failed");
    return pw::OkStatus();
  };

  const std::span<const uint8_t> data(req->GetMsgReqData(), req->GetMsgReqSize());
  const pw::Status status = mReceive ? mReceive(kHostProtocolMessageType, data, respToContextHubCb)
                                     : pw::Status::FailedPrecondition();
  // The receiver must both call the callback and empty it. One that is still set here counts as a
  // request left unacknowledged, and the firmware stops.
  if (respToContextHubCb) {
    LOGE("Assert: ChreMsgServer didn't ack request.");
    PW_CHECK(!respToContextHubCb, "ChreMsgServer didn't ack request");
  }
  // A failure status comes after the acknowledgement, so the host sees two responses: the empty
  // one, then the error.
  return status.ok() ? vud::kErrNone : vud::kErrUnknown;
}

pw::Status VudHostTransport::Write(uint32_t messageType, std::span<const uint8_t> data,
                                   bool wakeUp) {
  // The reference is copied under the lock and used outside it. The send does not hold mMutex, and
  // a disconnect in the meantime cannot free the transport.
  refcount::reffed_ptr<vud::VudTransport> transport;
  {
    std::lock_guard lock(mMutex);
    transport = mHostTransport;
  }
  // Having no host is not counted as a write error.
  if (transport == nullptr) return pw::Status::FailedPrecondition();

  vud::VudTxMsg msg;
  msg.SetMsgType(static_cast<vud::VudMsgType>(messageType));
  msg.SetData(data.data(), data.size());
  msg.SetNonWakeUp(!wakeUp);
  if (SendMsg(transport.get(), &msg) == vud::kErrNone) {
    mErrorCount.store(0);
    return pw::OkStatus();
  }
  // fetch_add returns the count before this failure. With a limit of 10, the first ten failures in
  // a row see 0 to 9 and pass, and the eleventh sees 10 and stops the firmware.
  const uint32_t errorCount = mErrorCount.fetch_add(1);
  PW_CHECK(errorCount < kMaxTxErrorCount, "Writes to the host keep failing");
  return pw::Status::Internal();
}

}  // namespace chre
