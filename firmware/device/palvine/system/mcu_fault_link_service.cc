// The fault-injection service the RPC server registers. Where the build
// allows diagnostics (VEK_SHELL_DIAGNOSTICS) it is the service itself;
// elsewhere a stand-in under the same id that answers UNIMPLEMENTED. The
// choice has its own translation unit so that a test program can link its
// own copy, compiled with the other value, ahead of the library's.
#include "vek/device/palvine/ap_link_services.h"

#ifndef VEK_SHELL_DIAGNOSTICS
#define VEK_SHELL_DIAGNOSTICS 0
#endif

#if VEK_SHELL_DIAGNOSTICS
#include "vek/rpc_services/mcu_fault_rpc_service.h"
#else
#include "vek/rpc_services/mcu_fault_unimplemented_rpc_service.h"
#endif

namespace vek::device::palvine::system {

pw::rpc::Service& McuFaultServiceOfThisBuild() {
#if VEK_SHELL_DIAGNOSTICS
  static rpc_services::McuFaultRpcService service;
#else
  static rpc_services::McuFaultUnimplementedRpcService service;
#endif
  return service;
}

}  // namespace vek::device::palvine::system
