/*
 * Plays the phone's end of the wear-comms channel on the controller simulator. Serve takes the
 * frames written to a peer channel, passes each through OnFrame and sends back whatever it
 * returns: a handshake reply, an echo or a location answer. Location requests switch two stream
 * flags, and Tick reads those flags to build the periodic frames that SendTick sends. Nothing here
 * runs on its own, so the owner must call Serve and SendTick. Each incoming frame adds to exactly
 * one counter, including those that get no answer.
 */
#include "testing/wear_comms_phone.h"

#include "offload_location.pb.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "testing/wire.h"
#include "wcomms.pb.h"

namespace bt_sim {
namespace {

namespace wire = vek::mf_services::wear_comms_offload::testing;

constexpr uint32_t kMailboxRequest = wcomms_WearCommsMessage_mailbox_request_tag;
constexpr uint32_t kHandshake = wcomms_WearCommsMessage_handshake_message_tag;
constexpr size_t kHeaderBytes = 4;

// The stream ends where the field does, so bytes_left is the field's length. If the field is
// absent the callback does not run and the vector stays empty.
bool ReadBytes(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* out = static_cast<Bytes*>(*arg);
  out->resize(stream->bytes_left);
  return pb_read(stream, out->data(), out->size());
}

using Wrapper = gnss_offload_offload_location_MessageWrapper;

// Encodes into a 256-byte scratch buffer and trims it to the bytes written. A message that does
// not fit, or fails to encode, gives an empty vector.
Bytes EncodeWrapper(const Wrapper& wrapper) {
  Bytes bytes(256);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  if (!pb_encode(&stream, gnss_offload_offload_location_MessageWrapper_fields, &wrapper)) {
    return {};
  }
  bytes.resize(stream.bytes_written);
  return bytes;
}

}  // namespace

std::vector<Bytes> WearCommsPhone::OnFrame(const Bytes& frame) {
  // At least one byte must follow the header, or there is no key to read. The length counts the
  // header and must match exactly: a frame that starts 0x00 0x0B has to be 11 bytes long.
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
  // Both members handled below are length-delimited submessages. A key of 0x08, member 1 as a
  // varint, therefore counts as unreadable and not as another message.
  if (!pb_decode_tag(&stream, &wire_type, &member, &eof) || wire_type != PB_WT_STRING) {
    ++counts_.unreadable;
    return {};
  }
  Bytes payload;
  if (member == kHandshake) {
    wcomms_WearHandshakeMessage handshake = wcomms_WearHandshakeMessage_init_zero;
    handshake.handshake_data.funcs.decode = ReadBytes;
    handshake.handshake_data.arg = &payload;
    if (!pb_decode_ex(&stream, wcomms_WearHandshakeMessage_fields, &handshake,
                      PB_DECODE_DELIMITED)) {
      ++counts_.unreadable;
      return {};
    }
    // An empty configured challenge accepts any handshake. A mismatch is counted and left
    // unanswered, so the other side sees only silence.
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
    // A location endpoint of 0 turns location handling off. This test comes before the echo test,
    // so location wins if both are configured with the same id.
    if (config_.location_endpoint != 0 && request.destination_id == config_.location_endpoint) {
      return OnLocationRequest(payload);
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

std::vector<Bytes> WearCommsPhone::OnLocationRequest(const Bytes& payload) {
  Wrapper request = gnss_offload_offload_location_MessageWrapper_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(payload.data(), payload.size());
  if (!pb_decode(&stream, gnss_offload_offload_location_MessageWrapper_fields, &request)) {
    ++counts_.unreadable;
    return {};
  }
  // After the check below, a false `start` can only mean a stop, which the later choices rely on.
  const bool start =
      request.which_message == gnss_offload_offload_location_MessageWrapper_request_start_tag;
  if (!start &&
      request.which_message != gnss_offload_offload_location_MessageWrapper_request_stop_tag) {
    ++counts_.other_messages;
    return {};
  }
  // The two requests share storage in a union, so only the member named by which_message may be
  // read. The type then picks the flag: LOCATION has its own, and all other types share
  // other_stream_, so stopping one of them stops the stream for the rest.
  const auto data_type =
      start ? request.message.request_start.data_type : request.message.request_stop.data_type;
  const uint64_t id =
      start ? request.message.request_start.request_id : request.message.request_stop.request_id;
  (data_type == gnss_offload_offload_location_GnssDataType_GNSS_DATA_TYPE_LOCATION
       ? location_stream_
       : other_stream_) = start;
  ++(start ? counts_.stream_starts : counts_.stream_stops);
  Wrapper answer = gnss_offload_offload_location_MessageWrapper_init_zero;
  answer.which_message = gnss_offload_offload_location_MessageWrapper_response_tag;
  auto& response = answer.message.response;
  // nanopb leaves out an optional field whose has_ flag is false, even when its value is set.
  response.has_request_type = response.has_data_type = true;
  response.has_request_id = response.has_status = true;
  response.request_type = start ? gnss_offload_offload_location_RequestType_REQUEST_TYPE_START
                                : gnss_offload_offload_location_RequestType_REQUEST_TYPE_STOP;
  response.data_type = data_type;
  response.request_id = id;
  response.status = 1;
  // The answer goes out as a message of its own to the watch's endpoint, not as a mailbox
  // response, so the request_id inside the wrapper is what ties it to the request.
  return {wire::MessageFrame(config_.watch_location_endpoint, EncodeWrapper(answer))};
}

std::vector<Bytes> WearCommsPhone::Tick(int64_t utc_s) {
  std::vector<Bytes> frames;
  // 1,700,000,000 s becomes 1.7e18 ns, which fits the signed 64-bit limit of about 9.22e18.
  const int64_t utc_ns = utc_s * 1'000'000'000;
  if (location_stream_) {
    Wrapper fix = gnss_offload_offload_location_MessageWrapper_init_zero;
    fix.which_message = gnss_offload_offload_location_MessageWrapper_gnss_location_tag;
    auto& location = fix.message.gnss_location;
    location.has_utc_time_ns = location.has_latitude_e7 = location.has_longitude_e7 = true;
    location.has_horizontal_accuracy_m = location.has_altitude_m = true;
    location.utc_time_ns = utc_ns;
    location.latitude_e7 = config_.latitude_e7;
    location.longitude_e7 = config_.longitude_e7;
    location.horizontal_accuracy_m = kAccuracyM;
    location.altitude_m = kAltitudeM;
    frames.push_back(wire::MessageFrame(config_.watch_location_endpoint, EncodeWrapper(fix)));
  }
  if (other_stream_) {
    Wrapper cn0 = gnss_offload_offload_location_MessageWrapper_init_zero;
    cn0.which_message = gnss_offload_offload_location_MessageWrapper_gnss_cn0_tag;
    cn0.message.gnss_cn0.has_utc_time_ns = cn0.message.gnss_cn0.has_cn0_dbhz = true;
    cn0.message.gnss_cn0.utc_time_ns = utc_ns;
    cn0.message.gnss_cn0.cn0_dbhz = kCn0DbHz;
    frames.push_back(wire::MessageFrame(config_.watch_location_endpoint, EncodeWrapper(cn0)));
  }
  // Counts frames of both streams, so a tick with both switched on adds 2 and one with neither
  // adds 0.
  counts_.fixes_sent += static_cast<uint32_t>(frames.size());
  return frames;
}

void WearCommsPhone::SendTick(Controller& controller, uint16_t peer_cid, int64_t utc_s) {
  for (const Bytes& frame : Tick(utc_s)) controller.L2capPeerSend(peer_cid, frame);
}

// Returns the number of frames taken, not of answers sent. The list is taken up front, so anything
// the answers trigger waits for the next call.
size_t WearCommsPhone::Serve(Controller& controller, uint16_t peer_cid) {
  const std::vector<Bytes> sdus = controller.TakeL2capPeerSdus(peer_cid);
  for (const Bytes& sdu : sdus) {
    for (const Bytes& answer : OnFrame(sdu)) controller.L2capPeerSend(peer_cid, answer);
  }
  return sdus.size();
}

}  // namespace bt_sim
