/*
 * Runs a real server and a real client against each other through two queues, so the tests decide
 * when a packet crosses. Invoke leaves the request in `to_server_`, Exchange carries it over and
 * brings the answer back from `to_client_`, and the callbacks store the outcome in the fixture's
 * optionals. Tests of refused packets skip the client and hand encoded bytes straight to the
 * server.
 */
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <optional>
#include <vector>

#include "pw_rpc/client.h"
#include "pw_rpc/echo_service.h"
#include "pw_rpc/internal/packet.h"
#include "pw_rpc/server.h"

namespace pw::rpc {
namespace {

using Bytes = std::vector<std::byte>;
using internal::Packet;
using internal::PacketType;

// Keeps what is sent, to be handed to the other side by the test.
class QueueOutput : public ChannelOutput {
 public:
  // The limit is reported to the sender but not enforced by Send, so an oversized packet in `sent`
  // would mean that the sender ignored it.
  explicit QueueOutput(size_t mtu = kUnlimited) : ChannelOutput("queue"), mtu_(mtu) {}
  size_t MaximumTransmissionUnit() override { return mtu_; }
  Status Send(span<const std::byte> buffer) override {
    // Copied because the sender reuses its encoding buffer for the next packet.
    sent.emplace_back(buffer.begin(), buffer.end());
    return OkStatus();
  }
  std::deque<Bytes> sent;

 private:
  size_t mtu_;
};

// 0x0A is field 1, length-delimited, and the length follows in one byte, so the text must be
// shorter than 128 bytes. "x" becomes 0x0A 0x01 0x78.
Bytes EchoMessage(const char* text) {
  // EchoMessage { string msg = 1; }
  Bytes message = {std::byte{0x0A}, std::byte(static_cast<uint8_t>(strlen(text)))};
  for (const char* c = text; *c != '\0'; ++c) message.push_back(std::byte(*c));
  return message;
}

class ServerTest : public ::testing::Test {
 protected:
  // Opens channel 22 on both sides, each with the output that leads to the other. This takes one
  // of the server's two slots.
  ServerTest() {
    EXPECT_EQ(server_.OpenChannel(22, to_client_), OkStatus());
    EXPECT_EQ(client_.OpenChannel(22, to_server_), OkStatus());
    server_.RegisterService(echo_);
  }
  // The server's list points at `echo_`, which is destroyed before `server_` as it is declared
  // after it, so it has to be unlinked first.
  ~ServerTest() override { server_.UnregisterService(echo_); }

  // Carries the client's request to the server and the answer back.
  void Exchange() {
    // Exactly one packet each way: a lost or duplicated one fails here. A failed ASSERT leaves
    // Exchange but not the test that called it.
    ASSERT_EQ(to_server_.sent.size(), 1u);
    EXPECT_EQ(server_.ProcessPacket(to_server_.sent.front()), OkStatus());
    to_server_.sent.pop_front();
    ASSERT_EQ(to_client_.sent.size(), 1u);
    EXPECT_EQ(client_.ProcessPacket(to_client_.sent.front()), OkStatus());
    to_client_.sent.pop_front();
  }

  std::array<Channel, 2> channels_{};
  Server server_{channels_};
  EchoService echo_;
  QueueOutput to_client_;
  QueueOutput to_server_;
  std::array<std::byte, 512> client_buffer_{};
  Client client_{client_buffer_};
  // Declared after `client_`, so a call still waiting is destroyed while the client exists.
  RawUnaryReceiver call_;
  // Empty until a callback runs, which tells a missing callback from an empty payload or an OK
  // status.
  std::optional<Bytes> response_;
  std::optional<Status> status_;
  std::optional<Status> error_;

