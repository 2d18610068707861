#pragma once

// Calls a unary method of a server with a request packet on channel 22 and
// returns the answer packet (its payload valid until the next call), as the
// application processor's client would.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pw_rpc/internal/packet.h"
#include "pw_rpc/server.h"

namespace vek::rpc_services::test {

// Keeps the last packet the server sent.
class LastPacket : public pw::rpc::ChannelOutput {
 public:
  LastPacket() : ChannelOutput("test") {}
  pw::Status Send(pw::span<const std::byte> packet) override {
    bytes.assign(packet.begin(), packet.end());
    return pw::OkStatus();
  }
  std::vector<std::byte> bytes;
};

// A server with one open channel, 22.
class RpcCaller {
 public:
  static constexpr uint32_t kChannelId = 22;

  RpcCaller() { EXPECT_EQ(server_.OpenChannel(kChannelId, output_), pw::OkStatus()); }

  pw::rpc::Server& server() { return server_; }

  // The answer to one request; fails the test when the server sends none
  // that decodes.
  pw::rpc::internal::Packet Call(uint32_t service_id, uint32_t method_id,
                                 pw::span<const std::byte> request = {}) {
    std::array<std::byte, 256> buffer;
    output_.bytes.clear();
    const pw::rpc::internal::Packet packet(pw::rpc::internal::PacketType::kRequest, kChannelId,
                                           service_id, method_id, ++call_id_, request);
    EXPECT_EQ(server_.ProcessPacket(*packet.Encode(buffer)), pw::OkStatus());
    pw::Result<pw::rpc::internal::Packet> answer =
        pw::rpc::internal::Packet::FromBuffer(output_.bytes);
    EXPECT_TRUE(answer.ok());
    EXPECT_EQ(answer.ok() ? answer->call_id() : 0, call_id_);
    return answer.ok() ? *answer : pw::rpc::internal::Packet();
  }

 private:
  std::array<pw::rpc::Channel, 1> channels_{};
  pw::rpc::Server server_{channels_};
  LastPacket output_;
  uint32_t call_id_ = 0;
};

}  // namespace vek::rpc_services::test
