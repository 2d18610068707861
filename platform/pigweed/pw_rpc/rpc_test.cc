/*
 * Checks the packet codec, the name hash and the RPC client without a server. The packet tests
 * compare against hand-written wire bytes as well as round trips, so an error made alike in
 * encoder and decoder still shows. The client tests capture a request in a recording output, build
 * an answer from its ids and feed that to ProcessPacket. Channels must be opened before a call can
 * start, and the call id taken from the captured request is what lets an answer find its call.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "pw_log/host_sink.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/client.h"
#include "pw_rpc/internal/packet.h"

namespace pw::rpc {
namespace {

using internal::Packet;
using internal::PacketType;

// Views the characters without copying and leaves out the terminating zero: "hello" gives 5 bytes.
// The text must not be null and must outlive the view; string literals do.
ConstByteSpan AsBytes(const char* text) {
  return ConstByteSpan(reinterpret_cast<const std::byte*>(text), std::strlen(text));
}

// Stands in for the transport. Tests change `mtu` and `result` between calls to provoke failures,
// and read back what the client sent.
class RecordingOutput : public ChannelOutput {
 public:
  RecordingOutput() : ChannelOutput("test") {}
  size_t MaximumTransmissionUnit() override { return mtu; }
  // Copies the bytes, since the client encodes its packets in one shared buffer. The packet is
  // recorded even when `result` is a failure, so `sent` holds attempts, not successes.
  Status Send(span<const std::byte> buffer) override {
    sent.emplace_back(buffer.begin(), buffer.end());
    return result;
  }
  // Needs at least one recorded packet, and one that decodes: neither condition is checked here.
  Packet Last() { return *Packet::FromBuffer(sent.back()); }

  size_t mtu = 750;
  Status result;
  std::vector<std::vector<std::byte>> sent;
};

// Each field has a distinct nonzero value, so swapped fields or a field dropped as zero would be
// noticed.
TEST(RpcPacket, EncodesAndDecodesEveryField) {
  const Packet packet(PacketType::kResponse, 22, 0x11223344, 0x55667788, 9, AsBytes("hello"),
                      Status::NotFound());
  std::array<std::byte, 64> buffer;
  Result<ConstByteSpan> encoded = packet.Encode(buffer);
  ASSERT_TRUE(encoded.ok());
  // Callers size their buffers by EncodedSize, so it must be the exact length and not merely an
  // upper bound.
  EXPECT_EQ(encoded->size(), packet.EncodedSize());
  Result<Packet> decoded = Packet::FromBuffer(*encoded);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->type(), PacketType::kResponse);
  EXPECT_EQ(decoded->channel_id(), 22u);
  EXPECT_EQ(decoded->service_id(), 0x11223344u);
  EXPECT_EQ(decoded->method_id(), 0x55667788u);
  EXPECT_EQ(decoded->call_id(), 9u);
  EXPECT_EQ(decoded->status(), Status::NotFound());
  ASSERT_EQ(decoded->payload().size(), 5u);
  EXPECT_EQ(std::memcmp(decoded->payload().data(), "hello", 5), 0);

  // The payload's 5 bytes and the 4 of the fixed32 service id already exceed 8, so encoding must
  // fail rather than truncate.
  std::array<std::byte, 8> small;
  EXPECT_EQ(packet.Encode(small).status(), Status::ResourceExhausted());
}

TEST(RpcPacket, TypesHaveThePublishedWireValues) {
  // The other processor's encoder decides these numbers, not this one.
  const std::pair<PacketType, uint8_t> types[] = {
      {PacketType::kRequest, 0},      {PacketType::kResponse, 1},    {PacketType::kClientStream, 2},
      {PacketType::kServerStream, 3}, {PacketType::kClientError, 4}, {PacketType::kServerError, 5},
  };
  for (const auto& [type, value] : types) {
    // A tag byte is the field number shifted left by 3, plus the wire type. 0x08 is field 1 as a
    // varint (the type) and 0x10 is field 2 as a varint (the channel id).
    const std::vector<uint8_t> wire = {0x08, value, 0x10, 22};
    Result<Packet> decoded = Packet::FromBuffer(as_bytes(span(wire)));
    ASSERT_TRUE(decoded.ok()) << int{value};
    EXPECT_EQ(decoded->type(), type) << int{value};

    std::array<std::byte, 16> buffer;
    // The other ids are zero and so add no bytes, which leaves just the type and the channel to
    // compare.
    Result<ConstByteSpan> encoded = Packet(type, 22, 0, 0, 0).Encode(buffer);
    ASSERT_TRUE(encoded.ok());
    // A zero type is left out of the encoding, like every zero field.
    const std::vector<uint8_t> expected = value == 0 ? std::vector<uint8_t>{0x10, 22} : wire;
    EXPECT_EQ(
        std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(encoded->data()),
                             reinterpret_cast<const uint8_t*>(encoded->data()) + encoded->size()),
        expected)
        << int{value};
  }
  // 6 is the first number after kServerError, so this pins the upper bound of the type check.
  const std::vector<uint8_t> beyond = {0x08, 6, 0x10, 22};
  EXPECT_EQ(Packet::FromBuffer(as_bytes(span(beyond))).status(), Status::DataLoss());
}

TEST(RpcPacket, MalformedBytesAreDataLoss) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {0x08},             // varint cut short
      {0x2A, 0x05, 'a'},  // payload longer than the packet
      {0x10, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},  // 11-byte varint
      {0x1D, 1, 2},  // fixed32 cut short
      {0x12, 0x00},  // channel id with a length-delimited wire type
      {0x08, 0x09},  // unknown packet type
      {0x30, 0x40},  // status code beyond the last one
      {0x03},        // field 0
  };
  // The size printed on failure helps to tell which input was wrongly accepted.
  for (const auto& input : inputs) {
    EXPECT_EQ(Packet::FromBuffer(as_bytes(span(input))).status(), Status::DataLoss())
        << input.size();
  }
  // Unknown fields are skipped.
  const std::vector<uint8_t> with_unknown = {0x10, 22, 0x4A, 0x01, 0x00, 0x51, 0,
                                             0,    0,  0,    0,    0,    0,    0};
  // 0x4A is field 9, length-delimited, with one byte of content; 0x51 is field 10, a fixed 64-bit
  // value of eight bytes. The decoder must step over both by their wire types to reach the end of
  // the packet.
  Result<Packet> packet = Packet::FromBuffer(as_bytes(span(with_unknown)));
  ASSERT_TRUE(packet.ok());
  EXPECT_EQ(packet->channel_id(), 22u);
}

TEST(RpcPacket, ChangeEncodedChannelIdKeepsTheRestOfThePacket) {
  const Packet packet(PacketType::kRequest, 22, 1, 2, 3, AsBytes("x"));
  std::array<std::byte, 32> buffer;
  Result<ConstByteSpan> encoded = packet.Encode(buffer);
  ASSERT_TRUE(encoded.ok());
  // A writable view of just the encoded part of `buffer`: the id is changed in place, so later
  // decodes of `bytes` see the new one.
  ByteSpan bytes(buffer.data(), encoded->size());
  EXPECT_EQ(ChangeEncodedChannelId(bytes, 23), OkStatus());
  EXPECT_EQ(Packet::FromBuffer(bytes)->channel_id(), 23u);
  EXPECT_EQ(Packet::FromBuffer(bytes)->call_id(), 3u);
  // 300 takes two varint bytes where 23 took one.
  EXPECT_EQ(ChangeEncodedChannelId(bytes, 300), Status::OutOfRange());
  // The channel tag is followed by a varint byte whose continuation bit promises another byte, and
  // the packet ends there.
  std::array<std::byte, 2> garbage = {std::byte{0x10}, std::byte{0x80}};
  EXPECT_EQ(ChangeEncodedChannelId(garbage, 1), Status::DataLoss());
}

TEST(RpcIds, HashOfNames) {
  // The ids both processors compute for a name must agree, and differ by name.
  static_assert(internal::Hash("") == 0);
  // Worked out, 65599 * 97 + 1 = 6363104. The arithmetic is unsigned, so sums for longer names
  // wrap instead of overflowing.
  EXPECT_EQ(internal::Hash("a"), 1u + 65599u * 'a');
  EXPECT_NE(internal::Hash("Echo"), internal::Hash("echo"));
}

// The encoding buffer is declared before the client because the client is constructed from it.
class ClientTest : public ::testing::Test {
 protected:
  std::array<std::byte, 256> encoding_buffer_;
  Client client_{encoding_buffer_};
  RecordingOutput output_;

  // Plays the server: copies the channel, service, method and call ids of `request`, so the client
  // can match the answer to its call. The vector is sized by EncodedSize and has no spare bytes
  // that would be decoded as part of the packet.
  std::vector<std::byte> Answer(const Packet& request, PacketType type, const char* payload,
                                Status status = OkStatus()) {
    Packet answer(type, request.channel_id(), request.service_id(), request.method_id(),
                  request.call_id(), AsBytes(payload), status);
    std::vector<std::byte> bytes(answer.EncodedSize());
    EXPECT_TRUE(answer.Encode(bytes).ok());
    return bytes;
  }
};

TEST_F(ClientTest, UnaryCallCompletesWithTheMatchingResponse) {
  ASSERT_EQ(client_.OpenChannel(22, output_), OkStatus());
  // A taken id is refused even when the output is the same one.
  EXPECT_EQ(client_.OpenChannel(22, output_), Status::AlreadyExists());
  RawUnaryReceiver call;
  std::string response;
  // Starts as a status the answer does not carry, so the later OK can only come from the callback.
  Status response_status = Status::Unknown();
  ASSERT_EQ(client_.InvokeUnary(
                call, 22, 100, 200, AsBytes("ping"),
                [&](ConstByteSpan payload, Status status) {
                  response.assign(reinterpret_cast<const char*>(payload.data()), payload.size());
                  response_status = status;
                },
                [](Status) { FAIL(); }),
            OkStatus());
  EXPECT_TRUE(call.active());
  const Packet request = output_.Last();
  EXPECT_EQ(request.type(), PacketType::kRequest);
  EXPECT_EQ(request.service_id(), 100u);

  // An answer to another call id waits for nobody.
  Packet other(PacketType::kResponse, 22, 100, 200, request.call_id() + 1);
  std::array<std::byte, 32> other_bytes;
  EXPECT_EQ(client_.ProcessPacket(*other.Encode(other_bytes)), Status::FailedPrecondition());
  EXPECT_TRUE(call.active());

  EXPECT_EQ(client_.ProcessPacket(Answer(request, PacketType::kResponse, "pong")), OkStatus());
  EXPECT_EQ(response, "pong");
  EXPECT_EQ(response_status, OkStatus());
  EXPECT_FALSE(call.active());
  // A second answer finds no call.
  EXPECT_EQ(client_.ProcessPacket(Answer(request, PacketType::kResponse, "pong")),
            Status::FailedPrecondition());
}

// Walks one receiver through five failures. Reusing `call` also shows that each ending leaves it
// free for the next invocation.
TEST_F(ClientTest, ErrorsReachTheErrorCallback) {
  ASSERT_EQ(client_.OpenChannel(22, output_), OkStatus());
  RawUnaryReceiver call;
  std::vector<Status> errors;
  auto on_error = [&](Status s) { errors.push_back(s); };
  // None of these outcomes may be delivered as a response as well.
  auto on_done = [](ConstByteSpan, Status) { FAIL(); };

  // A server error.
  ASSERT_EQ(client_.InvokeUnary(call, 22, 1, 2, {}, on_done, on_error), OkStatus());
  EXPECT_EQ(client_.ProcessPacket(
                Answer(output_.Last(), PacketType::kServerError, "", Status::Unimplemented())),
            OkStatus());
  // A send failure is returned and reported.
  output_.result = Status::DataLoss();
  EXPECT_EQ(client_.InvokeUnary(call, 22, 1, 2, {}, on_done, on_error), Status::DataLoss());
  EXPECT_FALSE(call.active());
  output_.result = OkStatus();
  // A request above the MTU is not sent.
  output_.mtu = 4;
  // The payload alone fills the 4 bytes of MTU, leaving no room for the ids around it.
  EXPECT_EQ(client_.InvokeUnary(call, 22, 1, 2, AsBytes("long"), on_done, on_error),
            Status::ResourceExhausted());
  output_.mtu = 750;
  // Closing the channel aborts the call in flight.
  ASSERT_EQ(client_.InvokeUnary(call, 22, 1, 2, {}, on_done, on_error), OkStatus());
  EXPECT_EQ(client_.CloseChannel(22), OkStatus());
  EXPECT_EQ(client_.CloseChannel(22), Status::NotFound());
  // No channel: the call cannot start.
  EXPECT_EQ(client_.InvokeUnary(call, 22, 1, 2, {}, on_done, on_error),
            Status::FailedPrecondition());
  // One entry per failure, in order: a start that fails is both returned and reported, but
  // reported just once. Aborted stands before FailedPrecondition, so closing the channel had
  // already run the callback when the next call was tried.
  EXPECT_EQ(errors, (std::vector<Status>{Status::Unimplemented(), Status::DataLoss(),
                                         Status::ResourceExhausted(), Status::Aborted(),
                                         Status::FailedPrecondition()}));
}

TEST_F(ClientTest, PacketsForClosedChannelsOrServersAreRefused) {
  Packet response(PacketType::kResponse, 22, 1, 2, 1);
  std::array<std::byte, 32> bytes;
  // The packet is well formed, but no channel is open yet. That gives a different status from
  // malformed bytes.
  EXPECT_EQ(client_.ProcessPacket(*response.Encode(bytes)), Status::Unavailable());
  ASSERT_EQ(client_.OpenChannel(22, output_), OkStatus());
  // Packets a server never sends to a unary client.
  for (PacketType type : {PacketType::kRequest, PacketType::kClientStream,
                          PacketType::kServerStream, PacketType::kClientError}) {
    // Channel 22 is open by now, so the refusal comes from the type and not from the channel.
    const Packet packet(type, 22, 1, 2, 1);
    EXPECT_EQ(client_.ProcessPacket(*packet.Encode(bytes)), Status::InvalidArgument())
        << static_cast<int>(type);
  }
  // 0xFF has its continuation bit set and nothing follows, so not even the first tag can be read.
  const std::byte junk[] = {std::byte{0xFF}};
  EXPECT_EQ(client_.ProcessPacket(junk), Status::DataLoss());
}

// A peer sending bytes that are no packet costs a counter, not a line each:
// the first is logged, the rest within the minute only counted.
TEST_F(ClientTest, MalformedPacketsAreCountedAndLoggedOnce) {
  pw::log_host::ScopedCapture capture;
  const std::byte junk[] = {std::byte{0xFF}};
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(client_.ProcessPacket(junk), Status::DataLoss());
  // The counter rises with each refused packet, including those whose log line was held back.
  EXPECT_EQ(client_.refused_packets(), 1000u);
  EXPECT_EQ(capture.Count("RPC client received a malformed packet"), 1u) << capture.Text();
}

TEST_F(ClientTest, DestroyedCallGetsNoCallback) {
  ASSERT_EQ(client_.OpenChannel(22, output_), OkStatus());
  // Declared outside the block because the answer is built from it after the call is gone.
  Packet request;
  {
    RawUnaryReceiver call;
    ASSERT_EQ(
        client_.InvokeUnary(
            call, 22, 1, 2, {}, [](ConstByteSpan, Status) { FAIL(); }, [](Status) { FAIL(); }),
        OkStatus());
    request = output_.Last();
  }
  // Destroying the receiver took it off the client's list of waiting calls, so the late answer is
  // refused like one with an unknown call id.
  EXPECT_EQ(client_.ProcessPacket(Answer(request, PacketType::kResponse, "late")),
            Status::FailedPrecondition());
}

}  // namespace
}  // namespace pw::rpc
