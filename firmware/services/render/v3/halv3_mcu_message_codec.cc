#define PW_LOG_MODULE_NAME "RENDER"

#include "vek/mf_services/render/v3/halv3_mcu_message_codec.h"

#include <cmath>
#include <limits>

#include "pw_log/log.h"
#include "pw_protobuf/encoder.h"
#include "pw_protobuf/stream_decoder.h"

namespace vek::mf_services::render::v3 {
namespace {

using pw::protobuf::MemoryEncoder;
using pw::protobuf::StreamDecoder;

// Envelope fields.
constexpr uint32_t kMessageTypeField = 1;
constexpr uint32_t kSessionIdField = 2;
constexpr uint32_t kSessionFailedField = 4;
constexpr uint32_t kRequestParamsField = 5;
constexpr uint32_t kRequestResponseField = 6;
constexpr uint32_t kEligibilityField = 7;
constexpr uint32_t kBoundingBoxField = 8;
constexpr uint32_t kZOrderField = 9;
constexpr uint32_t kCapabilitiesField = 10;
constexpr uint32_t kCycleStatsField = 11;
constexpr uint32_t kDiagnosticField = 17;
constexpr uint32_t kDataHeaderField = 20;
constexpr uint32_t kDataPayloadField = 21;
constexpr uint32_t kTimeReferenceField = 22;
constexpr uint32_t kLocaleField = 26;
constexpr uint32_t kSelectedSessionsField = 27;

pw::Result<lumet::SkRect> ReadRectF(pw::ConstByteSpan body) {
  lumet::SkRect rect{0, 0, 0, 0};
  StreamDecoder d(body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) return rect;
    if (!next.ok()) return next;
    const uint32_t field = d.FieldNumber().value();
    if (field < 1 || field > 4) continue;
    pw::Result<float> value = d.ReadFloat();
    if (!value.ok()) return value.status();
    switch (field) {
      case 1:
        rect.fBottom = *value;
        break;
      case 2:
        rect.fLeft = *value;
        break;
      case 3:
        rect.fRight = *value;
        break;
      default:
        rect.fTop = *value;
        break;
    }
  }
}

pw::Status AppendBinding(StreamDecoder& d, std::optional<BindingList>& list) {
  pw::Result<pw::ConstByteSpan> bytes = d.ReadBytes();
  if (!bytes.ok()) return bytes.status();
  if (!list.has_value()) list.emplace();
  if (list->full() || bytes->size() > kMaxBindingLength) return pw::Status::ResourceExhausted();
  list->emplace_back();
  list->back().assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return pw::OkStatus();
}

pw::Result<pw::ConstByteSpan> Finished(MemoryEncoder& e, const char* what) {
  if (!e.status().ok()) {
    PW_LOG_ERROR("Failed to encode %s", what);
    return e.status();
  }
  return e.data();
}

}  // namespace

pw::Result<pw::ConstByteSpan> HalV3McuMessageDecoder::FindField(uint32_t field) const {
  StreamDecoder d(message_);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) return pw::Status::NotFound();
    if (!next.ok()) return next;
    if (d.FieldNumber().value() == field) return d.ReadBytes();
  }
}

pw::Result<uint64_t> HalV3McuMessageDecoder::FindVarint(uint32_t field, uint64_t fallback) const {
  StreamDecoder d(message_);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) return fallback;
    if (!next.ok()) return next;
    if (d.FieldNumber().value() == field) return d.ReadUint64();
  }
}

pw::Result<Halv3MessageType> HalV3McuMessageDecoder::ParseMessageType() const {
  pw::Result<uint64_t> value = FindVarint(kMessageTypeField, 0);
  if (!value.ok()) return value.status();
  return static_cast<Halv3MessageType>(static_cast<int32_t>(*value));
}

pw::Result<int32_t> HalV3McuMessageDecoder::ParseSessionId() const {
  pw::Result<uint64_t> value = FindVarint(kSessionIdField, 0);
  if (!value.ok()) return value.status();
  return static_cast<int32_t>(static_cast<uint32_t>(*value));
}

