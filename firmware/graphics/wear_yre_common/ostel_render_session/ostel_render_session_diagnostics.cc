#define PW_LOG_MODULE_NAME "RSM_Ostel"

#include "display_offload/render_session_manager/ostel/ostel_render_session_diagnostics.h"

#include <array>
#include <optional>

#include "pw_log/log.h"
#include "pw_protobuf/encoder.h"

namespace display_offload::render_session_manager::ostel::diagnostics {
namespace {

using pw::protobuf::MemoryEncoder;
using pw::protobuf::StreamDecoder;
using render_session_manager::diagnostics::DiagnosticStatus;
using render_session_manager::diagnostics::GrowableMemoryStream;
using render_session_manager::diagnostics::RenderSessionManagerDiagnostics;

// Request and Response fields (the answer to request field N is field N).
constexpr uint32_t kSetDebugTimeDirect = 1;
constexpr uint32_t kGetDebugTime = 2;
constexpr uint32_t kGetOffloadState = 3;
constexpr uint32_t kGetAttribute = 4;
constexpr uint32_t kSetAttribute = 5;
constexpr uint32_t kCountResourcesByHash = 6;
constexpr uint32_t kGetCacheInfo = 7;
constexpr uint32_t kIsReadyToRender = 8;
// Attribute request fields.
constexpr uint32_t kViewPath = 1;
constexpr uint32_t kElementId = 2;
constexpr uint32_t kAttributeName = 3;
constexpr uint32_t kAttributeValue = 4;
// Fields of the answers' own messages.
constexpr uint32_t kOffloadState = 1;     // GetOffloadStateResponse
constexpr uint32_t kAttributeAnswer = 1;  // GetAttributeResponse
constexpr uint32_t kCacheItems = 1;       // GetCacheInfoResponse
constexpr uint32_t kReady = 1;            // IsReadyToRenderResponse
constexpr uint32_t kItemIndex = 1;        // CacheItem
constexpr uint32_t kItemPathHash = 2;
constexpr uint32_t kItemFormat = 3;
constexpr uint32_t kItemSize = 4;

// Answers that fit on the stack.
constexpr size_t kSmallAnswer = 48;
constexpr uint32_t kCacheListInitial = 128;
constexpr uint32_t kCacheListStep = 16;

// The strings of an attribute request (`count` of them, from field 1);
// none when one is missing or the request cannot be read.
template <size_t kCount>
std::optional<std::array<std::string_view, kCount>> ReadStrings(StreamDecoder& request) {
  pw::Result<StreamDecoder> nested = request.GetNestedDecoder();
  if (!nested.ok()) return std::nullopt;
  std::array<std::optional<std::string_view>, kCount> found{};
  for (pw::Status next = nested->Next(); !next.IsOutOfRange(); next = nested->Next()) {
    if (!next.ok()) return std::nullopt;
    const uint32_t field = nested->FieldNumber().value();
    if (field < 1 || field > kCount) continue;
    pw::Result<pw::ConstByteSpan> bytes = nested->ReadBytes();
    if (!bytes.ok()) return std::nullopt;
    found[field - 1] =
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  std::array<std::string_view, kCount> strings;
  for (size_t i = 0; i < kCount; ++i) {
    if (!found[i].has_value()) return std::nullopt;
    strings[i] = *found[i];
  }
  return strings;
}

}  // namespace

pw::Status DiagnosticOstelRenderSession::handleGetAttribute(StreamDecoder& request,
                                                            OstelRenderSession& session,
                                                            Stream& answer) {
  std::optional<std::array<std::string_view, 3>> fields = ReadStrings<3>(request);
  if (!fields.has_value()) {
    PW_LOG_ERROR(
        "DiagnosticOstelRenderSession::handleGetAttribute Missing fields in GetAttribute request.");
    return pw::Status::InvalidArgument();
  }
  static_assert(kViewPath == 1 && kElementId == 2 && kAttributeName == 3);
  pw::Result<pw::InlineString<64>> value =
      session.getAttribute((*fields)[0], (*fields)[1], (*fields)[2]);
  if (!value.ok()) {
    PW_LOG_ERROR("DiagnosticOstelRenderSession::handleGetAttribute Failed to get attribute.");
    return value.status();
  }
  const std::string_view text(value->data(), value->size());
  answer
      .WriteDelimitedKey(kGetAttribute,
                         pw::protobuf::SizeOfDelimitedField(kAttributeAnswer, text.size()))
      .IgnoreError();
  answer.WriteDelimitedKey(kAttributeAnswer, text.size()).IgnoreError();
  return answer.Write(pw::as_bytes(pw::span(text.data(), text.size())));
}

pw::Status DiagnosticOstelRenderSession::handleSetAttribute(StreamDecoder& request,
                                                            OstelRenderSession& session,
                                                            Stream& answer) {
  std::optional<std::array<std::string_view, 4>> fields = ReadStrings<4>(request);
  if (!fields.has_value()) {
    PW_LOG_ERROR(
        "DiagnosticOstelRenderSession::handleSetAttribute Missing fields in SetAttribute request.");
    return pw::Status::NotFound();
  }
  static_assert(kAttributeValue == 4);
  if (!session.setAttribute((*fields)[0], (*fields)[1], (*fields)[2], (*fields)[3]).ok()) {
    PW_LOG_ERROR("DiagnosticOstelRenderSession::handleSetAttribute Failed to set attribute.");
    return pw::Status::Internal();
  }
  return answer.WriteEncoded(kSmallAnswer,
                             [](MemoryEncoder& e) { e.WriteBytes(kSetAttribute, {}); });
}

pw::Status DiagnosticOstelRenderSession::handleCountResourcesByHash(StreamDecoder& request,
                                                                    OstelRenderSession& session,
                                                                    Stream& answer) {
  pw::Result<uint32_t> hash = request.ReadFixed32();
  if (!hash.ok()) return hash.status();
  const int count = session.countResourcesByHash(*hash);
  if (count < 0) return pw::Status::InvalidArgument();
  return answer.WriteEncoded(kSmallAnswer,
                             [&](MemoryEncoder& e) { e.WriteInt32(kCountResourcesByHash, count); });
}

pw::Status DiagnosticOstelRenderSession::handleGetCacheInfo(OstelRenderSession& session,
                                                            Stream& answer) {
  // The items first (their number is known once the cache was walked), then
  // the field that holds them.
  GrowableMemoryStream items(allocator_, kCacheListInitial, kCacheListStep);
  session.getCacheInfo([&](const OstelRenderSession::CacheItem& item) {
    items
        .WriteEncoded(kSmallAnswer,
                      [&](MemoryEncoder& e) {
                        MemoryEncoder entry = e.GetNestedEncoder(kCacheItems);
                        entry.WriteInt32(kItemIndex, item.index);
                        entry.WriteFixed32(kItemPathHash, item.path_hash);
                        entry.WriteFixed32(kItemFormat, item.format);
                        entry.WriteFixed32(kItemSize, item.size);
                      })
        .IgnoreError();
  });
  if (!items.status().ok()) return items.status();
  answer.WriteDelimitedKey(kGetCacheInfo, items.size()).IgnoreError();
  return answer.Write(items.bytes());
}

pw::Result<OwnedBuffer> DiagnosticOstelRenderSession::handleDiagnosticMessage(
    RenderSession& generic_session, pw::ConstByteSpan request) {
  if (generic_session.getType() != RendererType::kOstel) {
    return RenderSessionManagerDiagnostics::StatusResponse(allocator_,
                                                           DiagnosticStatus::kInvalidRequest);
  }
  auto& session = static_cast<OstelRenderSession&>(generic_session);
  GrowableMemoryStream answer(allocator_,
                              render_session_manager::diagnostics::kRendererAnswerInitial,
                              render_session_manager::diagnostics::kRendererAnswerStep);
  pw::Status handled = pw::Status::NotFound();  // nothing answered
  StreamDecoder d(request);
  if (d.Next().ok()) {
    // Only the first field is read.
    switch (d.FieldNumber().value()) {
      case kSetDebugTimeDirect: {
        pw::Result<int64_t> ms = d.ReadInt64();
        if (!ms.ok()) break;
        session.setDebugTimeDirect(*ms);
        handled = answer.WriteEncoded(
            kSmallAnswer, [](MemoryEncoder& e) { e.WriteBytes(kSetDebugTimeDirect, {}); });
        break;
      }
      case kGetDebugTime: {
        const int64_t ms = session.getDebugTime();
        handled = answer.WriteEncoded(kSmallAnswer,
                                      [&](MemoryEncoder& e) { e.WriteInt64(kGetDebugTime, ms); });
        break;
      }
      case kGetOffloadState: {
        const int state = session.getOffloadState();
        if (state == -1) break;
        handled = answer.WriteEncoded(kSmallAnswer, [&](MemoryEncoder& e) {
          e.GetNestedEncoder(kGetOffloadState).WriteInt32(kOffloadState, state);
        });
        break;
      }
      case kGetAttribute:
        handled = handleGetAttribute(d, session, answer);
        break;
      case kSetAttribute:
        handled = handleSetAttribute(d, session, answer);
        break;
      case kCountResourcesByHash:
        handled = handleCountResourcesByHash(d, session, answer);
        break;
      case kGetCacheInfo:
        handled = handleGetCacheInfo(session, answer);
        break;
      case kIsReadyToRender: {
        pw::Result<bool> ready = session.isReadyToRender();
        if (!ready.ok()) break;
        handled = answer.WriteEncoded(kSmallAnswer, [&](MemoryEncoder& e) {
          e.GetNestedEncoder(kIsReadyToRender).WriteBool(kReady, *ready);
        });
        break;
      }
      default:
        break;
    }
  }
  if (!answer.status().ok()) return answer.status();
  if (!handled.ok()) {
    return RenderSessionManagerDiagnostics::StatusResponse(allocator_,
                                                           DiagnosticStatus::kInvalidRequest);
  }
  const OwnedBuffer renderer_response = answer.TakePayload();
  return render_session_manager::diagnostics::RendererAnswer(allocator_, renderer_response.span());
}

}  // namespace display_offload::render_session_manager::ostel::diagnostics
