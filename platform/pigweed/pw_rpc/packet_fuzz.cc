// RPC packet decoding, re-encoding and channel-id rewriting on arbitrary
// bytes, then the bytes as the answer to a client's call in flight: an echo
// call on channel 22 (its call id is 1), so that a matching response or
// error reaches the call's callbacks. Seeds: pw_rpc_fuzz_seeds (corpus/packet).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pw_rpc/channel.h"
#include "pw_rpc/client.h"
#include "pw_rpc/echo_service.h"
#include "pw_rpc/internal/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using pw::rpc::internal::Packet;
  const pw::ConstByteSpan bytes(reinterpret_cast<const std::byte*>(data), size);
  pw::Result<Packet> packet = Packet::FromBuffer(bytes);
  if (packet.ok()) {
    std::vector<std::byte> buffer(packet->EncodedSize());
    pw::Result<pw::ConstByteSpan> encoded = packet->Encode(buffer);
    if (!encoded.ok() || encoded->size() != buffer.size()) __builtin_trap();
    pw::Result<Packet> again = Packet::FromBuffer(*encoded);
    if (!again.ok() || again->channel_id() != packet->channel_id() ||
        again->call_id() != packet->call_id() ||
        again->payload().size() != packet->payload().size()) {
      __builtin_trap();
    }
  }
  std::vector<std::byte> copy(bytes.begin(), bytes.end());
  (void)pw::rpc::ChangeEncodedChannelId(copy, 23);

  // A client with an open channel takes the bytes as an answer.
  class NullOutput : public pw::rpc::ChannelOutput {
   public:
    NullOutput() : ChannelOutput("fuzz") {}
    pw::Status Send(pw::span<const std::byte>) override { return pw::OkStatus(); }
  } output;
  std::array<std::byte, 64> encoding;
  pw::rpc::Client client(encoding);
  if (!client.OpenChannel(22, output).ok()) __builtin_trap();
  pw::rpc::RawUnaryReceiver call;
  int callbacks = 0;
  const std::byte request[] = {std::byte{0x0a}, std::byte{0x01}, std::byte{'x'}};
  if (!client
           .InvokeUnary(
               call, 22, pw::rpc::EchoService::kServiceId, pw::rpc::EchoService::kEchoMethodId,
               request,
               [&](pw::ConstByteSpan payload, pw::Status) {
                 if (payload.size() > size) __builtin_trap();
                 ++callbacks;
               },
               [&](pw::Status) { ++callbacks; })
           .ok()) {
    __builtin_trap();
  }
  (void)client.ProcessPacket(bytes);
  // A call ends once at most; an ended call is no longer in flight.
  if (callbacks > 1 || (callbacks == 1) == call.active()) __builtin_trap();
  return 0;
}
