#pragma once

// The MCU's reader and writer of the render link's Halv3McuMessage
// envelopes. The decoder reads in place from one received datagram and
// searches the envelope afresh for each question; it copies only a
// session-message header or payload piece, into a buffer from the allocator
// the caller names. The encoder writes one whole envelope into a buffer the
// caller supplies and returns the used part of it.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "display_offload/halv3_mcu_message.pwpb.h"
#include "lumet/path.h"
#include "pw_allocator/allocator.h"
#include "pw_bytes/span.h"
#include "pw_containers/vector.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_string/string.h"
#include "vek/mf_services/render/v3/owned_buffer.h"

namespace vek::mf_services::render::v3 {

namespace pb = ::display_offload::halv3_mcu_message::pwpb;
using MessageType = pb::MessageType;

// The largest datagram on a display-offload link, envelope included.
inline constexpr size_t kMaxDataLinkPayload = 4096;
// The MCU's session-message pieces: 4064 less the tags of envelope field 21
// and of its field 1.
inline constexpr size_t kMaxPayloadPieceBytes = 4061;
// Identifiers kept of one SET_SELECTED_RENDER_SESSIONS.
inline constexpr size_t kMaxSelectedSessions = 10;
// The locale's digits.
inline constexpr size_t kLocaleDigits = 10;
// The binding lists of a session request: strings kept per list and bytes
// per string. A longer list or string makes the request invalid.
inline constexpr size_t kMaxBindings = 8;
inline constexpr size_t kMaxBindingLength = 63;
// The least room a failure report is written into.
inline constexpr size_t kMinSessionFailedBuffer = 50;

// The render-session manager's renderer types (the wire carries them plus 1).
inline constexpr int32_t kRendererTypeOstel = 1;
inline constexpr int32_t kRendererTypeTesting = 3;
inline constexpr int32_t kRendererTypeBrightness = 4;
inline constexpr int32_t kMaxRendererType = 4;

using BindingList = pw::Vector<pw::InlineString<kMaxBindingLength>, kMaxBindings>;

// What a REQUEST_RENDER_SESSION asks for, in the manager's terms.
struct RenderSessionRequest {
  int32_t renderer_type = 0;  // manager numbering, 0-4
  int32_t id = 0;
  int32_t z_order = 0;
  lumet::SkIRect bounds{0, 0, 0, 0};
  // Absent when the AP sent no string of that list.
  std::optional<BindingList> authorized_bindings;
  std::optional<BindingList> prohibited_bindings;
};

struct RenderSessionMessageHeader {
  OwnedBuffer header;
  int32_t payload_size = 0;
};

struct TimeReference {
  uint64_t unix_time_at_boot_ms = 0;
  uint32_t ms_since_midnight = 0;
  int32_t gmtoff_sec = 0;
};

// The locale record handed unchanged to every session.
struct LocaleConfig {
  uint32_t plus_sign_prefix = 0;
  uint32_t plus_sign_suffix = 0;
  uint32_t minus_sign_prefix = 0;
  uint32_t minus_sign_suffix = 0;
  uint32_t decimal_separator = 0;
  uint32_t grouping_separator = 0;
  uint8_t group_size_primary = 0;
  uint8_t group_size_secondary = 0;
  uint8_t group_size_min = 0;
  uint32_t digits[kLocaleDigits] = {};
};

using SelectedSessions = pw::Vector<int32_t, kMaxSelectedSessions>;

// Rounds each edge to the nearest integer (halves up, saturated to int32).
lumet::SkIRect RoundRect(const lumet::SkRect& rect);

class HalV3McuMessageDecoder {
 public:
  explicit HalV3McuMessageDecoder(pw::ConstByteSpan message) : message_(message) {}