pw::Result<RenderSessionParams> HalV3McuMessageDecoder::ParseRenderSessionParams(
    rsm::Owned<rsm::platform::MessageSender> sender,
    std::shared_ptr<rsm::platform::FailureHandler> failure_handler) const {
  pw::Result<pw::ConstByteSpan> body = FindField(kRequestParamsField);
  if (!body.ok()) return body.status();
  RenderSessionParams request;
  std::optional<int32_t> wire_type;
  lumet::SkRect box{0, 0, 0, 0};
  StreamDecoder d(*body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) break;
    if (!next.ok()) return next;
    const uint32_t field = d.FieldNumber().value();
    pw::Status read = pw::OkStatus();
    switch (field) {
      case 1: {
        pw::Result<int32_t> value = d.ReadInt32();
        read = value.status();
        if (value.ok()) {
          if (*value < 1 || *value > rsm::kMaxRendererType + 1) {
            PW_LOG_ERROR("Unknown Halv3McuMessage RendererType: %u", static_cast<unsigned>(*value));
            return pw::Status::InvalidArgument();
          }
          wire_type = *value;
        }
        break;
      }
      case 2: {
        pw::Result<int32_t> value = d.ReadInt32();
        read = value.status();
        if (value.ok()) request.id = *value;
        break;
      }
      case 3: {
        pw::Result<int32_t> value = d.ReadInt32();
        read = value.status();
        if (value.ok()) request.z_order = *value;
        break;
      }
      case 4: {
        pw::Result<pw::ConstByteSpan> rect = d.ReadBytes();
        read = rect.status();
        if (rect.ok()) {
          pw::Result<lumet::SkRect> decoded = ReadRectF(*rect);
          read = decoded.status();
          if (decoded.ok()) box = *decoded;
        }
        break;
      }
      case 5:
        read = AppendBinding(d, request.authorized_bindings);
        break;
      case 6:
        read = AppendBinding(d, request.prohibited_bindings);
        break;
      default:
        PW_LOG_WARN("Unknown RequestRenderSessionParams field: %u", static_cast<unsigned>(field));
        break;
    }
    if (!read.ok()) return read;
  }
  // An absent renderer type is the unset value, which names no renderer.
  if (!wire_type.has_value()) {
    PW_LOG_ERROR("Unknown Halv3McuMessage RendererType: %u", 0u);
    return pw::Status::InvalidArgument();
  }
  request.renderer_type = static_cast<rsm::RendererType>(*wire_type - 1);
  request.bounds = RoundRect(box);
  request.failure_handler = std::move(failure_handler);
  if (request.renderer_type != rsm::RendererType::kBrightness) {
    request.message_sender = std::move(sender);
  }
  return request;
}

pw::Result<int32_t> HalV3McuMessageDecoder::ParseSessionEligibilityParams() const {
  pw::Result<pw::ConstByteSpan> body = FindField(kEligibilityField);
  if (!body.ok()) return body.status();
  int32_t eligibility = 0;
  StreamDecoder d(*body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) break;
    if (!next.ok()) return next;
    if (d.FieldNumber().value() != 1) continue;
    pw::Result<int32_t> value = d.ReadInt32();
    if (!value.ok()) return value.status();
    eligibility = *value;
  }
  if (eligibility < 1 || eligibility > 3) {
    PW_LOG_ERROR("Unknown Halv3McuMessage Eligibility: %u", static_cast<unsigned>(eligibility));
    return pw::Status::InvalidArgument();
  }
  return eligibility - 1;
}

pw::Result<lumet::SkRect> HalV3McuMessageDecoder::ParseSessionBoundingBoxParams() const {
  pw::Result<pw::ConstByteSpan> body = FindField(kBoundingBoxField);
  if (!body.ok()) return body.status();
  lumet::SkRect rect{0, 0, 0, 0};
  StreamDecoder d(*body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) return rect;
    if (!next.ok()) return next;
    if (d.FieldNumber().value() != 1) continue;
    pw::Result<pw::ConstByteSpan> bytes = d.ReadBytes();
    if (!bytes.ok()) return bytes.status();
    pw::Result<lumet::SkRect> decoded = ReadRectF(*bytes);
    if (!decoded.ok()) return decoded.status();
    rect = *decoded;
  }
}

