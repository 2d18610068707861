// Carries typed messages between a nanoapp and the host, cut into fragments that travel as CHRE
// host messages of one type. Incoming fragments are appended to a single receive buffer; the last
// one triggers delivery to the registered clients that match type and version, and then the buffer
// is free for the next message. Handlers run synchronously inside NanoMinionHandleEvent, and what
// they send goes to the host app whose message they are handling. All state is in one static
// object, which NanoMinionInit prepares before clients register.
#define PW_LOG_MODULE_NAME "NanoMinion"

#include "minion/nano_minion.h"

#include <cstring>

#include "chre.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"

namespace {

constexpr size_t kFragmentHeaderSize = 4;
constexpr size_t kMessageHeaderSize = 4;
// The message header counts as data of the first fragment. With fragments of 4000 bytes this is
// 3996, of which the first fragment has 3992 left for payload.
constexpr size_t kMaxFragmentData = NANO_MINION_MAX_FRAGMENT_SIZE - kFragmentHeaderSize;
constexpr uint8_t kLastFragmentFlag = 0x01;
constexpr uint32_t kFragmentIndexModulus = 16;
// Ids on the wire have four bits, 0 to 15, so this value equals none of them.
constexpr int kAnyMessageId = -1;

struct State {
  // Holds only pointers: a client struct belongs to its caller and must stay alive until it is
  // unregistered. A null slot is free.
  NanoMinionClient* clients[NANO_MINION_MAX_CLIENTS];
  uint8_t receive_buffer[NANO_MINION_MAX_MESSAGE_SIZE];
  // Encoding output of sends; decoded messages have their own buffer, so a
  // handler's send cannot overwrite the message it is handling.
  alignas(8) uint8_t send_buffer[NANO_MINION_MAX_MESSAGE_SIZE];
  // Shared by the clients that bring no decode destination, so the next such decode overwrites it
  // and a handler must copy what it wants to keep. It is aligned because message structs are built
  // in it.
  alignas(8) uint8_t decode_buffer[NANO_MINION_MAX_MESSAGE_SIZE];
  uint32_t expected_fragment_index;
  // Counts the message header as well as the payload.
  uint16_t received_length;
  // Message id and sender of the message being reassembled, taken from its
  // first fragment.
  int assembling_id;
  uint16_t assembling_endpoint;
  // Sender of the last completed message; sends made outside a handler go there.
  uint16_t host_endpoint;
  // Set while handlers run: where their replies go.
  bool handling;
  uint16_t handling_endpoint;
  // Only the low four bits reach the wire. Since 256 is a multiple of 16, the wrap from 255 to 0
  // continues the sequence from 15 to 0.
  uint8_t message_id;
  bool initialised;
};
State gState;

// Picks the host app being answered while handlers run, otherwise the last one that wrote. An
// unspecified sender has no address to reply to, so the reply is broadcast instead.
uint16_t ReplyEndpoint() {
  const uint16_t endpoint = gState.handling ? gState.handling_endpoint : gState.host_endpoint;
  return endpoint == CHRE_HOST_ENDPOINT_UNSPECIFIED ? CHRE_HOST_ENDPOINT_BROADCAST : endpoint;
}

// Needs at least kMessageHeaderSize received bytes, which the caller checks; with fewer, the
// unsigned payload length would wrap. Several clients may match, and each gets the message.
void DeliverMessage(uint16_t endpoint) {
  const uint8_t* message = gState.receive_buffer;
  // The type is big-endian: bytes 00 12 34 02 give type 0x1234 and version 2.
  const uint16_t type = static_cast<uint16_t>(message[1] << 8 | message[2]);
  const uint8_t version = message[3];
  PW_LOG_INFO("received MSG Type 0x%x, Version %u, %d bytes", type, version,
              static_cast<int>(gState.received_length));
  const uint8_t* payload = message + kMessageHeaderSize;
  const size_t payload_length = gState.received_length - kMessageHeaderSize;
  // Must be set before ReplyEndpoint() is called, which otherwise returns the remembered host and
  // not this sender.
  gState.handling = true;
  gState.handling_endpoint = endpoint;
  const uint16_t handler_endpoint = ReplyEndpoint();
  for (NanoMinionClient* client : gState.clients) {
    if (client == nullptr || client->message_type != type || client->handler == nullptr ||
        (client->version != version && client->version != NANO_MINION_ANY_VERSION)) {
      continue;
    }
    if (client->descriptor == nullptr) {
      // A client without a descriptor reads straight from the receive buffer, so the pointer is
      // good only until the handler returns.
      client->handler(handler_endpoint, type, version, payload, payload_length, client->context);
      continue;
    }
    void* destination =
        client->decode_destination != nullptr ? client->decode_destination : gState.decode_buffer;
    // Decoding uses up the stream, so each client needs a new one over the same payload.
    pb_istream_t stream = pb_istream_from_buffer(payload, payload_length);
    if (!pb_decode(&stream, client->descriptor, destination)) {
      PW_LOG_ERROR("Error decoding message");
      // Only this client misses the message; later ones may use another descriptor or take raw
      // bytes.
      continue;
    }
    PW_LOG_DEBUG("Decoding message");
    // The length is 0 for decoded messages, as the descriptor already fixes the struct's type.
    client->handler(handler_endpoint, type, version, destination, 0, client->context);
  }
  gState.handling = false;
}

}  // namespace

