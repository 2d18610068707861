// Carries render session messages over the data link in both directions, split into one header and
// a run of payload pieces. Sending writes the header with the payload size first and then the
// pieces in order. Receiving opens a transfer on a header, takes the buffer from the session,
// fills it from the front and hands the session the whole message once the announced size is
// reached. One receiver serves all sessions but holds a single transfer at a time, and a nonzero
// `expected_` marks it as open.
#define PW_LOG_MODULE_NAME "RENDER"

#include "vek/mf_services/render/v3/render_service_messages.h"

#include <algorithm>
#include <cstring>

#include "pw_log/log.h"

namespace vek::mf_services::render::v3 {

// Every packet is encoded into the one `buffer_`, so each is handed to the transport before the
// next is encoded. The first failure ends the message where it stands: it is logged, nothing is
// retried and the caller is not told.
void RenderServiceMessageSender::sendMessage(OwnedBuffer header, size_t header_size,
                                             OwnedBuffer payload, size_t payload_size) {
  // `first` and `subspan` below need lengths within their spans, so sizes larger than the buffers
  // are cut to what is there.
  header_size = std::min(header_size, header.size());
  payload_size = std::min(payload_size, payload.size());
  pw::Result<pw::ConstByteSpan> encoded =
      HalV3McuMessageEncoder::EncodeRenderSessionMessageDataHeader(
          session_id_, header.span().first(header_size), static_cast<int32_t>(payload_size),
          buffer_);
  if (!encoded.ok()) {
    PW_LOG_ERROR("Encode RenderSessionMessageDataHeader failed %s", encoded.status().str());
    return;
  }
  if (pw::Status written = transport_.Write(*encoded); !written.ok()) {
    PW_LOG_ERROR("Failed to write header: %s", written.str());
    return;
  }
  // The last piece carries the remainder: two and a half times `kMaxPieceSize` goes out as two
  // full pieces and a half one. An empty payload skips the loop, and the header alone is the
  // message.
  for (size_t offset = 0; offset < payload_size; offset += kMaxPieceSize) {
    const size_t length = std::min(payload_size - offset, kMaxPieceSize);
    encoded = HalV3McuMessageEncoder::EncodeRenderSessionMessageDataPayload(
        session_id_, payload.span().subspan(offset, length), buffer_);
    if (!encoded.ok()) {
      PW_LOG_ERROR("Encode RenderSessionMessageDataPayload failed: %s", encoded.status().str());
      return;
    }
    if (pw::Status written = transport_.Write(*encoded); !written.ok()) {
      PW_LOG_ERROR("Failed to write payload chunk: %s", written.str());
      return;
    }
  }
}

// Also the normal way back to idle after a delivered message, not just the error path. Calling it
// while idle changes nothing.
void RenderServiceMessageReceiver::AbortMessageDownload() {
  context_ = rsm::MessageContext();
  received_ = 0;
  expected_ = 0;
  session_id_ = 0;
}

// The id, the header and the session are checked before the running transfer is touched, so a
// header that fails there leaves that transfer going. Past that point a new header displaces it,
// even one for the same session.
pw::Status RenderServiceMessageReceiver::HandleSessionMessageDataHeader(
    const HalV3McuMessageDecoder& decoder) {
  pw::Result<int32_t> id = decoder.ParseSessionId();
  if (!id.ok()) {
    PW_LOG_ERROR("Parse session id failed: %s", id.status().str());
    return id.status();
  }
  pw::Result<RenderSessionMessageHeader> header =
      decoder.ParseRenderSessionMessageHeader(allocator_);
  if (!header.ok()) {
    PW_LOG_ERROR("Parse RenderSessionMessageHeader protobuf failed: %s", header.status().str());
    return header.status();
  }
  std::shared_ptr<rsm::RenderSession> session = manager_.getRenderSession(*id);
  if (session == nullptr) {
    PW_LOG_WARN("Unknown session id %d, ignore this RenderSessionData.", static_cast<int>(*id));
    return pw::Status::FailedPrecondition();
  }
  if (expected_ != 0) {
    PW_LOG_WARN(
        "New message transfer started for session %d while a transfer for session %d was "
        "already in progress. Aborting the old transfer.",
        static_cast<int>(*id), static_cast<int>(session_id_));
    AbortMessageDownload();
  }
  // The AP's size is signed: a negative one names no payload the session
  // could allocate.
  if (header->payload_size < 0) {
    PW_LOG_ERROR("Render session (id: %d) message with negative payload size %d",
                 static_cast<int>(*id), static_cast<int>(header->payload_size));
    return pw::Status::InvalidArgument();
  }
  const size_t payload_size = static_cast<size_t>(header->payload_size);
  pw::Result<rsm::MessageContext> context =
      session->beginReceiveMessage(std::move(header->header), payload_size);
  if (!context.ok()) {
    PW_LOG_ERROR("Render session (id: %d) beginReceiveMessage failed", static_cast<int>(*id));
    AbortMessageDownload();
    return context.status();
  }
  // Pieces are later bounded by `expected_` alone, so the buffer must cover the full size before
  // the transfer opens. A zero size needs no buffer.
  if (payload_size != 0 && context->payload.size() < payload_size) {
    PW_LOG_ERROR("Ongoing message payload buffer is null for session %d", static_cast<int>(*id));
    AbortMessageDownload();
    return pw::Status::Internal();
  }
  context_ = std::move(*context);
  expected_ = static_cast<uint32_t>(payload_size);
  session_id_ = *id;
  received_ = 0;
  // No piece will follow an empty payload, so the message is delivered here. A session that
  // refuses it is logged, and the header still counts as handled.
  if (payload_size == 0) {
    pw::Status received = session->receiveMessage(std::move(context_));
    AbortMessageDownload();
    if (!received.ok()) {
      PW_LOG_ERROR("Render session (id: %d) receiveMessage for empty payload error: %s",
                   static_cast<int>(*id), received.str());
    }
  }
  return pw::OkStatus();
}

pw::Status RenderServiceMessageReceiver::HandleSessionMessageDataPayload(
    const HalV3McuMessageDecoder& decoder) {
  pw::Result<int32_t> id = decoder.ParseSessionId();
  if (!id.ok()) {
    PW_LOG_ERROR("Parse session id failed: %s", id.status().str());
    AbortMessageDownload();
    return id.status();
  }
  // Pieces carry a session id but no offset: their place is their order of arrival. While idle
  // `session_id_` is 0, so a stray piece usually ends here, and the next check catches one with id
  // 0.
  if (*id != session_id_) {
    PW_LOG_WARN("Incoming payload is for a different session (current %d, incoming %d)",
                static_cast<int>(session_id_), static_cast<int>(*id));
    AbortMessageDownload();
    return pw::Status::InvalidArgument();
  }
  if (expected_ == 0) {
    PW_LOG_WARN("No message in progress, ignore this RenderSessionData.");
    return pw::Status::DataLoss();
  }
  pw::Result<OwnedBuffer> piece = decoder.ParseRenderSessionMessagePayload(allocator_);
  if (!piece.ok()) {
    PW_LOG_ERROR(
        "Parse RenderSessionMessagePayload protobuf failed: %s, aborting the transfer, Session "
        "id %d",
        piece.status().str(), static_cast<int>(*id));
    AbortMessageDownload();
    return piece.status();
  }
  // Looked up again for each piece, since the session may have been closed after the header
  // arrived.
  std::shared_ptr<rsm::RenderSession> session = manager_.getRenderSession(*id);
  if (session == nullptr) {
    PW_LOG_WARN("Unknown session id %d, ignore this RenderSessionData.", static_cast<int>(*id));
    AbortMessageDownload();
    return pw::Status::FailedPrecondition();
  }
  const size_t size = piece->size();
  if (size > kMaxDataLinkPayload) {
    PW_LOG_ERROR(
        "Received payload chunk size %zu exceeds max data link payload %zu for session %d. Data "
        "corruption? Aborting transfer.",
        size, kMaxDataLinkPayload, static_cast<int>(*id));
    AbortMessageDownload();
    return pw::Status::OutOfRange();
  }
  // Compared by subtraction, so no sum can overflow, and the first test keeps the difference from
  // wrapping. With 1000 expected and 900 received, a piece of 100 fits and one of 101 ends the
  // transfer.
  if (received_ >= expected_ || expected_ - received_ < size) {
    PW_LOG_ERROR(
        "Received more data than expected for session %d. Expected %zu bytes, got %zu (offset "
        "%zu). Aborting transfer.",
        static_cast<int>(*id), static_cast<size_t>(expected_), size,
        static_cast<size_t>(received_));
    AbortMessageDownload();
    return pw::Status::OutOfRange();
  }
  if (context_.payload.empty()) {
    PW_LOG_ERROR("Ongoing message payload buffer is null for session %d", static_cast<int>(*id));
    AbortMessageDownload();
    return pw::Status::Internal();
  }
  if (size != 0) std::memcpy(context_.payload.data() + received_, piece->data(), size);
  received_ += static_cast<uint32_t>(size);
  if (received_ == expected_) {
    pw::Status received = session->receiveMessage(std::move(context_));
    AbortMessageDownload();
    if (!received.ok()) {
      PW_LOG_ERROR("Render session (id: %d) receiveMessage error: %s", static_cast<int>(*id),
                   received.str());
    }
  }
  return pw::OkStatus();
}

}  // namespace vek::mf_services::render::v3
