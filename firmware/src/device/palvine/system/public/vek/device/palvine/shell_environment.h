#pragma once

// Gives the debug shell's commands the board: its buses, the PSRAM test
// region, the framebuffer and the shell service to post from.

#include "vek/mf_services/shell/shell_service.h"

namespace vek::device::palvine::system {

void InstallShellEnvironment(mf_services::shell::ShellService& shell_service);

}  // namespace vek::device::palvine::system
