/*
 * Holds the message objects that the pools hand out: outgoing frames, received payloads and
 * control messages. Each buffer is allocated at full size and a separate length says how much of
 * it is used, so writers fill the buffer first and set the length afterwards. A frame's length
 * covers its header, while a payload length counts just the payload. Lengths beyond the buffer are
 * refused with a status, but a buffer that is empty or not contiguous stops the program.
 */
#include "vek/mf_services/wear_comms_offload/messages.h"

#include <utility>

#include "pw_assert/check.h"

namespace vek::mf_services::wear_comms_offload {
namespace {

// Demands at least one byte beyond the header, so a frame with no body is a fatal error.
pw::ByteSpan HeaderBytes(pw::multibuf::MultiBuf& buffer) {
  std::optional<pw::ByteSpan> encoded_message_span = buffer.ContiguousSpan();
  PW_CHECK(encoded_message_span.has_value());
  PW_CHECK(encoded_message_span->size() > kWireProtocolHeaderSize);
  return *encoded_message_span;
}

}  // namespace

// header_ is a view into encoded_message_, so that member has to be initialised first.
TxMessage::TxMessage(pw::multibuf::MultiBuf&& encoded_message)
    : encoded_message_(std::move(encoded_message)), header_(HeaderBytes(encoded_message_)) {
  PW_CHECK(encoded_message_.size() > kWireProtocolHeaderSize);
  header_.set_data_length(0);
  header_.set_reserved(0);
}

pw::ByteSpan TxMessage::GetRawDataBuffer() {
  PW_CHECK(!encoded_message_.empty());
  std::optional<pw::ByteSpan> encoded_message_span = encoded_message_.ContiguousSpan();
  PW_CHECK(encoded_message_span.has_value());
  return encoded_message_span->subspan(kWireProtocolHeaderSize);
}

// The sum is formed in size_t, so n = 65535 is refused for exceeding UINT16_MAX and does not wrap
// to a small length.
pw::Status TxMessage::SetRawDataLength(uint16_t n) {
  const size_t length = static_cast<size_t>(n) + kWireProtocolHeaderSize;
  if (length > encoded_message_.size() || length > UINT16_MAX) {
    return pw::Status::InvalidArgument();
  }
  frame_length_ = static_cast<uint16_t>(length);
  header_.set_data_length(frame_length_);
  return pw::OkStatus();
}

// Cuts the chunk to the length set earlier, so spare bytes are not sent. The buffer leaves this
// object, and a later GetRawDataBuffer would fail its check.
pw::multibuf::MultiBuf TxMessage::ReleaseMessage() {
  pw::multibuf::OwnedChunk chunk = encoded_message_.TakeFrontChunk();
  if (chunk.has_chunk()) chunk->Truncate(frame_length_);
  return pw::multibuf::MultiBuf::FromChunk(std::move(chunk));
}

RxMessage::RxMessage(pw::multibuf::MultiBuf&& payload) : payload_(std::move(payload)) {
  PW_CHECK(payload_.ContiguousSpan().has_value());
  PW_CHECK(!payload_.empty());
}

// Guards against reading an ID that was never set, since the decoder fills it for requests alone.
pw::Result<uint32_t> RxMessage::request_id() const {
  if (kind_ != RxMessageKind::kRequest) return pw::Status::Unavailable();
  return request_id_;
}

pw::ConstByteSpan RxMessage::payload() {
  std::optional<pw::ByteSpan> payload_span = payload_.ContiguousSpan();
  PW_CHECK(payload_span.has_value());
  return payload_span->first(payload_length_);
}

// Returns the whole buffer, whereas payload() returns just the part covered by set_payload_length.
pw::ByteSpan RxMessage::GetWritablePayloadBuffer() {
  PW_CHECK(!payload_.empty());
  std::optional<pw::ByteSpan> payload_span = payload_.ContiguousSpan();
  PW_CHECK(payload_span.has_value());
  return *payload_span;
}

pw::Status RxMessage::set_payload_length(uint16_t length) {
  if (length > payload_.size()) return pw::Status::InvalidArgument();
  payload_length_ = length;
  return pw::OkStatus();
}

pw::Status ControlMessage::SetRawDataLength(uint32_t length) {
  if (length > kControlMessageBytes) return pw::Status::InvalidArgument();
  length_ = length;
  return pw::OkStatus();
}

}  // namespace vek::mf_services::wear_comms_offload
