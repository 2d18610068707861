// Translates between protobuf structs and the bytes of phone frames and control messages. The
// frame builders fill in a message struct and share one step that sizes, allocates and encodes it;
// DecodeMessage goes the other way, checking the header, finding the one-of member and copying its
// payload into a pooled buffer. Control messages are encoded straight into a fixed buffer without
// a frame header. Payloads and endpoint lists pass through nanopb callbacks that hold bare
// pointers, so what they point to must live until the encode or decode call returns. Failures come
// back as a status, and the UniquePtrs return pool objects on the way out.
#define PW_LOG_MODULE_NAME "WearComms"

#include "vek/mf_services/wear_comms_offload/protocol.h"

#include <cstring>
#include <utility>

#include "pb_common.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"

namespace vek::mf_services::wear_comms_offload {
namespace pb_utility {

// Walks the tags until a length-delimited field matches a submessage in the descriptor, and stops
// right after that tag. The stream then stands at the length prefix, where DecodePbMessageContent
// must carry on. If several members are present the first one wins. Broken input and input without
// a known member both give nullopt.
std::optional<OneOfMember> DecodePbMessageOneOf(pb_istream_t& stream,
                                                const pb_msgdesc_t* descriptor) {
  // Room for any of the one-of messages, for the field iterator.
  union {
    wcomms_WearCommsMessage wire;
    wcomms_OffloadControlMessage control;
    wcomms_OffloadEventMessage event;
  } scratch{};
  while (stream.bytes_left > 0) {
    pb_wire_type_t wire_type;
    uint32_t field_number = 0;
    bool eof = false;
    if (!pb_decode_tag(&stream, &wire_type, &field_number, &eof)) return std::nullopt;
    if (wire_type == PB_WT_STRING) {
      pb_field_iter_t iter;
      // The iterator computes field addresses inside a message struct, hence the scratch union;
      // just the descriptor it finds is used.
      if (pb_field_iter_begin(&iter, descriptor, &scratch) &&
          pb_field_iter_find(&iter, field_number) && iter.submsg_desc != nullptr) {
        return OneOfMember{field_number, iter.submsg_desc};
      }
    }
    // Skipping consumes the field's value, so the next round starts at a tag again.
    if (!pb_skip_field(&stream, wire_type)) return std::nullopt;
  }
  return std::nullopt;
}

bool DecodePbMessageContent(pb_istream_t& stream, const pb_msgdesc_t* descriptor,
                            void* destination) {
  // Delimited mode reads the length prefix first and keeps the decoder within that many bytes.
  return pb_decode_ex(&stream, descriptor, destination, PB_DECODE_DELIMITED);
}

// nanopb hands over a substream limited to this field, so bytes_left is the field's length. Should
// the field occur twice, the second copy overwrites the first from the start of the buffer.
// Returning false ends the whole decode.
bool DecodePbBytesCallback(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* sink = static_cast<BytesSink*>(*arg);
  if (sink == nullptr) return false;
  const size_t size = stream->bytes_left;
  if (size > sink->buffer.size()) {
    PW_LOG_ERROR("Message size (%zu) too large", size);
    return false;
  }
  if (!pb_read(stream, reinterpret_cast<pb_byte_t*>(sink->buffer.data()), size)) return false;
  sink->length = size;
  return true;
}

// Runs more than once per frame, for sizing and for writing, so it must emit the same bytes each
// time and leave the span unchanged. nanopb leaves the tag of a callback field to the callback,
// which is why it is written here.
bool ProtoEncodeSpan(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto* data = static_cast<const pw::ConstByteSpan*>(*arg);
  // A null pointer is accepted only together with a zero length.
  if (data == nullptr || (data->data() == nullptr && !data->empty())) {
    PW_LOG_ERROR("Error Encoding data: Invalid input");
    return false;
  }
  if (data->empty()) return true;  // proto3: an empty field is not written
  if (!pb_encode_tag_for_field(stream, field)) {
    PW_LOG_ERROR("Error Encoding data: could not encode tag");
    return false;
  }
  if (!pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(data->data()), data->size())) {
    PW_LOG_ERROR("Failed to encode string");
    return false;
  }
  return true;
}

const char* ErrorText(const pb_istream_t& stream) {
  const char* text = PB_GET_ERROR(&stream);
  return (text == nullptr || *text == '\0') ? "(none)" : text;
}
const char* ErrorText(const pb_ostream_t& stream) {
  const char* text = PB_GET_ERROR(&stream);
  return (text == nullptr || *text == '\0') ? "(none)" : text;
}

}  // namespace pb_utility

