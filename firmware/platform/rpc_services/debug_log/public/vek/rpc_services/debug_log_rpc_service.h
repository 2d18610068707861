#pragma once

// The RPC service through which the application processor flushes the
// MCU's debug log.

#include <cstdint>

#include "debug_log_rpc.pb.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/nanopb/server_method.h"
#include "pw_rpc/service.h"
#include "pw_status/status.h"
#include "vek/rpc_services/debug_log_flush.h"

namespace vek::rpc_services::debug_log {

class DebugLogServiceRpcService final : public pw::rpc::Service {
 public:
  static constexpr uint32_t kServiceId =
      pw::rpc::internal::Hash("vek.rpc_services.DebugLogServiceRpcService");
  static constexpr uint32_t kFlushMethodId = pw::rpc::internal::Hash("Flush");

  explicit DebugLogServiceRpcService(DebugLogFlush& debug_log);

  // Requests a flush of the debug log; always OK.
  pw::Status Flush(const vek_rpc_services_FlushRequest& request,
                   vek_rpc_services_FlushResponse& response);

 private:
  DebugLogFlush& debug_log_;
};

namespace internal {
inline constexpr pw::rpc::Method kDebugLogServiceRpcServiceMethods[] = {pw::rpc::NanopbUnaryMethod<
    DebugLogServiceRpcService, vek_rpc_services_FlushRequest, vek_rpc_services_FlushResponse,
    &DebugLogServiceRpcService::Flush, &vek_rpc_services_FlushRequest_msg,
    &vek_rpc_services_FlushResponse_msg>(DebugLogServiceRpcService::kFlushMethodId)};
}  // namespace internal

inline DebugLogServiceRpcService::DebugLogServiceRpcService(DebugLogFlush& debug_log)
    : Service(kServiceId, internal::kDebugLogServiceRpcServiceMethods), debug_log_(debug_log) {}

inline pw::Status DebugLogServiceRpcService::Flush(const vek_rpc_services_FlushRequest&,
                                                   vek_rpc_services_FlushResponse&) {
  debug_log_.RequestFlush();
  return pw::OkStatus();
}

}  // namespace vek::rpc_services::debug_log
