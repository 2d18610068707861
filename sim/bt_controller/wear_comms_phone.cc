/*
 * Decodes one frame at a time, picks the answer by the first protobuf field in it, and moves
 * frames between this logic and the controller's L2CAP peer. Each frame raises exactly one
 * counter, whether it is answered, refused or unreadable. OnFrame needs no controller; Serve is
 * the loop around it.
 */
#include "bt_controller/wear_comms_phone.h"

#include "pb_decode.h"
#include "testing/wire.h"
#include "wcomms.pb.h"

namespace bt_sim {
namespace {

namespace wire = vek::mf_services::wear_comms_offload::testing;

constexpr uint32_t kMailboxRequest = wcomms_WearCommsMessage_mailbox_request_tag;
constexpr uint32_t kHandshake = wcomms_WearCommsMessage_handshake_message_tag;
constexpr size_t kHeaderBytes = 4;

// A nanopb callback for a bytes field. The stream it gets is limited to that field, so bytes_left
// is the field's length, and arg points to the Bytes to fill.
bool ReadBytes(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* out = static_cast<Bytes*>(*arg);
  out->resize(stream->bytes_left);
  return pb_read(stream, out->data(), out->size());
}

}  // namespace

std::vector<Bytes> WearCommsPhone::OnFrame(const Bytes& frame) {
  // At least one byte must follow the header, and the length counts the header too: a 5-byte frame
  // starts with 00 05.
  if (frame.size() < kHeaderBytes + 1 ||
      static_cast<size_t>((frame[0] << 8) | frame[1]) != frame.size()) {
    ++counts_.unreadable;
    return {};
  }
  pb_istream_t stream =
      pb_istream_from_buffer(frame.data() + kHeaderBytes, frame.size() - kHeaderBytes);
  pb_wire_type_t wire_type;
  uint32_t member = 0;
  bool eof = false;
  // Only the tag is consumed here. Both handled members are submessages, which are
  // length-delimited on the wire, so another wire type is unreadable.
  if (!pb_decode_tag(&stream, &wire_type, &member, &eof) || wire_type != PB_WT_STRING) {
    ++counts_.unreadable;
    return {};
  }
  Bytes payload;
  if (member == kHandshake) {
    wcomms_WearHandshakeMessage handshake = wcomms_WearHandshakeMessage_init_zero;
    handshake.handshake_data.funcs.decode = ReadBytes;
    handshake.handshake_data.arg = &payload;
    // The stream now stands at the submessage's length prefix, which the delimited mode reads
    // before the fields.
    if (!pb_decode_ex(&stream, wcomms_WearHandshakeMessage_fields, &handshake,
                      PB_DECODE_DELIMITED)) {
      ++counts_.unreadable;
      return {};
    }
    if (!config_.challenge.empty() && payload != config_.challenge) {
      ++counts_.challenges_refused;
      return {};
    }
    ++counts_.handshakes_answered;
    return {wire::HandshakeFrame(config_.reply)};
  }
  if (member == kMailboxRequest) {
    wcomms_MailboxRequest request = wcomms_MailboxRequest_init_zero;
    request.payload.funcs.decode = ReadBytes;
    request.payload.arg = &payload;
    if (!pb_decode_ex(&stream, wcomms_MailboxRequest_fields, &request, PB_DECODE_DELIMITED)) {
      ++counts_.unreadable;
      return {};
    }
    if (request.destination_id != config_.echo_endpoint) {
      ++counts_.requests_elsewhere;
      return {};
    }
    ++counts_.requests_echoed;
    return {wire::ResponseFrame(request.request_id, payload)};
  }
  ++counts_.other_messages;
  return {};
}

size_t WearCommsPhone::Serve(Controller& controller, uint16_t peer_cid) {
  // Answers go out in the order the SDUs came in. The returned number includes SDUs that got no
  // answer.
  const std::vector<Bytes> sdus = controller.TakeL2capPeerSdus(peer_cid);
  for (const Bytes& sdu : sdus) {
    for (const Bytes& answer : OnFrame(sdu)) controller.L2capPeerSend(peer_cid, answer);
  }
  return sdus.size();
}

}  // namespace bt_sim