namespace {

using pb_utility::BytesSink;

// Keeps the address of the span, not a copy of it. The builders pass the address of their own
// parameter, which lives until the encoding they call has returned. The const_cast is there
// because arg is a plain void pointer; the callback just reads through it.
pb_callback_t EncodeSpan(const pw::ConstByteSpan* data) {
  pb_callback_t callback{};
  callback.funcs.encode = pb_utility::ProtoEncodeSpan;
  callback.arg = const_cast<pw::ConstByteSpan*>(data);
  return callback;
}

// The sink must outlive the decode call, which writes both the bytes and their length into it.
pb_callback_t DecodeInto(BytesSink* sink) {
  pb_callback_t callback{};
  callback.funcs.decode = pb_utility::DecodePbBytesCallback;
  callback.arg = sink;
  return callback;
}

}  // namespace

// --- Frames ---

pw::Result<UniquePtr<TxMessage>> TxMessageBuilder::BuildTxMessageFromWearCommsProto(
    const wcomms_WearCommsMessage& message) {
  // A sizing pass comes first, so that the buffer is exactly as large as the frame needs.
  size_t size = 0;
  if (!pb_get_encoded_size(&size, wcomms_WearCommsMessage_fields, &message)) {
    PW_LOG_ERROR("pb_get_encoded_size failed for WearCommsMessage");
    return pw::Status::InvalidArgument();
  }
  const size_t frame_size = size + kWireProtocolHeaderSize;
  // The limit is tested before allocating, so an oversized frame never reaches the pool; it yields
  // the same ResourceExhausted as an empty pool.
  std::optional<pw::multibuf::MultiBuf> buffer =
      frame_size <= kMaxFrameBytes ? frames_.AllocateContiguous(frame_size) : std::nullopt;
  if (!buffer.has_value()) {
    PW_LOG_ERROR("Unable to allocate multibuf (size: %zu) for TxMessage", frame_size);
    return pw::Status::ResourceExhausted();
  }
  // From here the frame owns the buffer, and any early return gives back both.
  UniquePtr<TxMessage> frame = messages_.MakeUnique(std::move(*buffer));
  if (frame == nullptr) {
    PW_LOG_ERROR("No memory left to allocate TxMessage");
    return pw::Status::ResourceExhausted();
  }
  // The body starts behind the header, which SetRawDataLength fills in once the encoded length is
  // known.
  const pw::ByteSpan body = frame->GetRawDataBuffer();
  pb_ostream_t stream =
      pb_ostream_from_buffer(reinterpret_cast<pb_byte_t*>(body.data()), body.size());
  if (!pb_encode(&stream, wcomms_WearCommsMessage_fields, &message)) {
    PW_LOG_ERROR("Failed to encode TxMessage: %s", pb_utility::ErrorText(stream));
    return pw::Status::InvalidArgument();
  }
  // The frame limit checked above bounds this value. A body of 20 bytes puts 20 plus the header
  // size into the header.
  const pw::Status status = frame->SetRawDataLength(static_cast<uint16_t>(stream.bytes_written));
  if (!status.ok()) return status;
  return frame;
}

// Destination 0 is refused, but empty data is allowed and simply leaves the payload field out.
pw::Result<UniquePtr<TxMessage>> TxMessageBuilder::BuildMessage(uint32_t sequence_number,
                                                                pw::ConstByteSpan data,
                                                                uint32_t destination) {
  if (destination == 0 || data.size() > kMaxPayloadBytes) return pw::Status::InvalidArgument();
  wcomms_WearCommsMessage message = wcomms_WearCommsMessage_init_zero;
  message.which_message = wcomms_WearCommsMessage_mailbox_message_tag;
  message.message.mailbox_message.sequence_number = sequence_number;
  message.message.mailbox_message.destination_id = destination;
  message.message.mailbox_message.payload = EncodeSpan(&data);
  return BuildTxMessageFromWearCommsProto(message);
}

// Needs a nonzero request ID as well, since BuildResponse refuses to answer with ID 0.
pw::Result<UniquePtr<TxMessage>> TxMessageBuilder::BuildRequest(uint32_t sequence_number,
                                                                pw::ConstByteSpan data,
                                                                uint32_t destination,
                                                                uint32_t request_id) {
  if (destination == 0 || request_id == 0 || data.size() > kMaxPayloadBytes) {
    return pw::Status::InvalidArgument();
  }
  wcomms_WearCommsMessage message = wcomms_WearCommsMessage_init_zero;
  message.which_message = wcomms_WearCommsMessage_mailbox_request_tag;
  message.message.mailbox_request.sequence_number = sequence_number;
  message.message.mailbox_request.destination_id = destination;
  message.message.mailbox_request.request_id = request_id;
  message.message.mailbox_request.payload = EncodeSpan(&data);
  return BuildTxMessageFromWearCommsProto(message);
}

