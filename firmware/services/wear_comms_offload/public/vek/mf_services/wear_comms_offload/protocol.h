#pragma once

// The builders and the decoder of the wear-comms formats (wcomms.proto):
// frames for the phone's socket and control messages for the application
// processor. Payload bytes go straight from the caller's span into the
// frame buffer and from a received frame into the payload buffer, through
// nanopb callbacks. Every object and buffer comes from the pools of
// budget.h; on failure everything taken so far is given back and the
// result holds the status.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_bytes/span.h"
#include "pw_multibuf/simple_allocator.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "vek/mf_services/wear_comms_offload/endpoint.h"
#include "vek/mf_services/wear_comms_offload/messages.h"
#include "vek/mf_services/wear_comms_offload/pool.h"
#include "vek/mf_services/wear_comms_offload/registries.h"
#include "wcomms.pb.h"

namespace vek::mf_services::wear_comms_offload {

// Members of the two one-ofs by field number.
enum class WireMember : uint32_t {
  kMailboxMail = 1,
  kMailboxMessage = 2,
  kMailboxRequest = 3,
  kMailboxRpcResponse = 4,
  kMailboxMessageAck = 5,
  kMailboxMailAck = 6,
  kHandshake = 7,
};
enum class ControlMember : uint32_t {
  kOffloadInit = 1,
  kStartChannelOffload = 2,
  kStopChannelOffload = 3,
  kEndpointLookupResponse = 4,
};
// The host message type of an OffloadEventMessage is its member's number.
enum class EventMember : uint32_t {
  kInitResponse = 1,
  kStatusUpdate = 2,
  kEndpointsUpdate = 3,
  kEndpointLookupRequest = 4,
};

// Helpers over nanopb streams.
namespace pb_utility {

struct OneOfMember {
  uint32_t field_number;
  const pb_msgdesc_t* descriptor;
};

// Reads up to the first length-delimited member of the one-of message
// `descriptor` (other fields are skipped); none at the end of the stream or
// on a malformed field. The stream then stands at the member's length.
std::optional<OneOfMember> DecodePbMessageOneOf(pb_istream_t& stream,
                                                const pb_msgdesc_t* descriptor);
// Decodes the member at the stream's position (within its length).
bool DecodePbMessageContent(pb_istream_t& stream, const pb_msgdesc_t* descriptor,
                            void* destination);

// A caller's buffer of fixed capacity that a bytes field is read into.
struct BytesSink {
  pw::ByteSpan buffer;
  size_t length = 0;
};
// Decode callback for a bytes field; `*arg` is a BytesSink. A field larger
// than the buffer fails ("Message size (%zu) too large").
bool DecodePbBytesCallback(pb_istream_t* stream, const pb_field_t* field, void** arg);
// Encode callback for a bytes field; `*arg` is a pw::ConstByteSpan. An
// empty span writes nothing.
bool ProtoEncodeSpan(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);

// nanopb's error text, "(none)" without one.
const char* ErrorText(const pb_istream_t& stream);
const char* ErrorText(const pb_ostream_t& stream);

}  // namespace pb_utility

class TxMessageBuilder {
 public:
  TxMessageBuilder(Allocator<TxMessage>& messages, pw::multibuf::MultiBufAllocator& frames)
      : messages_(messages), frames_(frames) {}

  // INVALID_ARGUMENT for destination 0 or more than 994 bytes.
  pw::Result<UniquePtr<TxMessage>> BuildMessage(uint32_t sequence_number, pw::ConstByteSpan data,
                                                uint32_t destination);
  // INVALID_ARGUMENT also for request id 0.
  pw::Result<UniquePtr<TxMessage>> BuildRequest(uint32_t sequence_number, pw::ConstByteSpan data,
                                                uint32_t destination, uint32_t request_id);
  pw::Result<UniquePtr<TxMessage>> BuildResponse(uint32_t request_id, pw::ConstByteSpan data);
  pw::Result<UniquePtr<TxMessage>> BuildHandshake(pw::ConstByteSpan data);

 private:
  pw::Result<UniquePtr<TxMessage>> BuildTxMessageFromWearCommsProto(
      const wcomms_WearCommsMessage& message);

  Allocator<TxMessage>& messages_;
  pw::multibuf::MultiBufAllocator& frames_;
};

class MessageDecoder {
 public:
  MessageDecoder(Allocator<RxMessage>& messages, pw::multibuf::MultiBufAllocator& frames)
      : messages_(messages), frames_(frames) {}

  // One received frame: INVALID_ARGUMENT below 5 or above 1024 bytes,
  // DATA_LOSS when the header's length differs or the member is malformed,
  // UNAVAILABLE for members the MCU does not take, RESOURCE_EXHAUSTED when a
  // pool is empty.
  pw::Result<UniquePtr<RxMessage>> DecodeMessage(pw::ConstByteSpan frame);

 private:
  Allocator<RxMessage>& messages_;
  pw::multibuf::MultiBufAllocator& frames_;
};

class ControlMessageBuilder {
 public:
  explicit ControlMessageBuilder(Allocator<ControlMessage>& messages) : messages_(messages) {}

  pw::Result<UniquePtr<ControlMessage>> BuildOffloadEventInitResponse(
      const wcomms_OffloadInitResponse& response);
  // Status 0 (unspecified) is refused with INVALID_ARGUMENT.
  pw::Result<UniquePtr<ControlMessage>> BuildOffloadEventStatusUpdate(
      const wcomms_OffloadStatusUpdate& update);
  // The endpoints in registry order; a string of 64 characters or more, or
  // a list that does not fit 512 bytes, fails with INVALID_ARGUMENT.
  pw::Result<UniquePtr<ControlMessage>> BuildOffloadEventServiceUpdate(
      EndpointRegistry<LocalEndpoint>& local_endpoints);
  pw::Result<UniquePtr<ControlMessage>> BuildOffloadEventEndpointLookupRequest(
      RemoteEndpointRegistry& remote_endpoints);

 private:
  pw::Result<UniquePtr<ControlMessage>> BuildOffloadEventMessage(
      const wcomms_OffloadEventMessage& message);

  Allocator<ControlMessage>& messages_;
};

// The texts logged for the enumerations ("Unknown" outside their range).
const char* OffloadStatusText(uint32_t status);
const char* LookupResultText(uint32_t result);

}  // namespace vek::mf_services::wear_comms_offload
