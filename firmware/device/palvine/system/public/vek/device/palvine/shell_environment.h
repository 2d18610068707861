#pragma once

// Gives the debug shell's commands the board: its buses, the PSRAM test
// region, the framebuffer and the shell service to post from.

#include <cstdint>

#include "pw_span/span.h"
#include "vek/mf_services/shell/shell_service.h"

namespace vek::device::palvine::system {

void InstallShellEnvironment(mf_services::shell::ShellService& shell_service);

// The 1 MiB PSRAM region the memory tests own (shell and RPC).
pw::span<uint32_t> PsramTestRegion();

}  // namespace vek::device::palvine::system