// Carries neither destination nor sequence number; the request ID alone ties it to its request.
pw::Result<UniquePtr<TxMessage>> TxMessageBuilder::BuildResponse(uint32_t request_id,
                                                                 pw::ConstByteSpan data) {
  if (request_id == 0 || data.size() > kMaxPayloadBytes) return pw::Status::InvalidArgument();
  wcomms_WearCommsMessage message = wcomms_WearCommsMessage_init_zero;
  message.which_message = wcomms_WearCommsMessage_mailbox_response_tag;
  message.message.mailbox_response.request_id = request_id;
  message.message.mailbox_response.payload = EncodeSpan(&data);
  return BuildTxMessageFromWearCommsProto(message);
}

pw::Result<UniquePtr<TxMessage>> TxMessageBuilder::BuildHandshake(pw::ConstByteSpan data) {
  if (data.size() > kMaxPayloadBytes) return pw::Status::InvalidArgument();
  wcomms_WearCommsMessage message = wcomms_WearCommsMessage_init_zero;
  message.which_message = wcomms_WearCommsMessage_handshake_message_tag;
  message.message.handshake_message.handshake_data = EncodeSpan(&data);
  return BuildTxMessageFromWearCommsProto(message);
}

pw::Result<UniquePtr<RxMessage>> MessageDecoder::DecodeMessage(pw::ConstByteSpan frame) {
  // Runs before the header is read, so that a frame that is too short is never parsed.
  if (frame.size() < kMinFrameBytes || frame.size() > kMaxFrameBytes) {
    PW_LOG_ERROR("Rcvd invalid Rx msg size");
    return pw::Status::InvalidArgument();
  }
  // The header view takes a writable span, hence the const_cast, but only data_length() is called
  // and the caller's frame stays unchanged.
  const uint16_t header_length =
      WireProtocolHeader(pw::ByteSpan(const_cast<std::byte*>(frame.data()), frame.size()))
          .data_length();
  // The header counts the whole frame, itself included, just as SetRawDataLength writes it. Both a
  // truncated frame and one with extra bytes at the end are rejected.
  if (header_length != frame.size()) {
    PW_LOG_ERROR("Corrupted Rx msg. Got %zu, expected %hu", frame.size(), header_length);
    return pw::Status::DataLoss();
  }
  const size_t body_size = frame.size() - kWireProtocolHeaderSize;
  // As large as the whole body, because the payload is a part of the body and so has to fit.
  std::optional<pw::multibuf::MultiBuf> buffer = frames_.AllocateContiguous(body_size);
  if (!buffer.has_value()) {
    PW_LOG_ERROR("Unable to allocate multibuf (size: %zu) for RxMessage", body_size);
    return pw::Status::ResourceExhausted();
  }
  UniquePtr<RxMessage> message = messages_.MakeUnique(std::move(*buffer));
  if (message == nullptr) {
    PW_LOG_ERROR("Cannot allocate new RxMessage object");
    return pw::Status::ResourceExhausted();
  }

  // Parsing reads the caller's frame while the payload is copied into the message's own buffer, so
  // the result does not depend on the frame afterwards.
  const pw::ConstByteSpan body = frame.subspan(kWireProtocolHeaderSize);
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(body.data()), body.size());
  std::optional<pb_utility::OneOfMember> member =
      pb_utility::DecodePbMessageOneOf(stream, wcomms_WearCommsMessage_fields);
  BytesSink payload{message->GetWritablePayloadBuffer()};
  bool decoded = false;
  const char* what = nullptr;
  // With no member found, the switch gets a value that has no case below and ends in default, so
  // unreadable bodies and unsupported members both return Unavailable.
  switch (member.has_value() ? static_cast<WireMember>(member->field_number)
                             : WireMember::kMailboxMail) {
    case WireMember::kMailboxMessage: {
      wcomms_MailboxMessage fields = wcomms_MailboxMessage_init_zero;
      fields.payload = DecodeInto(&payload);
      decoded = pb_utility::DecodePbMessageContent(stream, member->descriptor, &fields);
      what = "mailbox_message";
      message->set_kind(RxMessageKind::kMessage);
      // These fields are copied before the decode result is tested; on failure the message is
      // dropped below, so partial values never reach the caller.
      message->set_sequence_number(fields.sequence_number);
      message->set_destination_id(fields.destination_id);
      break;
    }
    case WireMember::kMailboxRequest: {
      wcomms_MailboxRequest fields = wcomms_MailboxRequest_init_zero;
      fields.payload = DecodeInto(&payload);
      decoded = pb_utility::DecodePbMessageContent(stream, member->descriptor, &fields);
      what = "mailbox_request";
      message->set_kind(RxMessageKind::kRequest);
      message->set_sequence_number(fields.sequence_number);
      message->set_destination_id(fields.destination_id);
      message->set_request_id(fields.request_id);
      break;
    }
    case WireMember::kMailboxRpcResponse: {
      wcomms_MailboxRpcResponse fields = wcomms_MailboxRpcResponse_init_zero;
      fields.payload = DecodeInto(&payload);
      decoded = pb_utility::DecodePbMessageContent(stream, member->descriptor, &fields);
      what = "mailbox_response";
      message->set_kind(RxMessageKind::kResponse);
      // A response has no destination of its own, so its request ID is passed on in this field.
      // Read it from there, as request_id() returns Unavailable for anything but a request.
      message->set_destination_id(fields.request_id);
      break;
    }
    case WireMember::kHandshake: {
      wcomms_WearHandshakeMessage fields = wcomms_WearHandshakeMessage_init_zero;
      fields.handshake_data = DecodeInto(&payload);
      decoded = pb_utility::DecodePbMessageContent(stream, member->descriptor, &fields);
      what = "handshake_message";
      message->set_kind(RxMessageKind::kHandshake);
      break;
    }
    default:
      PW_LOG_ERROR("Unimplemented wire message received");
      return pw::Status::Unavailable();
  }
  if (!decoded) {
    PW_LOG_ERROR("Failed to decode %s msg: %s", what, pb_utility::ErrorText(stream));
    return pw::Status::DataLoss();
  }
  // The callback has already limited the length to the buffer, which is smaller than the largest
  // frame.
  const pw::Status status = message->set_payload_length(static_cast<uint16_t>(payload.length));
  if (!status.ok()) return status;
  return message;
}

