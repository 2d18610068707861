// Built with long build strings (see CMakeLists.txt) to show the cut.
#include "vek/rpc_services/build_info_rpc_service.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "boot/build_info.h"
#include "pb_decode.h"
#include "pw_rpc/internal/packet.h"
#include "pw_rpc/server.h"

namespace vek::rpc_services {
namespace {

using pw::rpc::internal::Packet;
using pw::rpc::internal::PacketType;

// Keeps a copy of the latest packet the server sent, because the span passed to Send belongs to
// the caller. Each Send replaces the previous bytes.
class LastPacket : public pw::rpc::ChannelOutput {
 public:
  LastPacket() : ChannelOutput("test") {}
  pw::Status Send(pw::span<const std::byte> packet) override {
    bytes.assign(packet.begin(), packet.end());
    return pw::OkStatus();
  }
  std::vector<std::byte> bytes;
};

TEST(VekBuildInfoRpcServiceTest, AnswersTheBuildStringsCutToTheirFields) {
  std::array<pw::rpc::Channel, 1> channels{};
  pw::rpc::Server server(channels);
  LastPacket output;
  // The server has a single channel slot; opening id 22 claims it, and the request below must
  // carry the same id to be routed here.
  ASSERT_EQ(server.OpenChannel(22, output), pw::OkStatus());
  VekBuildInfoRpcService service;
  server.RegisterService(service);

  std::array<std::byte, 32> request;
  const Packet call(PacketType::kRequest, 22, VekBuildInfoRpcService::kServiceId,
                    VekBuildInfoRpcService::kVekBuildInfoMethodId, 1);
  // The handler answers before ProcessPacket returns, so the reply can be read from the output
  // straight away.
  ASSERT_EQ(server.ProcessPacket(*call.Encode(request)), pw::OkStatus());
  pw::Result<Packet> answer = Packet::FromBuffer(output.bytes);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->status(), pw::OkStatus());

  vek_rpc_services_VekBuildInfoResponse response = vek_rpc_services_VekBuildInfoResponse_init_zero;
  // The payload is a view into the captured bytes, so nothing may be sent on this channel until
  // decoding is done.
  pb_istream_t stream = pb_istream_from_buffer(
      reinterpret_cast<const pb_byte_t*>(answer->payload().data()), answer->payload().size());
  ASSERT_TRUE(pb_decode(&stream, vek_rpc_services_VekBuildInfoResponse_fields, &response));

  const std::string version = build::info::VersionString();
  // Guards the next check: with a version of 127 characters or fewer, substr would return it whole
  // and the comparison would pass without any cut. A 130-character version must lose its last 3.
  ASSERT_GT(version.size(), 127u) << "the test image has a long version";
  EXPECT_EQ(std::string(response.version_string), version.substr(0, 127));
  EXPECT_EQ(std::string(response.android_build_id),
            std::string(build::info::AndroidBuildId().value()));
  EXPECT_EQ(std::string(response.device), build::info::Device());
  EXPECT_EQ(std::string(response.core), "m55");
  EXPECT_EQ(std::string(response.target_hw), build::info::TargetHw());
  const std::string application = build::info::Application();
  ASSERT_GT(application.size(), 63u);
  EXPECT_EQ(std::string(response.application), application.substr(0, 63));
  EXPECT_EQ(std::string(response.application_config), "");
  EXPECT_EQ(std::string(response.release_configuration), build::info::ReleaseConfiguration());
  // Locals are destroyed in reverse order, the service before the server, so it is unregistered
  // while both still exist.
  server.UnregisterService(service);
}

}  // namespace
}  // namespace vek::rpc_services
