#pragma once

// The fault-injection service of builds without diagnostics: registered
// under the service's id, it answers every request UNIMPLEMENTED and injects
// nothing, so a caller learns that the build leaves fault injection out
// rather than that the service does not exist.

#include "mcu_fault.pb.h"
#include "pw_rpc/nanopb/server_method.h"
#include "pw_rpc/service.h"
#include "pw_status/status.h"
#include "vek/rpc_services/mcu_fault_ids.h"

namespace vek::rpc_services {

class McuFaultUnimplementedRpcService final : public pw::rpc::Service {
 public:
  McuFaultUnimplementedRpcService();

  pw::Status McuFault(const vek_rpc_services_McuFaultRequest&, vek_rpc_services_McuFaultResponse&) {
    return pw::Status::Unimplemented();
  }
};

namespace internal {
inline constexpr pw::rpc::Method kMcuFaultUnimplementedRpcServiceMethods[] = {
    pw::rpc::NanopbUnaryMethod<
        McuFaultUnimplementedRpcService, vek_rpc_services_McuFaultRequest,
        vek_rpc_services_McuFaultResponse, &McuFaultUnimplementedRpcService::McuFault,
        &vek_rpc_services_McuFaultRequest_msg, &vek_rpc_services_McuFaultResponse_msg>(
        mcu_fault::kMcuFaultMethodId)};
}  // namespace internal

inline McuFaultUnimplementedRpcService::McuFaultUnimplementedRpcService()
    : Service(mcu_fault::kServiceId, internal::kMcuFaultUnimplementedRpcServiceMethods) {}

}  // namespace vek::rpc_services
