#define PW_LOG_MODULE_NAME "DLOG"

#include "vek/rpc_services/debug_uart_log_enabler.h"

#include "pw_log/log.h"

namespace vek::rpc_services {

void DebugUartLogEnabler::Register(const pw::thread::Options& options,
                                   settings::ReadOnlySetting<bool> setting) {
  pw::thread::Thread(options, [this] {
    start_.acquire();
    body_(context_);
  }).detach();
  setting.RegisterListener(*this);
  if (setting.GetValue()) OnSettingChanged(true);
}

void DebugUartLogEnabler::OnSettingChanged(bool value) {
  if (!value) {
    PW_LOG_WARN("Debug UART log thread cannot be disabled. Restart the MCU instead");
    return;
  }
  if (started_.exchange(true, std::memory_order_acq_rel)) {
    PW_LOG_INFO("Debug UART log thread already started");
    return;
  }
  PW_LOG_INFO("Starting Debug UART log thread via setting");
  start_.release();
}

}  // namespace vek::rpc_services
