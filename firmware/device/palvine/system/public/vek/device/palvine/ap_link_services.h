#pragma once

// The board's services on the link to the application processor that need
// its channel transport: the RPC server over "RPC0" and "RPC1", the log
// stream and the time-sync service. Each is built on first use over the
// transport and the data-link worker of the composition; the composition
// joins them to their dispatchers ("service_queue" for the RPC server and
// time sync, "log_service_queue" for the log stream).

#include "pw_rpc/service.h"
#include "vek/data_link/mcu_pellak_data_link_worker.h"
#include "vek/hardware/ap/ap_power_monitor.h"
#include "vek/hardware/random_generator.h"
#include "vek/korrima/pellak_transport.h"
#include "vek/mf_services/debug_log/debug_log_service.h"
#include "vek/mf_services/log_stream/log_stream.h"
#include "vek/mf_services/pw_rpc_server.h"
#include "vek/mf_services/time_sync/time_sync_service.h"
#include "vek/msgframework/service.h"
#include "vek/shared/data_link/links.h"

namespace vek::device::palvine::system {

// The first session id of a link, drawn when the link first opens from the
// random generator given to UseRandomGeneratorForSessionIds (the board's).
// Programs that give none (tests without a board) draw from the steady clock.
uint16_t NewDataLinkSessionId();
void UseRandomGeneratorForSessionIds(hardware::RandomGenerator* random);

// "RPC0" on message service 8 (channel 22) and "RPC1" on message service 9
// (channel 23); the application processor calls both as channel 22.
mf_services::PwRpcServer::DataLinkRpcConfig<2>& GetPwRpcServerDataLinkRpcConfig(
    shared::data_link::McuPellakDataLinkWorker& worker,
    mf_services::ap::PellakTransport& transport);

// The RPC server with the firmware's RPC services, in their registration
// order; the debug-log RPC service flushes `debug_log`.
// The fault-injection service, as the build allows: the service itself with
// diagnostics, otherwise a stand-in under its id that answers UNIMPLEMENTED.
pw::rpc::Service& McuFaultServiceOfThisBuild();

mf_services::PwRpcServer& GetPwRpcServer(
    shared::data_link::McuPellakDataLinkWorker& worker, mf_services::ap::PellakTransport& transport,
    msgframework::VirtualRouter& router,
    mf_services::debug_log::DebugLogServiceInterface& debug_log);

using LogStream =
    mf_services::log_stream::LogStreamWithDataLink<186, shared::data_link::kLogPacketBytes>;
// The log stream on the "logs" link (message service 19, channel 33): the
// firmware's multisink, flushed at 90 % of its size while the application
// processor sleeps and every 16384 ticks (0.5 s) while it is awake.
LogStream& GetLogStream(shared::data_link::McuPellakDataLinkWorker& worker,
                        mf_services::ap::PellakTransport& transport,
                        hardware::ap::ApPowerMonitor& ap_power_monitor);

mf_services::time_sync::TimeSyncService& GetTimeSyncService(
    mf_services::ap::PellakTransport& transport);

}  // namespace vek::device::palvine::system
