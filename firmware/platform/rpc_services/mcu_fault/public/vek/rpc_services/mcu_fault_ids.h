#pragma once

// The fault-injection service's ids, shared by the service and by the stand-in
// that builds without diagnostics register under the same id.

#include <cstdint>

#include "pw_rpc/channel.h"

namespace vek::rpc_services::mcu_fault {

inline constexpr uint32_t kServiceId = pw::rpc::internal::Hash("vek.rpc_services.McuFaultService");
inline constexpr uint32_t kMcuFaultMethodId = pw::rpc::internal::Hash("McuFault");

}  // namespace vek::rpc_services::mcu_fault
