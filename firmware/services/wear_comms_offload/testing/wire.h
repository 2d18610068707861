#pragma once

// Frames and control messages as a peer writes them: nanopb over the same
// schema, with a header in front of frames, and protoc's text form of bytes
// for checking what the MCU wrote.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pb_encode.h"
#include "wcomms.pb.h"

namespace vek::mf_services::wear_comms_offload::testing {

using Bytes = std::vector<uint8_t>;

inline bool EncodeBytesField(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto* bytes = static_cast<const Bytes*>(*arg);
  return pb_encode_tag_for_field(stream, field) &&
         pb_encode_string(stream, bytes->data(), bytes->size());
}

inline pb_callback_t BytesField(const Bytes& bytes) {
  pb_callback_t callback{};
  callback.funcs.encode = EncodeBytesField;
  callback.arg = const_cast<Bytes*>(&bytes);
  return callback;
}

template <typename T>
Bytes Encode(const pb_msgdesc_t* fields, const T& message) {
  Bytes out(4096);
  pb_ostream_t stream = pb_ostream_from_buffer(out.data(), out.size());
  if (!pb_encode(&stream, fields, &message)) return {};
  out.resize(stream.bytes_written);
  return out;
}

// A frame around an encoded WearCommsMessage.
inline Bytes Frame(const Bytes& body) {
  const size_t length = body.size() + 4;
  Bytes frame{static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF), 0, 0};
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

inline Bytes HandshakeFrame(const Bytes& data) {
  wcomms_WearCommsMessage message = wcomms_WearCommsMessage_init_zero;
  message.which_message = wcomms_WearCommsMessage_handshake_message_tag;
  message.message.handshake_message.handshake_data = BytesField(data);
  return Frame(Encode(wcomms_WearCommsMessage_fields, message));
}

inline Bytes MessageFrame(uint32_t destination, const Bytes& payload) {
  wcomms_WearCommsMessage message = wcomms_WearCommsMessage_init_zero;
  message.which_message = wcomms_WearCommsMessage_mailbox_message_tag;
  message.message.mailbox_message.destination_id = destination;
  message.message.mailbox_message.payload = BytesField(payload);
  return Frame(Encode(wcomms_WearCommsMessage_fields, message));
}

inline Bytes RequestFrame(uint32_t sequence, uint32_t destination, uint32_t request_id,
                          const Bytes& payload) {
  wcomms_WearCommsMessage message = wcomms_WearCommsMessage_init_zero;
  message.which_message = wcomms_WearCommsMessage_mailbox_request_tag;
  message.message.mailbox_request.sequence_number = sequence;
  message.message.mailbox_request.destination_id = destination;
  message.message.mailbox_request.request_id = request_id;
  message.message.mailbox_request.payload = BytesField(payload);
  return Frame(Encode(wcomms_WearCommsMessage_fields, message));
}

inline Bytes ResponseFrame(uint32_t request_id, const Bytes& payload) {
  wcomms_WearCommsMessage message = wcomms_WearCommsMessage_init_zero;
  message.which_message = wcomms_WearCommsMessage_mailbox_response_tag;
  message.message.mailbox_response.request_id = request_id;
  message.message.mailbox_response.payload = BytesField(payload);
  return Frame(Encode(wcomms_WearCommsMessage_fields, message));
}

// protoc's text form of `bytes` as message `type` of wcomms.proto; empty
// when protoc fails.
inline std::string ProtocDecode(const std::string& type, const Bytes& bytes) {
#if defined(VEK_PROTOC) && defined(WCOMMS_PROTO_DIR)
  char path[] = "/tmp/wcomms_decode_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  FILE* file = fdopen(fd, "wb");
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
  const std::string command = std::string(VEK_PROTOC) + " --decode=wcomms." + type + " -I" +
                              WCOMMS_PROTO_DIR + " " + WCOMMS_PROTO_DIR + "/wcomms.proto < " + path;
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  char chunk[256];
  while (pipe != nullptr && fgets(chunk, sizeof(chunk), pipe) != nullptr) text += chunk;
  if (pipe != nullptr) pclose(pipe);
  std::remove(path);
  return text;
#else
  (void)type;
  (void)bytes;
  return {};
#endif
}

}  // namespace vek::mf_services::wear_comms_offload::testing

namespace vek::mf_services::wear_comms_offload::testing {

inline Bytes InitControl() {
  wcomms_OffloadControlMessage message = wcomms_OffloadControlMessage_init_zero;
  message.which_message = wcomms_OffloadControlMessage_init_tag;
  return Encode(wcomms_OffloadControlMessage_fields, message);
}

// Without `challenge` and `reply` the message has no socket configuration.
inline Bytes StartControl(uint64_t session_id, const Bytes* challenge = nullptr,
                          const Bytes* reply = nullptr) {
  wcomms_OffloadControlMessage message = wcomms_OffloadControlMessage_init_zero;
  message.which_message = wcomms_OffloadControlMessage_start_channel_offload_tag;
  message.message.start_channel_offload.session_id = session_id;
  if (challenge != nullptr && reply != nullptr) {
    message.message.start_channel_offload.has_socket_configuration = true;
    message.message.start_channel_offload.socket_configuration.challenge = BytesField(*challenge);
    message.message.start_channel_offload.socket_configuration.expected_reply = BytesField(*reply);
  }
  return Encode(wcomms_OffloadControlMessage_fields, message);
}

inline Bytes StopControl(uint64_t session_id) {
  wcomms_OffloadControlMessage message = wcomms_OffloadControlMessage_init_zero;
  message.which_message = wcomms_OffloadControlMessage_stop_channel_offload_tag;
  message.message.stop_channel_offload.session_id = session_id;
  return Encode(wcomms_OffloadControlMessage_fields, message);
}

struct FoundEndpoint {
  const char* id;
  uint32_t id_number;
};

inline bool EncodeFoundEndpoints(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  for (const FoundEndpoint& found : *static_cast<const std::vector<FoundEndpoint>*>(*arg)) {
    wcomms_CommsEndpoint endpoint = wcomms_CommsEndpoint_init_zero;
    std::snprintf(endpoint.id, sizeof(endpoint.id), "%s", found.id);
    endpoint.id_number = found.id_number;
    std::snprintf(endpoint.package_name, sizeof(endpoint.package_name), "com.norvale.android.xms");
    if (!pb_encode_tag_for_field(stream, field) ||
        !pb_encode_submessage(stream, wcomms_CommsEndpoint_fields, &endpoint)) {
      return false;
    }
  }
  return true;
}

inline Bytes LookupResponseControl(const std::vector<FoundEndpoint>& endpoints) {
  wcomms_OffloadControlMessage message = wcomms_OffloadControlMessage_init_zero;
  message.which_message = wcomms_OffloadControlMessage_endpoint_lookup_response_tag;
  auto& response = message.message.endpoint_lookup_response;
  response.result = wcomms_EndpointLookupResult_ENDPOINT_LOOKUP_RESULT_SUCCESS;
  response.endpoints.funcs.encode = EncodeFoundEndpoints;
  response.endpoints.arg = const_cast<std::vector<FoundEndpoint>*>(&endpoints);
  return Encode(wcomms_OffloadControlMessage_fields, message);
}

}  // namespace vek::mf_services::wear_comms_offload::testing
