// Built with long build strings (see CMakeLists.txt) to show the cut.
#include "vek/rpc_services/build_info_rpc_service.h"

#include <gtest/gtest.h>

#include <string>

#include "boot/build_info.h"
#include "pb_decode.h"
#include "rpc_call.h"

namespace vek::rpc_services {
namespace {

TEST(VekBuildInfoRpcServiceTest, AnswersTheBuildStringsCutToTheirFields) {
  test::RpcCaller caller;
  VekBuildInfoRpcService service;
  caller.server().RegisterService(service);

  const pw::rpc::internal::Packet answer = caller.Call(
      VekBuildInfoRpcService::kServiceId, VekBuildInfoRpcService::kVekBuildInfoMethodId);
  EXPECT_EQ(answer.status(), pw::OkStatus());

  vek_rpc_services_VekBuildInfoResponse response = vek_rpc_services_VekBuildInfoResponse_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(
      reinterpret_cast<const pb_byte_t*>(answer.payload().data()), answer.payload().size());
  ASSERT_TRUE(pb_decode(&stream, vek_rpc_services_VekBuildInfoResponse_fields, &response));

  const std::string version = build::info::VersionString();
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
  caller.server().UnregisterService(service);
}

}  // namespace
}  // namespace vek::rpc_services
