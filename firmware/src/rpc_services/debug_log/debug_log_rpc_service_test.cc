/*
 * Sends two flush requests through an in-process RPC server and checks that each adds one flush
 * and gets an empty OK response with its own call id. Requests are encoded into a local buffer,
 * and the channel output captures the reply for decoding.
 */
#include "vek/rpc_services/debug_log_rpc_service.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "counting_debug_log.h"
#include "pw_rpc/internal/packet.h"
#include "pw_rpc/server.h"

namespace vek::rpc_services::debug_log {
namespace {

using pw::rpc::internal::Packet;
using pw::rpc::internal::PacketType;

class LastPacket : public pw::rpc::ChannelOutput {
 public:
  LastPacket() : ChannelOutput("test") {}
  pw::Status Send(pw::span<const std::byte> packet) override {
    // Replaces the earlier reply, so each loop pass decodes its own answer.
    bytes.assign(packet.begin(), packet.end());
    return pw::OkStatus();
  }
  std::vector<std::byte> bytes;
};

TEST(DebugLogServiceRpcServiceTest, FlushRequestsAFlushOfTheDebugLogAndAnswersOk) {
  std::array<pw::rpc::Channel, 1> channels{};
  pw::rpc::Server server(channels);
  LastPacket output;
  ASSERT_EQ(server.OpenChannel(22, output), pw::OkStatus());
  mf_services::debug_log::test::CountingDebugLog debug_log;
  DebugLogServiceRpcService service(debug_log);
  server.RegisterService(service);

  std::array<std::byte, 32> buffer;
  // The call id doubles as the expected running total: one flush after call 1, two after call 2. A
  // flush that was skipped or doubled would break the match.
  for (uint32_t call_id : {1u, 2u}) {
    const Packet call(PacketType::kRequest, 22, DebugLogServiceRpcService::kServiceId,
                      DebugLogServiceRpcService::kFlushMethodId, call_id);
    ASSERT_EQ(server.ProcessPacket(*call.Encode(buffer)), pw::OkStatus());
    pw::Result<Packet> answer = Packet::FromBuffer(output.bytes);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->type(), PacketType::kResponse);
    EXPECT_EQ(answer->call_id(), call_id);
    EXPECT_EQ(answer->status(), pw::OkStatus());
    EXPECT_TRUE(answer->payload().empty());
    EXPECT_EQ(debug_log.flushes, static_cast<int>(call_id));
  }
  server.UnregisterService(service);
}

}  // namespace
}  // namespace vek::rpc_services::debug_log
