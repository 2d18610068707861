// Answers diagnostic requests aimed at a testing render session. handleDiagnosticMessage walks the
// request's protobuf fields, queries or changes the session for each known one, and records the
// outcome in a single Answer. WriteAnswer then encodes that Answer under the request's own field
// number, and RendererAnswer wraps the bytes for the caller. Sending takes a detour through
// handleSendOutgoingMessage, which decodes the nested message and gives the session its own
// copies. A request that leaves no answer gets an invalid-request status response instead.
#define PW_LOG_MODULE_NAME "RSM_Testing"

#include "display_offload/render_session_manager/testing_render_session_diagnostics.h"

#include <optional>
#include <utility>

#include "display_offload/render_session_manager/diagnostic_answer.h"
#include "pw_log/log.h"
#include "pw_protobuf/encoder.h"
#include "pw_protobuf/stream_decoder.h"

namespace display_offload::render_session_manager::diagnostics {
namespace {

using pw::protobuf::MemoryEncoder;
using pw::protobuf::StreamDecoder;

// Request and Response fields (the answer to request field N is field N).
constexpr uint32_t kHasIncomingMessageQueue = 1;
constexpr uint32_t kHasIncomingMessageInQueue = 2;
constexpr uint32_t kPopIncomingMessageFromQueue = 3;
constexpr uint32_t kHasOutgoingMessageSender = 4;
constexpr uint32_t kSendOutgoingMessage = 5;
constexpr uint32_t kGetAmbientState = 6;
constexpr uint32_t kEchoIncomingMessage = 7;
// RenderSessionMessage fields.
constexpr uint32_t kMessageHeader = 1;
constexpr uint32_t kMessagePayload = 2;
// AmbientState values.
constexpr uint32_t kAmbientStateAmbient = 1;
constexpr uint32_t kAmbientStateInteractive = 2;

// The answer so far: the Response field it fills and its value.
struct Answer {
  uint32_t field = 0;
  uint32_t value = 0;     // the bool or enum of fields 1, 2, 4 and 6
  MessageContext popped;  // field 3
};

// Encodes one answer as one Response field. A field number outside the seven known ones writes
// nothing and gives NotFound.
pw::Status WriteAnswer(GrowableMemoryStream& stream, const Answer& answer) {
  switch (answer.field) {
    case kHasIncomingMessageQueue:
    case kHasIncomingMessageInQueue:
    case kHasOutgoingMessageSender:
      return stream.WriteEncoded(
          4, [&](MemoryEncoder& e) { e.WriteBool(answer.field, answer.value != 0); });
    case kGetAmbientState:
      return stream.WriteEncoded(
          4, [&](MemoryEncoder& e) { e.WriteUint32(answer.field, answer.value); });
    case kSendOutgoingMessage:
    case kEchoIncomingMessage:
      // These answers carry no data: the field is written with length zero, and its presence alone
      // says the action was taken.
      return stream.WriteEncoded(4, [&](MemoryEncoder& e) { e.WriteBytes(answer.field, {}); });
    case kPopIncomingMessageFromQueue: {
      // The message can be long: its fields go straight into the stream.
      const pw::ConstByteSpan header = answer.popped.header.span();
      const pw::ConstByteSpan payload = answer.popped.payload.span();
      // A delimited field starts with its length, so the body's size must be known before its
      // parts are written. A 3-byte header takes 1 + 1 + 3 = 5 bytes and a 200-byte payload 1 + 2
      // + 200 = 203, which makes a body of 208. The empty-payload test here must match the one
      // around the payload write below, or the announced length would be wrong.
      const size_t body =
          pw::protobuf::SizeOfDelimitedField(kMessageHeader, header.size()) +
          (payload.empty() ? 0
                           : pw::protobuf::SizeOfDelimitedField(kMessagePayload, payload.size()));
      stream.WriteDelimitedKey(answer.field, body).IgnoreError();
      stream.WriteDelimitedKey(kMessageHeader, header.size()).IgnoreError();
      stream.Write(header).IgnoreError();
      if (!payload.empty()) {
        stream.WriteDelimitedKey(kMessagePayload, payload.size()).IgnoreError();
        stream.Write(payload).IgnoreError();
      }
      // The results of the single writes are dropped above, so this status is the one place where
      // a failure among them reaches the caller.
      return stream.status();
    }
  }
  return pw::Status::NotFound();
}

}  // namespace

pw::Status DiagnosticTestingRenderSession::handleSendOutgoingMessage(
    testing::TestingRenderSession& session, pw::ConstByteSpan message) {
  std::optional<pw::ConstByteSpan> header;
  std::optional<pw::ConstByteSpan> payload;
  StreamDecoder d(message);
  // OutOfRange is the decoder's normal end of message; any other failure means malformed input and
  // is returned before anything is sent. Unknown fields are skipped, and a repeated header or
  // payload replaces the earlier one.
  for (pw::Status next = d.Next(); !next.IsOutOfRange(); next = d.Next()) {
    if (!next.ok()) return next;
    const uint32_t field = d.FieldNumber().value();
    if (field != kMessageHeader && field != kMessagePayload) continue;
    pw::Result<pw::ConstByteSpan> bytes = d.ReadBytes();
    if (!bytes.ok()) return bytes.status();
    (field == kMessageHeader ? header : payload) = *bytes;
  }
  if (!header.has_value()) {
    PW_LOG_ERROR("Could not find header in outgoing message payload");
    return pw::Status::NotFound();
  }
  // The decoded spans point into the request's bytes, so the session is given owned copies. Both
  // copies are made before the send: if either allocation fails, nothing goes out. A missing
  // payload becomes an empty one, while a missing header was already refused.
  pw::Result<OwnedBuffer> header_copy = OwnedBuffer::CopyOf(allocator_, *header);
  if (!header_copy.ok()) return header_copy.status();
  pw::Result<OwnedBuffer> payload_copy =
      OwnedBuffer::CopyOf(allocator_, payload.value_or(pw::ConstByteSpan()));
  if (!payload_copy.ok()) return payload_copy.status();
  session.sendMessage(std::move(*header_copy), std::move(*payload_copy));
  return pw::OkStatus();
}

pw::Result<OwnedBuffer> DiagnosticTestingRenderSession::handleDiagnosticMessage(
    RenderSession& generic_session, pw::ConstByteSpan request) {
  if (generic_session.getType() != RendererType::kTesting) {
    return RenderSessionManagerDiagnostics::StatusResponse(allocator_,
                                                           DiagnosticStatus::kInvalidRequest);
  }
  // The downcast relies on the type check just above.
  auto& session = static_cast<testing::TestingRenderSession&>(generic_session);
  Answer answer;
  StreamDecoder d(request);
  // A request gets one answer: when several known fields are present, the last one that sets the
  // answer wins. The loop ends at the end of the request or at the first field that fails to
  // decode, keeping the answer reached so far.
  for (pw::Status next = d.Next(); next.ok(); next = d.Next()) {
    switch (const uint32_t field = d.FieldNumber().value(); field) {
      case kHasIncomingMessageQueue:
        // The received-message queue always exists; a test asks whether the
        // session can answer, the same question as field 4.
      case kHasOutgoingMessageSender:
        answer.field = field;
        answer.value = session.hasMessageSender() ? 1 : 0;
        break;
      case kHasIncomingMessageInQueue:
        answer.field = field;
        answer.value = session.getReceivedMessageQueue().empty() ? 0 : 1;
        break;
      case kPopIncomingMessageFromQueue: {
        testing::TestingRenderSession::MessageQueue& queue = session.getReceivedMessageQueue();
        // An empty queue sets no answer, so a request with just this field ends as an invalid
        // request.
        if (queue.empty()) break;
        answer.field = field;
        answer.popped = std::move(queue.front());
        queue.pop_front();
        break;
      }
      case kSendOutgoingMessage: {
        pw::Result<pw::ConstByteSpan> message = d.ReadBytes();
        if (!message.ok()) {
          PW_LOG_ERROR("Could not find outgoing message payload");
          break;
        }
        // A failed send leaves the answer as it was rather than reporting the error itself.
        if (handleSendOutgoingMessage(session, *message).ok()) answer.field = field;
        break;
      }
      case kGetAmbientState:
        answer.field = field;
        answer.value = session.isInteractive() ? kAmbientStateInteractive : kAmbientStateAmbient;
        break;
      case kEchoIncomingMessage:
        answer.field = field;
        session.echoIncomingMessage();
        break;
      default:
        break;  // skipped
    }
  }
  if (answer.field == 0) {
    return RenderSessionManagerDiagnostics::StatusResponse(allocator_,
                                                           DiagnosticStatus::kInvalidRequest);
  }
  GrowableMemoryStream stream(allocator_, kRendererAnswerInitial, kRendererAnswerStep);
  if (pw::Status written = WriteAnswer(stream, answer); !written.ok()) return written;
  // Owns the encoded bytes that the span passed below points into, so it must live until
  // RendererAnswer returns.
  const OwnedBuffer renderer_response = stream.TakePayload();
  return RendererAnswer(allocator_, renderer_response.span());
}

}  // namespace display_offload::render_session_manager::diagnostics