  // Absent gives 0.
  pw::Result<MessageType> ParseMessageType() const;
  pw::Result<int32_t> ParseSessionId() const;
  pw::Result<RenderSessionRequest> ParseRenderSessionParams() const;
  // The session's eligibility, 0-2.
  pw::Result<int32_t> ParseSessionEligibilityParams() const;
  pw::Result<lumet::SkRect> ParseSessionBoundingBoxParams() const;
  pw::Result<int32_t> ParseSessionZOrderParams() const;
  pw::Result<RenderSessionMessageHeader> ParseRenderSessionMessageHeader(
      pw::Allocator& allocator) const;
  // An absent `payload` field is an empty piece.
  pw::Result<OwnedBuffer> ParseRenderSessionMessagePayload(pw::Allocator& allocator) const;
  pw::Result<TimeReference> ParseTimeReferenceSnapshot() const;
  pw::Result<LocaleConfig> ParseLocaleConfigParams() const;
  // Absent parameters give an empty list; identifiers past the tenth drop.
  pw::Result<SelectedSessions> ParseSetSelectedRenderSessions() const;
  pw::Result<uint32_t> ParseRenderSessionDiagnosticRequestId() const;
  pw::Result<pw::ConstByteSpan> ParseRenderSessionDiagnosticData() const;

 private:
  // The body of the envelope's length-delimited field `field`, or the
  // search's error (NOT_FOUND when absent).
  pw::Result<pw::ConstByteSpan> FindField(uint32_t field) const;
  // A varint field of the envelope; `fallback` when absent.
  pw::Result<uint64_t> FindVarint(uint32_t field, uint64_t fallback) const;

  pw::ConstByteSpan message_;
};

// A renderer as the capabilities list it.
struct RendererDescription {
  static constexpr size_t kMaxEntries = 10;
  struct Capability {
    const char* key = nullptr;
    const char* value = nullptr;
  };
  struct FeatureFlag {
    const char* key = nullptr;
    bool value = false;
  };
  int32_t renderer_type = 0;  // manager numbering
  const char* version = "";
  int32_t maximum_header_size_bytes = 0;
  Capability capabilities[kMaxEntries] = {};
  FeatureFlag feature_flags[kMaxEntries] = {};
};

struct CapabilitiesView {
  bool enabled = false;
  pw::span<const RendererDescription* const> renderers;
  uint32_t system_features = 0;
};

class HalV3McuMessageEncoder {
 public:
  // `renderer_type` is the manager's; the renderer info is written only on
  // SUCCESS with a session.
  static pw::Result<pw::ConstByteSpan> EncodeRequestRenderSessionResponse(
      int32_t session_id, std::optional<int32_t> renderer_type, const char* version,
      pb::Status status, int32_t maximum_header_size, pw::ByteSpan buffer);
  static pw::Result<pw::ConstByteSpan> EncodeGetCapabilitiesResponse(
      const CapabilitiesView& capabilities, pw::ByteSpan buffer);
  static pw::Result<pw::ConstByteSpan> EncodeCapabilitiesChangedResponse(
      const CapabilitiesView& capabilities, pw::ByteSpan buffer);
  static pw::Result<pw::ConstByteSpan> EncodeOffloadCycleStatsErrorResponse(
      pb::McuErrorCode error_code, pw::ByteSpan buffer);
  static pw::Result<pw::ConstByteSpan> EncodeRenderSessionMessageDataHeader(
      int32_t session_id, pw::ConstByteSpan header, int32_t payload_size, pw::ByteSpan buffer);
  static pw::Result<pw::ConstByteSpan> EncodeRenderSessionMessageDataPayload(
      int32_t session_id, pw::ConstByteSpan piece, pw::ByteSpan buffer);
  static pw::Result<pw::ConstByteSpan> EncodeSessionFailedParams(
      int32_t session_id, int32_t reason, std::string_view text, pw::ByteSpan buffer);

 private:
  static pw::Result<pw::ConstByteSpan> EncodeCapabilities(
      MessageType type, const CapabilitiesView& capabilities, pw::ByteSpan buffer);
};

}  // namespace vek::mf_services::render::v3