pw::Result<int32_t> HalV3McuMessageDecoder::ParseSessionZOrderParams() const {
  pw::Result<pw::ConstByteSpan> body = FindField(kZOrderField);
  if (!body.ok()) return body.status();
  int32_t z_order = 0;
  StreamDecoder d(*body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) return z_order;
    if (!next.ok()) return next;
    if (d.FieldNumber().value() != 1) continue;
    pw::Result<int32_t> value = d.ReadInt32();
    if (!value.ok()) return value.status();
    z_order = *value;
  }
}

pw::Result<RenderSessionMessageHeader> HalV3McuMessageDecoder::ParseRenderSessionMessageHeader(
    pw::Allocator& allocator) const {
  pw::Result<pw::ConstByteSpan> body = FindField(kDataHeaderField);
  if (!body.ok()) return body.status();
  pw::ConstByteSpan header;
  int32_t payload_size = 0;
  StreamDecoder d(*body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) break;
    if (!next.ok()) return next;
    const uint32_t field = d.FieldNumber().value();
    if (field == 1) {
      pw::Result<pw::ConstByteSpan> bytes = d.ReadBytes();
      if (!bytes.ok()) return bytes.status();
      header = *bytes;
    } else if (field == 2) {
      pw::Result<int32_t> value = d.ReadInt32();
      if (!value.ok()) return value.status();
      payload_size = *value;
    } else {
      PW_LOG_WARN("Unknown RenderSessionMessageDataHeader field: %u", static_cast<unsigned>(field));
    }
  }
  pw::Result<OwnedBuffer> copy = OwnedBuffer::CopyOf(allocator, header);
  if (!copy.ok()) return copy.status();
  return RenderSessionMessageHeader{std::move(*copy), payload_size};
}

pw::Result<OwnedBuffer> HalV3McuMessageDecoder::ParseRenderSessionMessagePayload(
    pw::Allocator& allocator) const {
  pw::Result<pw::ConstByteSpan> body = FindField(kDataPayloadField);
  if (!body.ok()) return body.status();
  pw::ConstByteSpan piece;
  StreamDecoder d(*body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) break;
    if (!next.ok()) return next;
    const uint32_t field = d.FieldNumber().value();
    if (field == 1) {
      pw::Result<pw::ConstByteSpan> bytes = d.ReadBytes();
      if (!bytes.ok()) return bytes.status();
      piece = *bytes;
    } else {
      PW_LOG_WARN("Unknown RenderSessionMessageDataPayload field: %u",
                  static_cast<unsigned>(field));
    }
  }
  return OwnedBuffer::CopyOf(allocator, piece);
}

pw::Result<TimeReference> HalV3McuMessageDecoder::ParseTimeReferenceSnapshot() const {
  pw::Result<pw::ConstByteSpan> body = FindField(kTimeReferenceField);
  if (!body.ok()) return body.status();
  TimeReference time;
  StreamDecoder d(*body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) return time;
    if (!next.ok()) return next;
    const uint32_t field = d.FieldNumber().value();
    if (field < 1 || field > 3) continue;
    pw::Result<uint64_t> value = d.ReadUint64();
    if (!value.ok()) return value.status();
    if (field == 1) {
      time.unix_time_at_boot_ms = *value;
    } else if (field == 2) {
      time.ms_since_midnight = static_cast<uint32_t>(*value);
    } else {
      time.gmtoff_sec = static_cast<int32_t>(static_cast<uint32_t>(*value));
    }
  }
}

