#pragma once

// The board's diagnostics beside the debug shell: the diagnostic RPC
// services, the power/temperature compensation service and the debug-UART
// log thread's enabler.

#include "pw_rpc/server.h"
#include "vek/mf_services/shell/shell_service.h"
#include "vek/msgframework/service.h"

namespace vek::device::palvine::system {

// The compensation service (ServiceId 23, on "service_queue"), built on
// first use with a period of 10 s.
msgframework::Service& GetPowerTempCompensationService();

// Registers the diagnostic RPC services with the RPC server; call before the
// server's thread runs.
void RegisterDiagnosticRpcServices(pw::rpc::Server& server,
                                   mf_services::shell::ShellService& shell_service);

// Makes the setting that enables debug-UART logging start the "debug_log"
// thread on the board's console.
void RegisterDebugUartLogEnabler();

}  // namespace vek::device::palvine::system
