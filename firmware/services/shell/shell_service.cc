#define PW_LOG_MODULE_NAME "SHELL"

#include "vek/mf_services/shell/shell_service.h"

#include "pw_log/log.h"

namespace vek::mf_services::shell {

void ShellService::Setup() { PW_LOG_INFO("ShellService started"); }

}  // namespace vek::mf_services::shell