pw::Result<LocaleConfig> HalV3McuMessageDecoder::ParseLocaleConfigParams() const {
  pw::Result<pw::ConstByteSpan> body = FindField(kLocaleField);
  if (!body.ok()) return body.status();
  LocaleConfig locale;
  size_t digits = 0;
  StreamDecoder d(*body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) return locale;
    if (!next.ok()) return next;
    const uint32_t field = d.FieldNumber().value();
    if (field == 10) {
      int32_t values[LocaleConfig::kDigits + 1];
      pw::StatusWithSize read = d.ReadPackedInt32(values);
      if (read.status().IsResourceExhausted()) return pw::Status::InvalidArgument();
      if (!read.ok()) return read.status();
      if (read.size() > LocaleConfig::kDigits - digits) return pw::Status::InvalidArgument();
      for (size_t i = 0; i < read.size(); ++i) {
        locale.digits[digits++] = static_cast<uint32_t>(values[i]);
      }
      continue;
    }
    if (field < 1 || field > 9) {
      PW_LOG_WARN("Unknown SetLocaleConfigParams field: %u", static_cast<unsigned>(field));
      continue;
    }
    pw::Result<int32_t> value = d.ReadInt32();
    if (!value.ok()) return value.status();
    const uint32_t symbol = static_cast<uint32_t>(*value);
    const uint8_t size = static_cast<uint8_t>(symbol);
    switch (field) {
      case 1:
        locale.plus_sign_prefix = symbol;
        break;
      case 2:
        locale.plus_sign_suffix = symbol;
        break;
      case 3:
        locale.minus_sign_prefix = symbol;
        break;
      case 4:
        locale.minus_sign_suffix = symbol;
        break;
      case 5:
        locale.decimal_separator = symbol;
        break;
      case 6:
        locale.grouping_separator = symbol;
        break;
      case 7:
        locale.group_size_primary = size;
        break;
      case 8:
        locale.group_size_secondary = size;
        break;
      default:
        locale.group_size_min = size;
        break;
    }
  }
}

pw::Result<SelectedSessions> HalV3McuMessageDecoder::ParseSetSelectedRenderSessions() const {
  SelectedSessions ids;
  pw::Result<pw::ConstByteSpan> body = FindField(kSelectedSessionsField);
  if (body.status().IsNotFound()) return ids;
  if (!body.ok()) return body.status();
  StreamDecoder d(*body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) return ids;
    if (!next.ok()) return next;
    const uint32_t field = d.FieldNumber().value();
    if (field != 1) {
      PW_LOG_WARN("Unknown SetSelectedRenderSessionsParams field: %u",
                  static_cast<unsigned>(field));
      continue;
    }
    int32_t values[kMaxSelectedSessions];
    pw::StatusWithSize read = d.ReadPackedInt32(values);
    // A packed run longer than the list: what fits is kept.
    if (!read.ok() && !read.status().IsResourceExhausted()) return read.status();
    for (size_t i = 0; i < read.size() && !ids.full(); ++i) ids.push_back(values[i]);
  }
}

pw::Result<uint32_t> HalV3McuMessageDecoder::ParseRenderSessionDiagnosticRequestId() const {
  pw::Result<pw::ConstByteSpan> body = FindField(kDiagnosticField);
  if (!body.ok()) return body.status();
  uint32_t id = 0;
  StreamDecoder d(*body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) return id;
    if (!next.ok()) return next;
    if (d.FieldNumber().value() != 2) continue;
    pw::Result<uint32_t> value = d.ReadUint32();
    if (!value.ok()) return value.status();
    id = *value;
  }
}

pw::Result<pw::ConstByteSpan> HalV3McuMessageDecoder::ParseRenderSessionDiagnosticData() const {
  pw::Result<pw::ConstByteSpan> body = FindField(kDiagnosticField);
  if (!body.ok()) return body.status();
  pw::ConstByteSpan data;
  StreamDecoder d(*body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) return data;
    if (!next.ok()) return next;
    if (d.FieldNumber().value() != 1) continue;
    pw::Result<pw::ConstByteSpan> bytes = d.ReadBytes();
    if (!bytes.ok()) return bytes.status();
    data = *bytes;
  }
}

