#pragma once

// Crashes the MCU on request, in a chosen way, to exercise the crash path
// end to end. Only built where the build allows diagnostics.

#include <cstdint>

#include "mcu_fault.pb.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/nanopb/server_method.h"
#include "pw_rpc/service.h"
#include "pw_status/status.h"
#include "vek/rpc_services/mcu_fault_ids.h"

namespace vek::rpc_services {

class McuFaultRpcService final : public pw::rpc::Service {
 public:
  static constexpr uint32_t kServiceId = mcu_fault::kServiceId;
  static constexpr uint32_t kMcuFaultMethodId = mcu_fault::kMcuFaultMethodId;

  // Fault kinds. The delayed kinds fire one second later in the steady
  // timer's interrupt.
  enum FaultType : uint32_t {
    kFatalLog = 1,
    kFatalLogInterrupt = 2,
    kWatchdog = 3,
    kApWatchdog = 4,
    kStackOverflow = 5,
    kMpu = 6,
    kMpuInterrupt = 7,
    kDivideByZero = 8,
    kDivideByZeroInterrupt = 9,
    kDivideByZeroU64 = 10,
    kDivideByZeroU64Interrupt = 11,
    kDivideByZeroS64 = 12,
    kDivideByZeroS64Interrupt = 13,
  };

  McuFaultRpcService();

  pw::Status McuFault(const vek_rpc_services_McuFaultRequest& request,
                      vek_rpc_services_McuFaultResponse& response);

  // Faults now (does not return) or arms a delayed fault (returns OK);
  // INVALID_ARGUMENT for an unknown type.
  static pw::Status InjectMcuFault(uint32_t type, bool locked);

  // How often the watchdog kind's endless loop has turned.
  static uint32_t WatchdogSpins();
};

namespace internal {
inline constexpr pw::rpc::Method kMcuFaultRpcServiceMethods[] = {pw::rpc::NanopbUnaryMethod<
    McuFaultRpcService, vek_rpc_services_McuFaultRequest, vek_rpc_services_McuFaultResponse,
    &McuFaultRpcService::McuFault, &vek_rpc_services_McuFaultRequest_msg,
    &vek_rpc_services_McuFaultResponse_msg>(McuFaultRpcService::kMcuFaultMethodId)};
}  // namespace internal

inline McuFaultRpcService::McuFaultRpcService()
    : Service(kServiceId, internal::kMcuFaultRpcServiceMethods) {}

}  // namespace vek::rpc_services
