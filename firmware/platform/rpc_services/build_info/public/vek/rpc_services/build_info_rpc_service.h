#pragma once

// Serves the image's build information: eight strings, each cut to its
// field.

#include <cstdint>

#include "build_info.pb.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/nanopb/server_method.h"
#include "pw_rpc/service.h"

namespace vek::rpc_services {

class VekBuildInfoRpcService final : public pw::rpc::Service {
 public:
  static constexpr uint32_t kServiceId =
      pw::rpc::internal::Hash("vek.rpc_services.VekBuildInfoService");
  static constexpr uint32_t kVekBuildInfoMethodId = pw::rpc::internal::Hash("VekBuildInfo");

  VekBuildInfoRpcService();

  pw::Status VekBuildInfo(const vek_rpc_services_VekBuildInfoRequest& request,
                          vek_rpc_services_VekBuildInfoResponse& response);
};

namespace internal {
inline constexpr pw::rpc::Method kVekBuildInfoRpcServiceMethods[] = {pw::rpc::NanopbUnaryMethod<
    VekBuildInfoRpcService, vek_rpc_services_VekBuildInfoRequest,
    vek_rpc_services_VekBuildInfoResponse, &VekBuildInfoRpcService::VekBuildInfo,
    &vek_rpc_services_VekBuildInfoRequest_msg, &vek_rpc_services_VekBuildInfoResponse_msg>(
    VekBuildInfoRpcService::kVekBuildInfoMethodId)};
}  // namespace internal

inline VekBuildInfoRpcService::VekBuildInfoRpcService()
    : Service(kServiceId, internal::kVekBuildInfoRpcServiceMethods) {}

}  // namespace vek::rpc_services