  // Does not clear the outcome of an earlier call; a test that makes several calls must do so
  // itself.
  Status Invoke(uint32_t service, uint32_t method, const Bytes& request) {
    return client_.InvokeUnary(
        call_, 22, service, method, request,
        [this](ConstByteSpan payload, Status status) {
          // Copied because the payload belongs to the received packet, which Exchange drops right
          // afterwards.
          response_ = Bytes(payload.begin(), payload.end());
          status_ = status;
        },
        [this](Status status) { error_ = status; });
  }
};

TEST_F(ServerTest, EchoAnswersTheClientWithItsMessage) {
  const Bytes request = EchoMessage("hello watch");
  ASSERT_EQ(Invoke(EchoService::kServiceId, EchoService::kEchoMethodId, request), OkStatus());
  Exchange();
  ASSERT_TRUE(response_.has_value());
  EXPECT_EQ(*response_, request);
  // An empty optional is unequal to any status, so this also fails if the callback never ran.
  EXPECT_EQ(status_, OkStatus());
  EXPECT_FALSE(error_.has_value());
  // The ids are the shared hashes of the names.
  EXPECT_EQ(EchoService::kServiceId, internal::Hash("pw.rpc.EchoService"));
}

TEST_F(ServerTest, UnknownServiceOrMethodIsAnsweredNotFound) {
  // The first pair misses the service; the second finds the service but has a method id it lacks.
  for (const auto& [service, method] :
       {std::pair{internal::Hash("no.Such"), 1u}, std::pair{EchoService::kServiceId, 7u}}) {
    // Otherwise the first round's NotFound would satisfy the second.
    error_.reset();
    ASSERT_EQ(Invoke(service, method, EchoMessage("x")), OkStatus());
    Exchange();
    EXPECT_EQ(error_, Status::NotFound());
  }
}

TEST_F(ServerTest, ResponseTooLargeForTheChannelBecomesAnError) {
  // The 60 echoed bytes cannot fit in 40, but an error packet without payload can.
  QueueOutput small(40);
  // Only the server's side is switched to the small output; the client goes on sending to
  // `to_server_`.
  ASSERT_EQ(server_.CloseChannel(22), OkStatus());
  ASSERT_EQ(server_.OpenChannel(22, small), OkStatus());
  ASSERT_EQ(Invoke(EchoService::kServiceId, EchoService::kEchoMethodId, Bytes(60, std::byte{1})),
            OkStatus());
  EXPECT_EQ(server_.ProcessPacket(to_server_.sent.front()), OkStatus());
  // One packet, the error: the oversized response was stopped before it reached Send.
  ASSERT_EQ(small.sent.size(), 1u);
  EXPECT_EQ(client_.ProcessPacket(small.sent.front()), OkStatus());
  EXPECT_EQ(error_, Status::ResourceExhausted());
  EXPECT_FALSE(response_.has_value());
}

TEST_F(ServerTest, PacketsTheServerCannotTake) {
  const Packet response(PacketType::kResponse, 22, EchoService::kServiceId, 1, 1);
  const Packet other_channel(PacketType::kRequest, 23, EchoService::kServiceId,
                             EchoService::kEchoMethodId, 1);
  // A valid type without a channel is malformed (DataLoss), whereas channel 23 is a proper id that
  // is not open (Unavailable).
  const Packet no_channel(PacketType::kRequest, 0, EchoService::kServiceId,
                          EchoService::kEchoMethodId, 1);
  std::array<std::byte, 64> buffer;
  EXPECT_EQ(server_.ProcessPacket(*response.Encode(buffer)), Status::InvalidArgument());
  // The server serves unary calls only: stream packets, and a server's own
  // packets, are refused unanswered.
  for (PacketType type :
       {PacketType::kClientStream, PacketType::kServerStream, PacketType::kServerError}) {
    const Packet packet(type, 22, EchoService::kServiceId, EchoService::kEchoMethodId, 1);
    EXPECT_EQ(server_.ProcessPacket(*packet.Encode(buffer)), Status::InvalidArgument())
        << static_cast<int>(type);
  }
  // A client error (a call the client gave up) is taken and not answered.
  const Packet cancel(PacketType::kClientError, 22, EchoService::kServiceId,
                      EchoService::kEchoMethodId, 1, {}, Status::Cancelled());
  EXPECT_EQ(server_.ProcessPacket(*cancel.Encode(buffer)), OkStatus());
  EXPECT_EQ(server_.ProcessPacket(*other_channel.Encode(buffer)), Status::Unavailable());
  EXPECT_EQ(server_.ProcessPacket(*no_channel.Encode(buffer)), Status::DataLoss());
  // Three bytes with the continuation bit set: a varint that never ends.
  const Bytes garbage = {std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}};
  EXPECT_EQ(server_.ProcessPacket(garbage), Status::DataLoss());
  // Covers all the packets above, the accepted cancellation included.
  EXPECT_TRUE(to_client_.sent.empty());
}

// The fixture's channel 22 holds one of two slots, so 23 fills the table and 24 finds no room.
TEST_F(ServerTest, ChannelTable) {
  QueueOutput other;
  EXPECT_EQ(server_.OpenChannel(22, other), Status::AlreadyExists());
  EXPECT_EQ(server_.OpenChannel(0, other), Status::InvalidArgument());
  EXPECT_EQ(server_.OpenChannel(23, other), OkStatus());
  EXPECT_EQ(server_.OpenChannel(24, other), Status::ResourceExhausted());
  EXPECT_EQ(server_.CloseChannel(23), OkStatus());
  EXPECT_EQ(server_.CloseChannel(23), Status::NotFound());
}

TEST(ServerDeathTest, RegisteringAServiceTwiceIsFatal) {
  std::array<Channel, 1> channels{};
  Server server(channels);
  EchoService echo;
  server.RegisterService(echo);
  // The death test runs the statement in a child process, so here `echo` stays registered once and
  // the first unregistering below succeeds.
  EXPECT_DEATH(server.RegisterService(echo), "Check failed: ");
  EXPECT_TRUE(server.UnregisterService(echo));
  EXPECT_FALSE(server.UnregisterService(echo));
}

}  // namespace
}  // namespace pw::rpc
