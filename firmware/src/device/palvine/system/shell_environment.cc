#include "vek/device/palvine/shell_environment.h"

#include <array>
#include <utility>

#include "FreeRTOS.h"
#include "task.h"
#include "xrb/board.h"
#include "xrb/rpc/sablen_commands.h"
#if VEK_SHELL_DIAGNOSTICS
#include "vek/rpc_services/mcu_fault_rpc_service.h"
#endif

#if defined(VEK_MCU)
#define SHELL_PSRAM_BSS __attribute__((section(".psram_bss")))
#else
#define SHELL_PSRAM_BSS
#endif

namespace vek::device::palvine::system {
namespace {

mf_services::shell::ShellService* g_shell_service = nullptr;

// The PSRAM region the shell's memory commands and tests own.
SHELL_PSRAM_BSS uint32_t g_psram_test_region[0x100000 / sizeof(uint32_t)];

std::array<xrb::rpc::I2cBusEntry, 4> g_i2c_buses{};

pw::Status PostFromShell(uint16_t destination, mf_services::msgframework::Message&& message) {
  return g_shell_service->Post(destination, std::move(message));
}

}  // namespace

void InstallShellEnvironment(mf_services::shell::ShellService& shell_service) {
  g_shell_service = &shell_service;
  xrb::Board& board = xrb::Board::Instance();
  size_t i = 0;
  for (const auto& entry : board.GetI2cInitiators()) {
    if (i == g_i2c_buses.size()) break;
    g_i2c_buses[i++] = {entry.bus_id, entry.initiator};
  }
  xrb::rpc::ShellEnvironment environment;
  environment.post = &PostFromShell;
  environment.i2c_buses = pw::span<const xrb::rpc::I2cBusEntry>(g_i2c_buses.data(), i);
  environment.psram_region = g_psram_test_region;
  environment.framebuffer = board.framebuffer_info();
  environment.sleep_ms = [](uint32_t ms) { vTaskDelay(pdMS_TO_TICKS(ms)); };
#if VEK_SHELL_DIAGNOSTICS
  environment.inject_fault = &rpc_services::McuFaultRpcService::InjectMcuFault;
#endif
  xrb::rpc::SetShellEnvironment(environment);
}

}  // namespace vek::device::palvine::system
