// Seeds of the RPC fuzz targets, encoded with the packet encoder:
//   pw_rpc_fuzz_seeds platform/pigweed/pw_rpc/corpus
// writes server/ (requests, mostly to the echo service on the server
// target's channel 22) and packet/ (answers to the packet target's echo
// call on channel 22, call id 1, and a few packets of the other kinds).
// Rerun it when the packet format or its type numbers change.
#include <string>
#include <vector>

#include "fuzz_testing/seed_writer.h"
#include "pw_rpc/echo_service.h"
#include "pw_rpc/internal/packet.h"

namespace {

using pw::rpc::EchoService;
using pw::rpc::internal::Packet;
using pw::rpc::internal::PacketType;

// Both targets open this id, so seeds that carry it get past the channel lookup. It is below 128
// and takes a single varint byte.
constexpr uint32_t kChannel = 22;

// Sizes the buffer with EncodedSize so that Encode fills it exactly. For the first echo request
// that is 23 bytes: 2 for the channel, 5 for each nonzero id hash, 9 for the payload and 2 for the
// call id. Type kRequest is zero and takes none.
vek::fuzz::Seed Encode(const Packet& packet) {
  std::vector<std::byte> buffer(packet.EncodedSize());
  const pw::Result<pw::ConstByteSpan> encoded = packet.Encode(buffer);
  if (!encoded.ok()) return {};
  vek::fuzz::Seed seed;
  // The encoded span points into the local buffer, which ends with this function, so the seed is
  // returned and not the span.
  vek::fuzz::Append(seed, *encoded);
  return seed;
}

// Returns a view of the string's own bytes, so the string must outlive the packet built from it.
pw::ConstByteSpan Text(const std::string& text) {
  return pw::as_bytes(pw::span<const char>(text.data(), text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  // The length 7 counts the key byte, the length byte and five letters, without the terminating
  // zero.
  const std::string message = std::string("\x0a\x05hello", 7);  // EchoMessage { msg: "hello" }
  // 700 needs a two-byte length prefix, 0xBC 0x05, and still fits the server's 1024-byte buffers.
  // Echo copies the bytes without parsing them.
  const std::string large(700, 'x');

  // Requests to the server.
  writer.Add("server/echo_request",
             Encode(Packet(PacketType::kRequest, kChannel, EchoService::kServiceId,
                           EchoService::kEchoMethodId, 1, Text(message))));
  // With no payload argument the span is empty, and the payload field is left out altogether, not
  // sent with length zero.
  writer.Add("server/echo_empty_request",
             Encode(Packet(PacketType::kRequest, kChannel, EchoService::kServiceId,
                           EchoService::kEchoMethodId, 7)));
  writer.Add("server/echo_large_request",
             Encode(Packet(PacketType::kRequest, kChannel, EchoService::kServiceId,
                           EchoService::kEchoMethodId, 2, Text(large))));
  writer.Add("server/unknown_method",
             Encode(Packet(PacketType::kRequest, kChannel, EchoService::kServiceId,
                           pw::rpc::internal::Hash("Missing"), 3, Text(message))));
  writer.Add("server/unknown_service",
             Encode(Packet(PacketType::kRequest, kChannel, pw::rpc::internal::Hash("pw.Nothing"),
                           EchoService::kEchoMethodId, 4)));
  writer.Add("server/closed_channel",
             Encode(Packet(PacketType::kRequest, 9, EchoService::kServiceId,
                           EchoService::kEchoMethodId, 5, Text(message))));
  // Type and status are both nonzero here, so this seed carries fields 1 and 6, which the requests
  // above omit.
  writer.Add("server/client_error",
             Encode(Packet(PacketType::kClientError, kChannel, EchoService::kServiceId,
                           EchoService::kEchoMethodId, 1, {}, pw::Status::Cancelled())));
  writer.Add("server/response_to_server",
             Encode(Packet(PacketType::kResponse, kChannel, EchoService::kServiceId,
                           EchoService::kEchoMethodId, 1, Text(message))));

  // Answers to the client's call.
  writer.Add("packet/echo_response",
             Encode(Packet(PacketType::kResponse, kChannel, EchoService::kServiceId,
                           EchoService::kEchoMethodId, 1, Text(message))));
  // A response with a failed status still completes the call through its completion callback; the
  // server error below takes the error callback.
  writer.Add("packet/echo_response_failed",
             Encode(Packet(PacketType::kResponse, kChannel, EchoService::kServiceId,
                           EchoService::kEchoMethodId, 1, {}, pw::Status::Internal())));
  writer.Add("packet/server_error",
             Encode(Packet(PacketType::kServerError, kChannel, EchoService::kServiceId,
                           EchoService::kEchoMethodId, 1, {}, pw::Status::NotFound())));
  // The client numbers its calls from 1, so no call waits for id 2.
  writer.Add("packet/other_call",
             Encode(Packet(PacketType::kResponse, kChannel, EchoService::kServiceId,
                           EchoService::kEchoMethodId, 2, Text(message))));
  writer.Add("packet/request",
             Encode(Packet(PacketType::kRequest, kChannel, EchoService::kServiceId,
                           EchoService::kEchoMethodId, 1, Text(message))));
  writer.Add("packet/other_channel",
             Encode(Packet(PacketType::kResponse, 5, EchoService::kServiceId,
                           EchoService::kEchoMethodId, 1, Text(message))));
  return writer.Finish();
}