// --- Control messages ---

namespace {

// The text must be strictly shorter than the capacity to leave room for the terminator: with a
// capacity of 8, 7 characters fit and 8 are refused. Nothing is cut short.
bool CopyString(char* destination, size_t capacity, const EndpointString& text) {
  if (text.size() >= capacity) return false;
  std::memcpy(destination, text.data(), text.size());
  destination[text.size()] = '\0';
  return true;
}

// Copies the endpoint into the fixed arrays of the generated struct, then writes it as one element
// of the repeated field. Each element needs its own tag, so this runs once per endpoint. One
// string that does not fit fails the whole message.
bool EncodeEndpoint(pb_ostream_t* stream, const pb_field_t* field, const Endpoint& endpoint) {
  wcomms_CommsEndpoint encoded = wcomms_CommsEndpoint_init_zero;
  if (!CopyString(encoded.id, sizeof(encoded.id), endpoint.id)) {
    PW_LOG_ERROR("Unable to copy id during pb_encode of endpoint");
    return false;
  }
  encoded.id_number = endpoint.id_number;
  if (!CopyString(encoded.package_name, sizeof(encoded.package_name), endpoint.package_name)) {
    PW_LOG_ERROR("Unable to copy package name during pb_encode of endpoint");
    return false;
  }
  if (!CopyString(encoded.package_digest, sizeof(encoded.package_digest),
                  endpoint.package_digest)) {
    PW_LOG_ERROR("Unable to copy package digest during pb_encode of endpoint");
    return false;
  }
  if (!pb_encode_tag_for_field(stream, field) ||
      !pb_encode_submessage(stream, wcomms_CommsEndpoint_fields, &encoded)) {
    PW_LOG_ERROR("Failed during pb_encode of endpoint");
    return false;
  }
  return true;
}

// Writes each endpoint of a registry while holding its lock.
template <typename Registry>
bool EncodeEndpoints(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  // ForEach has no early exit here, so after a failure the flag makes the remaining endpoints do
  // nothing and keeps the failure for the return value.
  bool ok = true;
  static_cast<Registry*>(*arg)->ForEach([&](const Endpoint& endpoint) {
    if (ok) ok = EncodeEndpoint(stream, field, endpoint);
  });
  return ok;
}

// Stores a pointer to the registry, so the list is read while encoding and not when this is
// called. The endpoints sit inside a submessage, which nanopb first sizes and then writes; both
// passes must see the same list or the encode fails.
template <typename Registry>
pb_callback_t EndpointList(Registry& registry) {
  pb_callback_t callback{};
  callback.funcs.encode = EncodeEndpoints<Registry>;
  callback.arg = &registry;
  return callback;
}

}  // namespace

