#pragma once

// The daemon's supervision of the running MCU, started once the MCU has
// booted and its UART is read: the MCU watchdog, the control sockets
// "mcu_xrb_rpc" and "mcu_event", the "mcu_rpc" tunnel, the UART event
// handlers (event distribution, deep sleep, charger, restarts), the
// settings sync and the management service.

#include <memory>

#include "mcu_supervisord/crash/crash_reporter.h"
#include "mcu_supervisord/image/vek_manifest.h"
#include "mcu_supervisord/io_loop/io_loop.h"
#include "mcu_supervisord/mcu_log/mcu_uart.h"
#include "mcu_supervisord/power/power_control.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"
#include "mcu_supervisord/sockets/control_sockets.h"
#include "mcu_supervisord/sockets/data_link_socket_tunnel.h"
#include "mcu_supervisord/stats/stats_helper.h"
#include "mcu_supervisord/sync/system_property_sync.h"
#include "mcu_supervisord/watchdog/mcu_watchdog.h"

namespace mcu_supervisord {

struct SupervisionContext {
  IoLoop& uart_loop;
  IoLoop& service_loop;
  McuUart& uart;
  DataLinkPool& link_pool;
  CrashReporter& crash_reporter;
  std::shared_ptr<const VekManifest> manifest;
  std::shared_ptr<StatsHelper> stats;
};

class Supervision {
 public:
  // The watchdog, the servers, the tunnel and the event handlers, in this
  // order; null (logged) when a server of "mcu_xrb_rpc" or "mcu_event"
  // could not start.
  static std::unique_ptr<Supervision> Start(const SupervisionContext& context);
  ~Supervision();
  Supervision(const Supervision&) = delete;
  Supervision& operator=(const Supervision&) = delete;

  void StartSettingsSync();
  void StartManagementService();

 private:
  explicit Supervision(const SupervisionContext& context) : context_(context) {}

  SupervisionContext context_;
  std::shared_ptr<McuWatchdog> watchdog_;
  std::unique_ptr<RpcServer> rpc_server_;
  std::unique_ptr<EventServer> event_server_;
  std::unique_ptr<DataLinkSocketTunnel> tunnel_;
  std::unique_ptr<EventDistributer> event_distributer_;
  std::unique_ptr<DeepSleepController> deep_sleep_;
  std::unique_ptr<ChargerMonitor> charger_monitor_;
  std::unique_ptr<SideLoadHandler> side_load_;
  std::unique_ptr<SystemPropertySync> property_sync_;
};

}  // namespace mcu_supervisord
