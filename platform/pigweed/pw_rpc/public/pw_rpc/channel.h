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

// Rewrites the channel id of an encoded packet in place. OUT_OF_RANGE when
// the new id does not take as many bytes as the old one, DATA_LOSS when the
// bytes are not a packet.
Status ChangeEncodedChannelId(ByteSpan rpc_packet, uint32_t new_channel_id);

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