pw::Result<UniquePtr<ControlMessage>> ControlMessageBuilder::BuildOffloadEventMessage(
    const wcomms_OffloadEventMessage& message) {
  // The buffer is part of the pooled object and has a fixed size, so there is no sizing pass as
  // for frames. A message that is too long makes pb_encode fail and returns InvalidArgument.
  UniquePtr<ControlMessage> control = messages_.MakeUnique();
  if (control == nullptr) {
    PW_LOG_ERROR("No memory left to allocate ControlMessage");
    return pw::Status::ResourceExhausted();
  }
  const pw::ByteSpan buffer = control->GetRawDataBuffer();
  pb_ostream_t stream =
      pb_ostream_from_buffer(reinterpret_cast<pb_byte_t*>(buffer.data()), buffer.size());
  if (!pb_encode(&stream, wcomms_OffloadEventMessage_fields, &message)) {
    PW_LOG_ERROR("Failed to encode ControlMessage: %s", pb_utility::ErrorText(stream));
    return pw::Status::InvalidArgument();
  }
  const pw::Status status = control->SetRawDataLength(static_cast<uint32_t>(stream.bytes_written));
  if (!status.ok()) return status;
  return control;
}

pw::Result<UniquePtr<ControlMessage>> ControlMessageBuilder::BuildOffloadEventInitResponse(
    const wcomms_OffloadInitResponse& response) {
  wcomms_OffloadEventMessage message = wcomms_OffloadEventMessage_init_zero;
  message.which_message = wcomms_OffloadEventMessage_init_response_tag;
  message.message.init_response = response;
  return BuildOffloadEventMessage(message);
}

pw::Result<UniquePtr<ControlMessage>> ControlMessageBuilder::BuildOffloadEventStatusUpdate(
    const wcomms_OffloadStatusUpdate& update) {
  // Refused before a pool object is taken, so an unset status never goes out.
  if (update.status == wcomms_OffloadStatus_OFFLOAD_STATUS_UNSPECIFIED) {
    return pw::Status::InvalidArgument();
  }
  wcomms_OffloadEventMessage message = wcomms_OffloadEventMessage_init_zero;
  message.which_message = wcomms_OffloadEventMessage_status_update_tag;
  message.message.status_update = update;
  return BuildOffloadEventMessage(message);
}

// Sends the full list of local endpoints, not a change to it. An empty registry still produces a
// valid update, with no endpoints in it.
pw::Result<UniquePtr<ControlMessage>> ControlMessageBuilder::BuildOffloadEventServiceUpdate(
    EndpointRegistry<LocalEndpoint>& local_endpoints) {
  wcomms_OffloadEventMessage message = wcomms_OffloadEventMessage_init_zero;
  message.which_message = wcomms_OffloadEventMessage_endpoints_update_tag;
  message.message.endpoints_update.endpoints = EndpointList(local_endpoints);
  return BuildOffloadEventMessage(message);
}

// Uses the same endpoint encoding as the service update, but walks the remote registry and sets a
// different one-of member.
pw::Result<UniquePtr<ControlMessage>> ControlMessageBuilder::BuildOffloadEventEndpointLookupRequest(
    RemoteEndpointRegistry& remote_endpoints) {
  wcomms_OffloadEventMessage message = wcomms_OffloadEventMessage_init_zero;
  message.which_message = wcomms_OffloadEventMessage_endpoint_lookup_request_tag;
  message.message.endpoint_lookup_request.endpoints = EndpointList(remote_endpoints);
  return BuildOffloadEventMessage(message);
}

// The status is the index into the table, so the texts must stay in the order of the enum values.
// Status 6 gives "Stop Offload Response", while 7 and above give "Unknown".
const char* OffloadStatusText(uint32_t status) {
  static constexpr const char* kTexts[] = {"Unspecified",
                                           "Connected",
                                           "Passthrough",
                                           "Error",
                                           "Start Offload Response",
                                           "Disconnected",
                                           "Stop Offload Response"};
  return status < sizeof(kTexts) / sizeof(kTexts[0]) ? kTexts[status] : "Unknown";
}

// Indexed by value in the same way: 3 gives "Not found" and 5 is already "Unknown".
const char* LookupResultText(uint32_t result) {
  static constexpr const char* kTexts[] = {"Unspecified", "Success", "Disconnected", "Not found",
                                           "Invalid arguments"};
  return result < sizeof(kTexts) / sizeof(kTexts[0]) ? kTexts[result] : "Unknown";
}

}  // namespace vek::mf_services::wear_comms_offload