extern "C" {

int NanoMinionInit(void) {
  // A repeated call changes nothing, so clients that are already registered stay registered.
  if (gState.initialised) return 0;
  gState.initialised = true;
  gState.message_id = 0;
  gState.received_length = 0;
  gState.expected_fragment_index = 0;
  gState.assembling_id = kAnyMessageId;
  gState.handling = false;
  std::memset(gState.clients, 0, sizeof(gState.clients));
  gState.host_endpoint = CHRE_HOST_ENDPOINT_BROADCAST;
  return 0;
}

int NanoMinionDeinit(void) {
  // Clears only the flag; the client table and the counters stay as they are until the next
  // NanoMinionInit resets them.
  gState.initialised = false;
  return 0;
}

// Only fills in the struct; registering is a separate call. A null descriptor asks for raw bytes,
// and a null destination for the shared decode buffer.
NanoMinionClient* NanoMinionClientStructInit(NanoMinionClient* client, uint16_t message_type,
                                             uint8_t version, NanoMinionHandler handler,
                                             const pb_msgdesc_t* descriptor,
                                             void* decode_destination, void* context) {
  client->message_type = message_type;
  client->version = version;
  client->handler = handler;
  client->descriptor = descriptor;
  client->decode_destination = decode_destination;
  client->context = context;
  return client;
}

// Registering a client found again counts as success. The result is -1 when the scan meets neither
// the client nor a free slot.
int NanoMinionRegisterClient(NanoMinionClient* client) {
  for (NanoMinionClient*& slot : gState.clients) {
    if (slot == client) {
      PW_LOG_WARN("Double-register client");
      return 0;
    }
    if (slot == nullptr) {
      slot = client;
      return 0;
    }
  }
  return -1;
}

int NanoMinionUnregisterClient(NanoMinionClient* client) {
  for (NanoMinionClient*& slot : gState.clients) {
    if (slot == client) {
      slot = nullptr;
      return 0;
    }
  }
  PW_LOG_WARN("Did not find client!");
  return -1;
}

int NanoMinionSendMessageWithPermissions(uint16_t message_type, uint8_t version,
                                         const pb_msgdesc_t* descriptor, const void* source,
                                         size_t size, uint32_t /*sender_instance_id*/,
                                         uint64_t /*sender_app_id*/, uint32_t permissions) {
  if (source == nullptr && size != 0) return -1;
  // Without a descriptor the source is plain bytes of the given size. With one, the length comes
  // from the encoder and size serves only the null check above.
  if (descriptor == nullptr) {
    return NanoMinionSendRawMessage(message_type, version, source, size, permissions);
  }
  pb_ostream_t stream = pb_ostream_from_buffer(gState.send_buffer, sizeof(gState.send_buffer));
  // Encoding also fails when the result does not fit the send buffer. The raw path does not go
  // through that buffer.
  if (source == nullptr || !pb_encode(&stream, descriptor, source)) {
    PW_LOG_ERROR("Error encoding message");
    return -1;
  }
  return NanoMinionSendRawMessage(message_type, version, gState.send_buffer, stream.bytes_written,
                                  permissions);
}

int NanoMinionSendMessageNew(uint16_t message_type, uint8_t version, const pb_msgdesc_t* descriptor,
                             const void* source, size_t size) {
  return NanoMinionSendMessageWithPermissions(message_type, version, descriptor, source, size, 0, 0,
                                              0);
}

// Puts the message header in front of the payload and cuts the result into fragments. A payload of
// 5000 bytes makes 5004, sent as 3996 and 1008; an empty payload still makes one fragment with
// just the header.
int NanoMinionSendRawMessage(uint16_t message_type, uint8_t version, const void* data, size_t size,
                             uint32_t permissions) {
  if (data == nullptr && size != 0) return -1;
  const uint8_t header[kMessageHeaderSize] = {0, static_cast<uint8_t>(message_type >> 8),
                                              static_cast<uint8_t>(message_type), version};
  const auto* payload = static_cast<const uint8_t*>(data);
  size_t remaining = size + kMessageHeaderSize;
  size_t sent_payload = 0;
  const uint16_t endpoint = ReplyEndpoint();
  for (uint8_t index = 0; remaining > 0; ++index) {
    const size_t length = remaining < kMaxFragmentData ? remaining : kMaxFragmentData;
    // Each fragment has its own heap block, because CHRE holds on to the memory after the send
    // call and gives it back through NanoMinionFree.
    auto* fragment =
        static_cast<uint8_t*>(chreHeapAlloc(static_cast<uint32_t>(length + kFragmentHeaderSize)));
    if (fragment == nullptr) {
      PW_LOG_ERROR("Cannot allocate fragment!");
      return -1;
    }
    const bool last = remaining <= kMaxFragmentData;
    // Id in the high four bits, last flag in the lowest: the final fragment of message 1 starts
    // with 0x11.
    fragment[0] =
        static_cast<uint8_t>((gState.message_id % 16) << 4 | (last ? kLastFragmentFlag : 0));
    fragment[1] = index;
    fragment[2] = static_cast<uint8_t>(length >> 8);
    fragment[3] = static_cast<uint8_t>(length);
    uint8_t* out = fragment + kFragmentHeaderSize;
    size_t payload_bytes = length;
    if (index == 0) {
      std::memcpy(out, header, kMessageHeaderSize);
      out += kMessageHeaderSize;
      payload_bytes -= kMessageHeaderSize;
    }
    // An empty message may come with a null data pointer, which must not reach memcpy.
    if (payload_bytes > 0) std::memcpy(out, payload + sent_payload, payload_bytes);
    sent_payload += payload_bytes;
    remaining -= length;
    chreSendMessageWithPermissions(fragment, length + kFragmentHeaderSize, NANO_MINION_MESSAGE_TYPE,
                                   endpoint, permissions, NanoMinionFree);
  }
  PW_LOG_INFO("sent MSG Type 0x%x, Version %u, %d bytes, MessageId %d", message_type, version,
              static_cast<int>(size), gState.message_id);
  ++gState.message_id;
  return 0;
}

// True means the event was NanoMinion's, even if the fragment was dropped; false leaves it to the
// nanoapp.
bool NanoMinionHandleEvent(uint16_t event_type, const void* event_data) {
  if (event_type != CHRE_EVENT_MESSAGE_FROM_HOST || event_data == nullptr) return false;
  const auto* message = static_cast<const chreMessageFromHostData*>(event_data);
  // Other host-message types belong to the nanoapp, not to NanoMinion.
  if (message->messageType != NANO_MINION_MESSAGE_TYPE) return false;
  if (message->messageSize < kFragmentHeaderSize || message->message == nullptr) return true;
  const auto* fragment = static_cast<const uint8_t*>(message->message);
  const uint32_t data_length = message->messageSize - kFragmentHeaderSize;
  const uint16_t parsed_length = static_cast<uint16_t>(fragment[2] << 8 | fragment[3]);
  if (data_length != parsed_length) {
    PW_LOG_WARN("fragment_size %u != parsed_fragment_size %hu", static_cast<unsigned>(data_length),
                parsed_length);
    // Returns without a reset, so a correct copy of the same fragment can still continue the
    // message.
    return true;
  }
  const uint8_t index = fragment[1];
  const int id = fragment[0] >> 4;
  if (index != gState.expected_fragment_index) {
    PW_LOG_WARN("FragmentIndex %d, expected %d, returning %d", index,
                static_cast<int>(gState.expected_fragment_index), 0);
    // The partial message is given up and this fragment is dropped with it, even if its index is
    // 0.
    NanoMinionStartMessage();
    return true;
  }
  if (index == 0) {
    gState.assembling_id = id;
    gState.assembling_endpoint = message->hostEndpoint;
  } else if (id != gState.assembling_id || message->hostEndpoint != gState.assembling_endpoint) {
    // A fragment of another message (or sender) would splice two messages.
    PW_LOG_WARN("Fragment of message %d from 0x%hx inside message %d from 0x%hx", id,
                message->hostEndpoint, gState.assembling_id, gState.assembling_endpoint);
    NanoMinionStartMessage();
    return true;
  }
  // Checked before the copy, since the sum decides whether the data fits the receive buffer: 2000
  // + 100 is refused with a limit of 2048.
  if (gState.received_length + data_length > NANO_MINION_MAX_MESSAGE_SIZE) {
    PW_LOG_WARN("Message too large %u + %u > %d", static_cast<unsigned>(gState.received_length),
                static_cast<unsigned>(data_length), NANO_MINION_MAX_MESSAGE_SIZE);
    NanoMinionStartMessage();
    return true;
  }
  if (data_length > 0) {
    std::memcpy(gState.receive_buffer + gState.received_length, fragment + kFragmentHeaderSize,
                data_length);
  }
  gState.received_length = static_cast<uint16_t>(gState.received_length + data_length);
  if ((fragment[0] & kLastFragmentFlag) == 0) {
    gState.expected_fragment_index = (index + 1u) % kFragmentIndexModulus;
    return true;
  }
  // Updated only once a message is complete, so a stray fragment does not redirect later sends.
  if (message->hostEndpoint != gState.host_endpoint) {
    PW_LOG_INFO("Nanoapp ID 0x%llx endpoint: 0x%hx -> 0x%hx",
                static_cast<unsigned long long>(chreGetAppId()), gState.host_endpoint,
                message->hostEndpoint);
    gState.host_endpoint = message->hostEndpoint;
  }
  if (gState.received_length >= kMessageHeaderSize) DeliverMessage(message->hostEndpoint);
  // Comes after delivery, because raw handlers read from the receive buffer that the next message
  // will fill.
  NanoMinionStartMessage();
  return true;
}

// Forgets a partial message by resetting the counters. The buffer's bytes and the remembered host
// stay.
void NanoMinionStartMessage(void) {
  gState.expected_fragment_index = 0;
  gState.received_length = 0;
  gState.assembling_id = kAnyMessageId;
}

void NanoMinionFree(void* message, size_t /*size*/) { chreHeapFree(message); }

}  // extern "C"