pw::Result<pw::ConstByteSpan> HalV3McuMessageEncoder::EncodeRequestRenderSessionResponse(
    int32_t session_id, std::optional<rsm::RendererType> renderer_type, const char* version,
    pb::Status status, int32_t maximum_header_size, pw::ByteSpan buffer) {
  MemoryEncoder e(buffer);
  e.WriteInt32(kMessageTypeField,
               static_cast<int32_t>(Halv3MessageType::REQUEST_RENDER_SESSION_RESPONSE));
  e.WriteInt32(kSessionIdField, session_id);
  {
    MemoryEncoder response = e.GetNestedEncoder(kRequestResponseField);
    response.WriteInt32(1, static_cast<int32_t>(status));
    if (status == pb::Status::SUCCESS && renderer_type.has_value()) {
      MemoryEncoder info = response.GetNestedEncoder(2);
      info.WriteInt32(1, static_cast<int32_t>(*renderer_type) + 1);
      info.WriteString(2, version != nullptr ? version : "");
      info.WriteInt32(5, maximum_header_size);
      info.Finish().IgnoreError();
    }
    response.WriteInt32(3, session_id);
    response.Finish().IgnoreError();
  }
  return Finished(e, "RequestRenderSessionResponse");
}

pw::Result<pw::ConstByteSpan> HalV3McuMessageEncoder::EncodeCapabilities(
    Halv3MessageType type, const rsm::DisplayOffloadCapabilities& capabilities,
    pw::ByteSpan buffer) {
  MemoryEncoder e(buffer);
  e.WriteInt32(kMessageTypeField, static_cast<int32_t>(type));
  {
    MemoryEncoder caps = e.GetNestedEncoder(kCapabilitiesField);
    caps.WriteBool(1, capabilities.isDisplayOffloadEnabled());
    for (int type = 0; type <= rsm::kMaxRendererType; ++type) {
      const std::optional<const rsm::RendererInfo*>& renderer = capabilities.getRenderer(type);
      if (!renderer.has_value() || *renderer == nullptr) continue;
      const rsm::RendererInfo& info_of = **renderer;
      MemoryEncoder info = caps.GetNestedEncoder(2);
      info.WriteInt32(1, static_cast<int32_t>(info_of.getType()) + 1);
      info.WriteString(2, info_of.getVersion() != nullptr ? info_of.getVersion() : "");
      info.WriteInt32(5, static_cast<int32_t>(info_of.getMaximumHeaderSize()));
      size_t written = 0;
      for (const rsm::RendererInfo::Capability& capability : info_of.getCapabilities()) {
        if (written == rsm::RendererInfo::kMaxEntries) break;
        if (capability.key == nullptr || capability.value == nullptr) continue;
        MemoryEncoder entry = info.GetNestedEncoder(3);
        entry.WriteString(1, capability.key);
        entry.WriteString(2, capability.value);
        entry.Finish().IgnoreError();
        ++written;
      }
      info.Finish().IgnoreError();
      if (!caps.status().ok()) break;
    }
    caps.WriteInt32(3, static_cast<int32_t>(capabilities.getSupportedSystemFeatures()));
    caps.Finish().IgnoreError();
  }
  return Finished(e, "DisplayOffloadCapabilities");
}

pw::Result<pw::ConstByteSpan> HalV3McuMessageEncoder::EncodeGetCapabilitiesResponse(
    const rsm::DisplayOffloadCapabilities& capabilities, pw::ByteSpan buffer) {
  return EncodeCapabilities(Halv3MessageType::GET_CAPABILITIES_RESPONSE, capabilities, buffer);
}

pw::Result<pw::ConstByteSpan> HalV3McuMessageEncoder::EncodeCapabilitiesChangedResponse(
    const rsm::DisplayOffloadCapabilities& capabilities, pw::ByteSpan buffer) {
  return EncodeCapabilities(Halv3MessageType::CAPABILITIES_CHANGED, capabilities, buffer);
}

