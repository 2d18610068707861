// Implements a render session that takes part in the session protocol without producing any image,
// and the factory that builds it. The factory insists on a message sender, constructs the session
// from its allocator and then applies z-order and bounds. For each message, beginReceiveMessage
// checks the header and prepares the buffers, and receiveMessage counts the finished context.
// Event handlers accept the listed enum values and reject others.
#define PW_LOG_MODULE_NAME "OstelRenderSession"

#include "display_offload/render_session_manager/ostel_double_render_session.h"

#include "display_offload/render_session_manager/render_session_manager.h"
#include "pw_log/log.h"

namespace display_offload::render_session_manager::ostel {

OstelDoubleRenderSession::OstelDoubleRenderSession(
    pw::Allocator& allocator, int id, RenderSessionManager* manager,
    Owned<platform::MessageSender> sender,
    std::shared_ptr<platform::FailureHandler> failure_handler)
    : RenderSession(id, manager, std::move(failure_handler)),
      allocator_(allocator),
      sender_(std::move(sender)) {}

pw::Status OstelDoubleRenderSession::start() {
  PW_LOG_INFO("[%d]: OstelRenderSession::start() (stand-in: draws nothing)", id());
  return pw::OkStatus();
}

void OstelDoubleRenderSession::destroy() {
  PW_LOG_INFO("[%d]: OstelRenderSession::destroy()", id());
  RenderSession::destroy();
}

pw::Result<MessageContext> OstelDoubleRenderSession::beginReceiveMessage(OwnedBuffer header,
                                                                         size_t payload_size) {
  // Checked before the payload is allocated, so an oversized header costs no payload memory. A
  // header of exactly 100 bytes passes, 101 is refused.
  if (header.size() > kMaxOstelMessageHeaderSize) {
    PW_LOG_ERROR("[%d]: Message header of %u bytes is over the renderer's %u", id(),
                 static_cast<unsigned>(header.size()),
                 static_cast<unsigned>(kMaxOstelMessageHeaderSize));
    return pw::Status::InvalidArgument();
  }
  return AllocateMessageContext(allocator_, std::move(header), payload_size);
}

pw::Status OstelDoubleRenderSession::receiveMessage(MessageContext context) {
  // Raised before logging, so the first message is reported as number 1.
  ++messages_received_;
  PW_LOG_INFO(
      "[%d]: OstelRenderSession stand-in took message %u: header %u bytes, payload %u "
      "bytes",
      id(), static_cast<unsigned>(messages_received_), static_cast<unsigned>(context.header.size()),
      static_cast<unsigned>(context.payload.size()));
  return pw::OkStatus();
}

pw::Status OstelDoubleRenderSession::onAmbientTransitionEvent(AmbientTransitionEvent event) {
  // Without a default case, a value outside the enum falls through to InvalidArgument and leaves
  // interactive_ as it was.
  switch (event) {
    case AmbientTransitionEvent::kToAmbient:
      interactive_ = false;
      return pw::OkStatus();
    case AmbientTransitionEvent::kToInteractive:
      interactive_ = true;
      return pw::OkStatus();
  }
  return pw::Status::InvalidArgument();
}

pw::Status OstelDoubleRenderSession::onAudioStateEvent(AudioStateEvent event) {
  // Both states are accepted without being stored; only an unknown value makes a difference to the
  // caller.
  switch (event) {
    case AudioStateEvent::kState0:
    case AudioStateEvent::kState1:
      return pw::OkStatus();
  }
  return pw::Status::InvalidArgument();
}

std::shared_ptr<RenderSession> OstelDoubleRenderSessionFactory::createRenderSession(
    RenderSessionParams params, RenderSessionManager& manager) {
  // Tested before the sender is moved into the session; the caller gets a null pointer on this
  // failure.
  if (params.message_sender == nullptr) {
    PW_LOG_ERROR("Ostel renderer requires a message sender to operate");
    return nullptr;
  }
  // The first allocator_ is for MakeShared itself, the second is the constructor argument the
  // session later uses for message buffers.
  std::shared_ptr<OstelDoubleRenderSession> session = MakeShared<OstelDoubleRenderSession>(
      allocator_, allocator_, params.id, &manager, std::move(params.message_sender),
      std::move(params.failure_handler));
  if (session == nullptr) {
    PW_LOG_ERROR("Could not allocate OstelRenderSession");
    return nullptr;
  }
  // The constructor does not take these two, so they are set before the session is handed out.
  // Only the sender and failure handler were moved from params, which leaves both values readable
  // here.
  session->setZOrder(params.z_order);
  session->setBoundingBox(params.bounds);
  return session;
}

}  // namespace display_offload::render_session_manager::ostel
