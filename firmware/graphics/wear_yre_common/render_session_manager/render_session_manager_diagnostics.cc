// Answers protobuf diagnostics requests about the render sessions. handleDiagnosticMessage reads
// the first field of a request and hands its value to the matching handler, which looks up
// sessions through the manager and encodes an answer. Renderer specific requests go one step
// further, to the handler registered for the session's renderer type. Bad input and missing
// sessions are answered with an encoded status, not with an error result; an error result comes
// from encoding or copying the answer, or from a renderer's own handler. Answers are built in a
// stack buffer and then copied into memory from the allocator.
#define PW_LOG_MODULE_NAME "RSM"

#include "display_offload/render_session_manager/render_session_manager_diagnostics.h"

#include <array>
#include <string_view>

#include "pw_log/log.h"
#include "pw_protobuf/encoder.h"
#include "pw_protobuf/stream_decoder.h"

namespace display_offload::render_session_manager::diagnostics {
namespace {

using pw::protobuf::MemoryEncoder;
using pw::protobuf::StreamDecoder;

// Request fields.
constexpr uint32_t kGetSessionById = 1;
constexpr uint32_t kRendererSpecificMessage = 2;
constexpr uint32_t kInjectAmbientTransition = 3;
constexpr uint32_t kGetSelectedSessionIds = 4;
constexpr uint32_t kInjectOnFailure = 5;
// Response fields.
constexpr uint32_t kStatusField = 1;
constexpr uint32_t kSessionField = 2;
constexpr uint32_t kSelectedField = 4;

// Session renderer types as the diagnostics number them.
uint32_t DiagnosticRendererType(RendererType type) {
  switch (type) {
    case RendererType::kRemote:
      return 2;
    case RendererType::kOstel:
      return 1;
    case RendererType::kReserved:
      return 4;
    case RendererType::kTesting:
      return 3;
    case RendererType::kBrightness:
      return 5;
  }
  return 4;
}

pw::Result<OwnedBuffer> Finish(pw::Allocator& allocator, const MemoryEncoder& e) {
  // The encoder remembers a failed write, such as one past the end of its buffer, so this single
  // check covers the writes made before it and a cut-off message is not sent.
  if (!e.status().ok()) return e.status();
  return OwnedBuffer::CopyOf(allocator, e.data());
}

}  // namespace

RenderSessionManagerDiagnostics::RenderSessionManagerDiagnostics(
    pw::Allocator& allocator, RenderSessionManager& manager,
    const std::array<HandlerEntry, kHandlers>& handlers)
    : allocator_(allocator), manager_(manager), handlers_(handlers) {}

pw::Result<OwnedBuffer> RenderSessionManagerDiagnostics::StatusResponse(pw::Allocator& allocator,
                                                                        DiagnosticStatus status) {
  // Field 1 takes a one byte tag, which leaves three bytes for the status varint. A status of 1 is
  // encoded as 08 01.
  std::array<std::byte, 4> buffer{};
  MemoryEncoder e(buffer);
  e.WriteUint32(kStatusField, static_cast<uint32_t>(status));
  return Finish(allocator, e);
}

RenderSessionDiagnosticHandler* RenderSessionManagerDiagnostics::handlerFor(
    RendererType type) const {
  for (const HandlerEntry& entry : handlers_) {
    // Table slots may hold a null handler; they are skipped, so a type whose slots are all null
    // counts as having no handler.
    if (entry.second != nullptr && entry.first == type) return entry.second;
  }
  return nullptr;
}

pw::Result<OwnedBuffer> RenderSessionManagerDiagnostics::handleDiagnosticMessage(
    pw::ConstByteSpan request) {
  StreamDecoder d(request);
  // An empty request ends up here too, since there is no first field to advance to.
  if (pw::Status next = d.Next(); !next.ok()) {
    PW_LOG_ERROR("Could not advance reader %s", next.str());
    return StatusResponse(allocator_, DiagnosticStatus::kInvalidRequest);
  }
  // Only the first field is read.
  const uint32_t field = d.FieldNumber().value();
  switch (field) {
    case kGetSessionById: {
      pw::Result<int32_t> id = d.ReadInt32();
      // A value that cannot be read as the expected type leaves the switch and gets the
      // kInvalidRequest at the end, as an unknown field does.
      if (!id.ok()) break;
      return handleGetSessionById(*id);
    }
    case kRendererSpecificMessage: {
      pw::Result<pw::ConstByteSpan> body = d.ReadBytes();
      if (!body.ok()) break;
      return handleRendererSpecificMessage(*body);
    }
    case kInjectAmbientTransition: {
      pw::Result<uint32_t> event = d.ReadUint32();
      if (!event.ok()) break;
      return handleInjectAmbientTransition(*event);
    }
    case kGetSelectedSessionIds:
      // The presence of the field is the whole request, so its contents are not read.
      return handleGetSelectedSessionIds();
    case kInjectOnFailure: {
      pw::Result<pw::ConstByteSpan> body = d.ReadBytes();
      if (!body.ok()) break;
      return handleInjectOnFailure(*body);
    }
    default:
      PW_LOG_ERROR("Unknown case in request: %u", static_cast<unsigned>(field));
      break;
  }
  return StatusResponse(allocator_, DiagnosticStatus::kInvalidRequest);
}

pw::Result<OwnedBuffer> RenderSessionManagerDiagnostics::handleGetSessionById(int32_t id) {
  std::shared_ptr<RenderSession> session = manager_.getRenderSession(id);
  if (session == nullptr) return StatusResponse(allocator_, DiagnosticStatus::kNoSession);
  // Room for the longest answer: a negative id or z order takes 11 bytes, a tag and a ten byte
  // varint, and the box takes 22. With the small fields and the two byte headers that comes to
  // about 52 bytes.
  std::array<std::byte, 64> buffer{};
  MemoryEncoder e(buffer);
  e.WriteUint32(kStatusField, static_cast<uint32_t>(DiagnosticStatus::kSuccess));
  {
    // The nested encoder writes its length into the parent when it is destroyed. The block
    // therefore has to end before Finish reads e, and e must not be written to while s is open.
    MemoryEncoder s = e.GetNestedEncoder(kSessionField);
    s.WriteInt32(1, session->id());
    s.WriteUint32(2, DiagnosticRendererType(session->getType()));
    // Shifted by one, so an eligibility of 0 is sent as 1 and a sent 0 never stands for a real
    // value.
    s.WriteUint32(3, static_cast<uint32_t>(session->getEligibility()) + 1);
    s.WriteInt32(4, session->getZOrder());
    // A session without a bounding box leaves field 5 out, which a reader can tell apart from a
    // box of zeros.
    if (std::optional<lumet::SkIRect> box = session->getBoundingBox(); box.has_value()) {
      MemoryEncoder rect = s.GetNestedEncoder(5);
      rect.WriteFloat(1, static_cast<float>(box->fLeft));
      rect.WriteFloat(2, static_cast<float>(box->fTop));
      rect.WriteFloat(3, static_cast<float>(box->fRight));
      rect.WriteFloat(4, static_cast<float>(box->fBottom));
    }
  }
  return Finish(allocator_, e);
}

pw::Result<OwnedBuffer> RenderSessionManagerDiagnostics::handleRendererSpecificMessage(
    pw::ConstByteSpan body) {
  // Stays 0 when the request has no id field, as protobuf writers may omit a zero; session 0 is
  // then looked up.
  int32_t id = 0;
  std::optional<pw::ConstByteSpan> payload;
  StreamDecoder d(body);
  while (true) {
    pw::Status next = d.Next();
    // OutOfRange is the normal end of the message; another error means malformed bytes. Fields may
    // come in either order, unknown ones are skipped, and a repeated field keeps its last value.
    if (next.IsOutOfRange()) break;
    if (!next.ok()) return StatusResponse(allocator_, DiagnosticStatus::kInvalidRequest);
    const uint32_t field = d.FieldNumber().value();
    if (field == 1) {
      pw::Result<int32_t> value = d.ReadInt32();
      if (!value.ok()) return StatusResponse(allocator_, DiagnosticStatus::kInvalidRequest);
      id = *value;
    } else if (field == 2) {
      pw::Result<pw::ConstByteSpan> value = d.ReadBytes();
      if (!value.ok()) return StatusResponse(allocator_, DiagnosticStatus::kInvalidRequest);
      payload = *value;
    }
  }
  std::shared_ptr<RenderSession> session = manager_.getRenderSession(id);
  // The session is checked before the payload, so an unknown id answers kNoSession even when the
  // payload is missing too.
  if (session == nullptr) return StatusResponse(allocator_, DiagnosticStatus::kNoSession);
  RenderSessionDiagnosticHandler* handler = handlerFor(session->getType());
  // A payload that is present but empty passes this test and is left to the handler to judge; only
  // an absent one is refused.
  if (handler == nullptr || !payload.has_value()) {
    PW_LOG_ERROR("No diagnostics for render session %d", static_cast<int>(id));
    return StatusResponse(allocator_, DiagnosticStatus::kInvalidRequest);
  }
  return handler->handleDiagnosticMessage(*session, *payload);
}

pw::Result<OwnedBuffer> RenderSessionManagerDiagnostics::handleInjectAmbientTransition(
    uint32_t event) {
  if (event == 0) PW_LOG_ERROR("Unknown transition event %d", 0);
  const AmbientTransitionEvent transition =
      event <= 1 ? AmbientTransitionEvent::kToAmbient : AmbientTransitionEvent::kToInteractive;
  // The manager's refusal, given while low power updates are off, is dropped: kSuccess says that
  // the request was read, not that sessions saw the event.
  manager_.onAmbientTransitionEvent(transition).IgnoreError();
  return StatusResponse(allocator_, DiagnosticStatus::kSuccess);
}

pw::Result<OwnedBuffer> RenderSessionManagerDiagnostics::handleGetSelectedSessionIds() {
  // Twelve bytes for each possible session cover the longest id, a negative one of 11 bytes. The
  // other four hold the status and the start of the list.
  std::array<std::byte, 4 + kMaxRenderSessions * 12> buffer{};
  MemoryEncoder e(buffer);
  e.WriteUint32(kStatusField, static_cast<uint32_t>(DiagnosticStatus::kSuccess));
  {
    MemoryEncoder list = e.GetNestedEncoder(kSelectedField);
    // Ids come in the manager's z order, lowest first.
    for (const std::shared_ptr<RenderSession>& session : manager_.selectedSessions()) {
      list.WriteInt32(1, session->id());  // one field per id, not packed
    }
  }
  return Finish(allocator_, e);
}

pw::Result<OwnedBuffer> RenderSessionManagerDiagnostics::handleInjectOnFailure(
    pw::ConstByteSpan body) {
  int32_t id = 0;
  int32_t reason = 0;
  // Only a view of the request's bytes, without a terminating zero, so a failure handler that
  // wants the text later has to copy it.
  std::string_view text;
  StreamDecoder d(body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) break;
    if (!next.ok()) return StatusResponse(allocator_, DiagnosticStatus::kInvalidRequest);
    const uint32_t field = d.FieldNumber().value();
    if (field == 1 || field == 2) {
      pw::Result<int32_t> value = d.ReadInt32();
      if (!value.ok()) return StatusResponse(allocator_, DiagnosticStatus::kInvalidRequest);
      (field == 1 ? id : reason) = *value;
    } else if (field == 3) {
      pw::Result<pw::ConstByteSpan> value = d.ReadBytes();
      if (!value.ok()) return StatusResponse(allocator_, DiagnosticStatus::kInvalidRequest);
      text = std::string_view(reinterpret_cast<const char*>(value->data()), value->size());
    }
  }
  std::shared_ptr<RenderSession> session = manager_.getRenderSession(id);
  // A session without a failure handler gets the same answer as a missing one, since in both cases
  // nobody can be told.
  if (session == nullptr || session->getFailureHandler() == nullptr) {
    return StatusResponse(allocator_, DiagnosticStatus::kNoSession);
  }
  // The handler may close the session: keep it alive until it returns.
  std::shared_ptr<platform::FailureHandler> handler = session->getFailureHandler();
  handler->onFailure(reason, text);
  return StatusResponse(allocator_, DiagnosticStatus::kSuccess);
}

}  // namespace display_offload::render_session_manager::diagnostics