pw::Result<pw::ConstByteSpan> HalV3McuMessageEncoder::EncodeOffloadCycleStatsErrorResponse(
    pb::McuErrorCode error_code, pw::ByteSpan buffer) {
  MemoryEncoder e(buffer);
  e.WriteInt32(kMessageTypeField,
               static_cast<int32_t>(Halv3MessageType::GET_OFFLOAD_CYCLE_STATS_RESPONSE));
  {
    MemoryEncoder stats = e.GetNestedEncoder(kCycleStatsField);
    stats.WriteInt32(2, static_cast<int32_t>(error_code));
    stats.Finish().IgnoreError();
  }
  return Finished(e, "OffloadCycleStatsErrorResponse");
}

pw::Result<pw::ConstByteSpan> HalV3McuMessageEncoder::EncodeRenderSessionMessageDataHeader(
    int32_t session_id, pw::ConstByteSpan header, int32_t payload_size, pw::ByteSpan buffer) {
  MemoryEncoder e(buffer);
  e.WriteInt32(kMessageTypeField,
               static_cast<int32_t>(Halv3MessageType::RENDER_SESSION_MESSAGE_FROM_MCU_HEADER));
  e.WriteInt32(kSessionIdField, session_id);
  {
    MemoryEncoder body = e.GetNestedEncoder(kDataHeaderField);
    body.WriteBytes(1, header);
    body.WriteInt32(2, payload_size);
    body.Finish().IgnoreError();
  }
  return Finished(e, "RenderSessionMessageDataHeader");
}

pw::Result<pw::ConstByteSpan> HalV3McuMessageEncoder::EncodeRenderSessionMessageDataPayload(
    int32_t session_id, pw::ConstByteSpan piece, pw::ByteSpan buffer) {
  MemoryEncoder e(buffer);
  e.WriteInt32(kMessageTypeField,
               static_cast<int32_t>(Halv3MessageType::RENDER_SESSION_MESSAGE_FROM_MCU_PAYLOAD));
  e.WriteInt32(kSessionIdField, session_id);
  {
    MemoryEncoder body = e.GetNestedEncoder(kDataPayloadField);
    body.WriteBytes(1, piece);
    body.Finish().IgnoreError();
  }
  return Finished(e, "RenderSessionMessageDataPayload");
}

pw::Result<pw::ConstByteSpan> HalV3McuMessageEncoder::EncodeSessionFailedParams(
    int32_t session_id, int32_t reason, std::string_view text, pw::ByteSpan buffer) {
  if (buffer.size() < kMinSessionFailedBuffer) {
    PW_LOG_ERROR("Output buffer size is too small.");
    return pw::Status::ResourceExhausted();
  }
  MemoryEncoder e(buffer);
  e.WriteInt32(kMessageTypeField, static_cast<int32_t>(Halv3MessageType::SESSION_FAILED));
  e.WriteInt32(kSessionIdField, session_id);
  {
    MemoryEncoder body = e.GetNestedEncoder(kSessionFailedField);
    body.WriteInt32(2, reason);
    body.WriteString(3, text);
    body.Finish().IgnoreError();
  }
  return Finished(e, "SessionFailedParams");
}

pw::Result<pw::ConstByteSpan> HalV3McuMessageEncoder::EncodeRenderSessionDiagnosticResponse(
    uint32_t request_id, pw::ConstByteSpan result, pw::ByteSpan buffer) {
  const size_t required = result.size() + kDiagnosticResponseOverhead;
  if (buffer.size() < required) {
    PW_LOG_ERROR("Provided diagnostics output buffer size smaller than required (%zu < %zu)",
                 buffer.size(), required);
    return pw::Status::ResourceExhausted();
  }
  MemoryEncoder e(buffer);
  e.WriteInt32(kMessageTypeField,
               static_cast<int32_t>(Halv3MessageType::RENDER_SESSION_DIAGNOSTIC_RESPONSE));
  {
    MemoryEncoder body = e.GetNestedEncoder(kDiagnosticField);
    body.WriteBytes(1, result);
    body.WriteUint32(2, request_id);
    body.Finish().IgnoreError();
  }
  return Finished(e, "RenderSessionDiagnosticResponse");
}

}  // namespace vek::mf_services::render::v3
