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
#include "display_offload/render_session_manager/render_session.h"
#include "display_offload/render_session_manager/render_session_manager.h"
#include "lumet/path.h"
#include "pw_allocator/allocator.h"
#include "pw_bytes/span.h"
#include "pw_containers/vector.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_string/string.h"

namespace vek::mf_services::render::v3 {

namespace pb = ::display_offload::halv3_mcu_message::pwpb;
namespace rsm = ::display_offload::render_session_manager;
using Halv3MessageType = pb::MessageType;
using rsm::BindingList;
using rsm::LocaleConfig;
using rsm::OwnedBuffer;
using rsm::RenderSessionParams;
using rsm::RoundRect;

// The largest datagram on a display-offload link, envelope included.
inline constexpr size_t kMaxDataLinkPayload = 4096;
// The MCU's session-message pieces: 4064 less the tags of envelope field 21
// and of its field 1.
inline constexpr size_t kMaxPayloadPieceBytes = 4061;
// Identifiers kept of one SET_SELECTED_RENDER_SESSIONS.
inline constexpr size_t kMaxSelectedSessions = 10;
// The binding lists of a session request: strings kept per list and bytes
// per string. A longer list or string makes the request invalid.
using rsm::kMaxBindingLength;
using rsm::kMaxBindings;
// The least room a failure report is written into.
inline constexpr size_t kMinSessionFailedBuffer = 50;

struct RenderSessionMessageHeader {
  OwnedBuffer header;
  int32_t payload_size = 0;
};

struct TimeReference {
  uint64_t unix_time_at_boot_ms = 0;
  uint32_t ms_since_midnight = 0;
  int32_t gmtoff_sec = 0;
};

using SelectedSessions = pw::Vector<int32_t, kMaxSelectedSessions>;

class HalV3McuMessageDecoder {
 public:
  explicit HalV3McuMessageDecoder(pw::ConstByteSpan message) : message_(message) {}

  // Absent gives 0.
  pw::Result<Halv3MessageType> ParseMessageType() const;
  pw::Result<int32_t> ParseSessionId() const;
  // The request with the sender and failure handler the render service made
  // for the new session (the brightness renderer takes no sender).
  pw::Result<RenderSessionParams> ParseRenderSessionParams(
      rsm::Owned<rsm::platform::MessageSender> sender,
      std::shared_ptr<rsm::platform::FailureHandler> failure_handler) const;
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

  // The body of the envelope's length-delimited field `field`, or the
  // search's error (NOT_FOUND when absent).
  pw::Result<pw::ConstByteSpan> FindField(uint32_t field) const;

 private:
  // A varint field of the envelope; `fallback` when absent.
  pw::Result<uint64_t> FindVarint(uint32_t field, uint64_t fallback) const;

  pw::ConstByteSpan message_;
};

class HalV3McuMessageEncoder {
 public:
  // `renderer_type` is the manager's; the renderer info is written only on
  // SUCCESS with a session.
  static pw::Result<pw::ConstByteSpan> EncodeRequestRenderSessionResponse(
      int32_t session_id, std::optional<rsm::RendererType> renderer_type, const char* version,
      pb::Status status, int32_t maximum_header_size, pw::ByteSpan buffer);
  static pw::Result<pw::ConstByteSpan> EncodeGetCapabilitiesResponse(
      const rsm::DisplayOffloadCapabilities& capabilities, pw::ByteSpan buffer);
  static pw::Result<pw::ConstByteSpan> EncodeCapabilitiesChangedResponse(
      const rsm::DisplayOffloadCapabilities& capabilities, pw::ByteSpan buffer);
  static pw::Result<pw::ConstByteSpan> EncodeOffloadCycleStatsErrorResponse(
      pb::McuErrorCode error_code, pw::ByteSpan buffer);
  static pw::Result<pw::ConstByteSpan> EncodeRenderSessionMessageDataHeader(
      int32_t session_id, pw::ConstByteSpan header, int32_t payload_size, pw::ByteSpan buffer);
  static pw::Result<pw::ConstByteSpan> EncodeRenderSessionMessageDataPayload(
      int32_t session_id, pw::ConstByteSpan piece, pw::ByteSpan buffer);
  static pw::Result<pw::ConstByteSpan> EncodeSessionFailedParams(int32_t session_id, int32_t reason,
                                                                 std::string_view text,
                                                                 pw::ByteSpan buffer);
  // Room the diagnostics answer needs beyond the result's bytes.
  static constexpr size_t kDiagnosticResponseOverhead = 34;
  // RESOURCE_EXHAUSTED when `buffer` is smaller than the result plus the
  // overhead.
  static pw::Result<pw::ConstByteSpan> EncodeRenderSessionDiagnosticResponse(
      uint32_t request_id, pw::ConstByteSpan result, pw::ByteSpan buffer);

 private:
  static pw::Result<pw::ConstByteSpan> EncodeCapabilities(
      Halv3MessageType type, const rsm::DisplayOffloadCapabilities& capabilities,
      pw::ByteSpan buffer);
};

}  // namespace vek::mf_services::render::v3
