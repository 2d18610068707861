#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "pw_bytes/span.h"
#include "pw_rpc/internal/packet.h"
#include "pw_status/status.h"

namespace pw::rpc {

// Where a channel's encoded packets go.
class ChannelOutput {
 public:
  static constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

  explicit constexpr ChannelOutput(const char* name) : name_(name) {}
  virtual ~ChannelOutput() = default;

  const char* name() const { return name_; }

  // The largest packet this output can send.
  virtual size_t MaximumTransmissionUnit() { return kUnlimited; }
  // Sends one encoded packet. The bytes are valid only during the call.
  virtual Status Send(span<const std::byte> buffer) = 0;

 private:
  const char* name_;
};

// One channel of a client or a server: its id and its output. Id 0 marks a
// slot that is not assigned yet.
class Channel {
 public:
  static constexpr uint32_t kUnassignedChannelId = 0;

  constexpr Channel() = default;
  constexpr Channel(uint32_t id, ChannelOutput* output) : id_(id), output_(output) {}
  template <uint32_t kId>
  static constexpr Channel Create(ChannelOutput* output) {
    static_assert(kId != kUnassignedChannelId, "Channel id 0 is reserved");
    return Channel(kId, output);
  }

  uint32_t id() const { return id_; }
  bool assigned() const { return id_ != kUnassignedChannelId; }
  ChannelOutput* output() const { return output_; }

 private:
  friend class Server;
  uint32_t id_ = kUnassignedChannelId;
  ChannelOutput* output_ = nullptr;
};

// Rewrites the channel id of an encoded packet in place. OUT_OF_RANGE when
// the new id does not take as many bytes as the old one, DATA_LOSS when the
// bytes are not a packet.
Status ChangeEncodedChannelId(ByteSpan rpc_packet, uint32_t new_channel_id);

namespace internal {
// Encodes `packet` into `buffer` and hands it to `output`: RESOURCE_EXHAUSTED
// when it does not fit the buffer or the output's MTU (nothing is sent),
// otherwise the output's status. Clients and servers send through this.
Status EncodeAndSendPacket(ChannelOutput& output, const Packet& packet, ByteSpan buffer);
}  // namespace internal

// The id of a service or method: the hash of its fully qualified name.
namespace internal {
constexpr uint32_t kHashConstant = 65599u;
constexpr uint32_t Hash(const char* string, size_t length) {
  uint32_t hash = static_cast<uint32_t>(length);
  uint32_t coefficient = kHashConstant;
  for (size_t i = 0; i < length; ++i) {
    hash += coefficient * static_cast<uint8_t>(string[i]);
    coefficient *= kHashConstant;
  }
  return hash;
}
template <size_t N>
constexpr uint32_t Hash(const char (&string)[N]) {
  return Hash(string, N - 1);
}
}  // namespace internal

}  // namespace pw::rpc
