/*
 * Starts the parts that watch and serve a running MCU, and takes their UART handlers off again on
 * destruction. Start builds them in order and returns null if either the RPC or the event server
 * fails, which the daemon treats as a failed start. Settings sync and the management service
 * follow through their own calls, the latter once the binder thread pool runs. The UART in the
 * context must outlive the object, because the destructor still uses it.
 */
#include "supervision.h"

#include <thread>

#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/management/vek_management_service.h"

namespace mcu_supervisord {

std::unique_ptr<Supervision> Supervision::Start(const SupervisionContext& context) {
  std::unique_ptr<Supervision> supervision(new Supervision(context));
  Supervision& s = *supervision;

  // The watchdog lives as long as its thread, which does not end while it
  // watches.
  CrashReporter* crash_reporter = &context.crash_reporter;
  s.watchdog_ = std::make_shared<McuWatchdog>(
      McuWatchdog::Hooks{[crash_reporter](int64_t seconds, bool connected, int32_t error) {
                           crash_reporter->HandleApWatchdogCrash(seconds, connected, error);
                         },
                         nullptr, nullptr});
  std::thread([watchdog = s.watchdog_] { watchdog->Run(); }).detach();

  s.rpc_server_ = std::make_unique<RpcServer>(context.service_loop, context.uart);
  if (!s.rpc_server_->Init()) {
    SUP_LOG(ERROR, "Failed to start RPC server");
    // Returning here destroys the half-built object; its destructor skips handlers that were not
    // created yet.
    return nullptr;
  }
  s.event_server_ = std::make_unique<EventServer>(context.uart_loop);
  if (!s.event_server_->Init()) {
    SUP_LOG(ERROR, "Failed to start event server");
    return nullptr;
  }

  SUP_LOG(INFO, "Serving RPC DataLink Socket Tunnel on %s with %zu link", "mcu_rpc",
          kTunnelConnections);
  s.tunnel_ = std::make_unique<DataLinkSocketTunnel>(context.service_loop,
                                                     PoolLinkLender(context.link_pool));
  // Unlike the two servers, the tunnel is optional: its failure is logged and the start goes on.
  if (pw::Status status = s.tunnel_->Init(); !status.ok()) {
    SUP_LOG(WARN, "Failed to start RPC DataLink tunnel: %s", status.str());
  }

  // Built from the event server, so that one must exist first.
  s.event_distributer_ = std::make_unique<EventDistributer>(*s.event_server_);
  context.uart.addHandler("event", s.event_distributer_.get());
  s.deep_sleep_ = std::make_unique<DeepSleepController>(
      DeepSleepController::PoolWakeLockCaller(context.link_pool));
  s.deep_sleep_->configureDeepSleepInBackground();
  context.uart.addHandler("event", s.deep_sleep_.get());
  s.charger_monitor_ = std::make_unique<ChargerMonitor>();
  s.charger_monitor_->Start();
  context.uart.addHandler("event", s.charger_monitor_.get());
  s.side_load_ = std::make_unique<SideLoadHandler>();
  context.uart.addHandler("event", s.side_load_.get());
  return supervision;
}

Supervision::~Supervision() {
  for (McuUartHandler* handler : std::initializer_list<McuUartHandler*>{
           event_distributer_.get(), deep_sleep_.get(), charger_monitor_.get(), side_load_.get()}) {
    if (handler != nullptr) context_.uart.removeHandler(handler);
  }
}

void Supervision::StartSettingsSync() {
  property_sync_ = std::make_unique<SystemPropertySync>(
      context_.manifest, settings::PoolSettingsClientOpener(context_.link_pool));
  property_sync_->Start();
}

// Nothing is stored in this object: the service starts through a static call that gets the pool,
// manifest and statistics from the context.
void Supervision::StartManagementService() {
  AidlVekManagementService::Start(context_.link_pool, context_.manifest, context_.stats);
}

}  // namespace mcu_supervisord
