#include "vek/device/palvine/diagnostic_services.h"

#include <chrono>

#include "FreeRTOS.h"
#include "hardware/ambiq/apollo5/adc.h"
#include "task.h"
#include "vek/device/palvine/shell_environment.h"
#include "vek/device/palvine/thread_options.h"
#include "vek/log/debug_log_thread.h"
#include "vek/rpc_services/debug_uart_log_enabler.h"
#include "vek/rpc_services/diagnostics/diagnostic_rpc_services.h"
#include "vek/rpc_services/power_temp_compensation_service.h"
#include "vek/rpc_services/settings/setting.h"
#include "xrb/board.h"

namespace vek::device::palvine::system {
namespace {

constexpr chrono::SteadyClock::duration kCompensationPeriod = std::chrono::seconds(10);

void SleepMs(uint32_t ms) { vTaskDelay(pdMS_TO_TICKS(ms)); }

}  // namespace

msgframework::Service& GetPowerTempCompensationService() {
  static rpc_services::PowerTempCompensationService service(
      hardware::ambiq::apollo5::Adc::Instance(), kCompensationPeriod);
  return service;
}

void RegisterDiagnosticRpcServices(pw::rpc::Server& server,
                                   mf_services::shell::ShellService& shell_service) {
  namespace diag = hardware::ambiq::apollo5::rpc;
  xrb::Board& board = xrb::Board::Instance();
  static diag::GpioRpcService gpio;
  static diag::PsramRpcService psram(PsramTestRegion());
  static diag::MramRpcService mram;
  static diag::McuInfoRpcService mcu_info;
  // The board has one set of touch lines: the service's offload test runs
  // on the same helper as the shell's TouchOffloadMfgTest.
  static diag::TouchRpcService touch(board.touch_reset(), board.touch_offload_test(), &SleepMs);
  static rpc_services::shell::RenderService render(shell_service);
  diag::MramRpcService::Init();
  server.RegisterService(gpio);
  server.RegisterService(psram);
  server.RegisterService(mram);
  server.RegisterService(mcu_info);
  server.RegisterService(touch);
  server.RegisterService(render);
}

void RegisterDebugUartLogEnabler() {
  static rpc_services::DebugUartLogEnabler enabler(
      [](void*) { vek::log::GetDebugLogThread(xrb::Board::Instance().tty()).Run(); }, nullptr);
  enabler.Register(DebugUartLogThreadOptions(),
                   rpc_services::settings::ReadOnlySetting<bool>(
                       rpc_services::settings::EnableDebugUartLogging()));
}

}  // namespace vek::device::palvine::system
