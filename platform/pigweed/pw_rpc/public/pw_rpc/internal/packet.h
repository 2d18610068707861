#pragma once

// The RPC packet: one protobuf message per packet, the same bytes on both
// processors. Fields:
//   1 type        varint (PacketType)
//   2 channel_id  varint
//   3 service_id  fixed32
//   4 method_id   fixed32
//   5 payload     bytes (the method's request or response message)
//   6 status      varint (pw::Status code)
//   7 call_id     varint
// Zero-valued fields are left out when encoding; unknown fields are skipped
// when decoding.

#include <cstddef>
#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_result/result.h"
#include "pw_status/status.h"

namespace pw::rpc::internal {

// The packet types of the published format. This kit serves and calls
// unary methods only, so the stream packets are decoded but refused by the
// server and the client (INVALID_ARGUMENT).
enum class PacketType : uint32_t {
  kRequest = 0,       // client to server: start a call
  kResponse = 1,      // server to client: the unary response, ends the call
  kClientStream = 2,  // client to server: one message of a client stream
  kServerStream = 3,  // server to client: one message of a server stream
  kClientError = 4,   // client to server: the call failed or was cancelled
  kServerError = 5,   // server to client: the call failed
};

class Packet {
 public:
  // Upper bound of the bytes a packet takes besides its payload: a key
  // byte per field, five-byte varints, the fixed32 ids and the payload's
  // length prefix.
  static constexpr size_t kMaxEncodedSizeWithoutPayload = 6 + 6 + 5 + 5 + 6 + 6 + 6;

  constexpr Packet() = default;
  constexpr Packet(PacketType type, uint32_t channel_id, uint32_t service_id, uint32_t method_id,
                   uint32_t call_id, ConstByteSpan payload = {}, Status status = OkStatus())
      : type_(type),
        channel_id_(channel_id),
        service_id_(service_id),
        method_id_(method_id),
        call_id_(call_id),
        payload_(payload),
        status_(status) {}

  // Decodes a packet; the payload points into `data`. DATA_LOSS when the
  // bytes are not a well-formed packet.
  static Result<Packet> FromBuffer(ConstByteSpan data);

  // Encodes into `buffer`; RESOURCE_EXHAUSTED when it does not fit.
  Result<ConstByteSpan> Encode(ByteSpan buffer) const;
  size_t EncodedSize() const;

  PacketType type() const { return type_; }
  uint32_t channel_id() const { return channel_id_; }
  uint32_t service_id() const { return service_id_; }
  uint32_t method_id() const { return method_id_; }
  uint32_t call_id() const { return call_id_; }
  ConstByteSpan payload() const { return payload_; }
  Status status() const { return status_; }

  void set_channel_id(uint32_t id) { channel_id_ = id; }
  void set_payload(ConstByteSpan payload) { payload_ = payload; }
  void set_status(Status status) { status_ = status; }

 private:
  PacketType type_ = PacketType::kRequest;
  uint32_t channel_id_ = 0;
  uint32_t service_id_ = 0;
  uint32_t method_id_ = 0;
  uint32_t call_id_ = 0;
  ConstByteSpan payload_;
  Status status_;
};

}  // namespace pw::rpc::internal
