// The composition root: every queue, dispatcher and service of the firmware
// as static objects of one translation unit, built in a fixed order by the
// ordered static constructors, and the start-up that routes them and starts
// their threads.

#define PW_LOG_MODULE_NAME "MAIN"

#include "vek/device/palvine/composition_root.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "FreeRTOS.h"
#include "boot/init_priority.h"
#include "chre/bt/board/bt_offload_start.h"
#include "krm/platform/frame_check.h"
#include "ppg_found/app_manager.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_thread/thread.h"
#include "task.h"
#include "vek/data_link/mcu_pellak_data_link.h"
#include "vek/device/palvine/adsp_channels.h"
#include "vek/device/palvine/adsp_link.h"
#include "vek/device/palvine/afe/afe_device.h"
#include "vek/device/palvine/algo_worker_device_mgrs.h"
#include "vek/device/palvine/als/als_device.h"
#include "vek/device/palvine/ap_link_services.h"
#include "vek/device/palvine/baro/baro_device.h"
#include "vek/device/palvine/board_unit.h"
#include "vek/device/palvine/bt_mfg_validation.h"
#include "vek/device/palvine/chre_gnss.h"
#include "vek/device/palvine/debug_uart_start.h"
#include "vek/device/palvine/diagnostic_services.h"
#include "vek/device/palvine/display_services.h"
#include "vek/device/palvine/framework_services.h"
#include "vek/device/palvine/fused_temp/fused_temp_sensors.h"
#include "vek/device/palvine/gestures/gesture_sensors.h"
#include "vek/device/palvine/imu/imu_device.h"
#include "vek/device/palvine/input_services.h"
#include "vek/device/palvine/location_services.h"
#include "vek/device/palvine/mag/mag_device.h"
#include "vek/device/palvine/microphone/audio_service.h"
#include "vek/device/palvine/power_monitor/power_monitor_device.h"
#include "vek/device/palvine/ppg_found/ppg_found_collection.h"
#include "vek/device/palvine/render_services.h"
#include "vek/device/palvine/rtt/rtt_sensors.h"
#include "vek/device/palvine/sensor_manager.h"
#include "vek/device/palvine/sensors.h"
#include "vek/device/palvine/shell_environment.h"
#include "vek/device/palvine/skintemp/skintemp_device.h"
#include "vek/device/palvine/socket_services.h"
#include "vek/device/palvine/steps/step_sensors.h"
#include "vek/device/palvine/thread_options.h"
#include "vek/device/palvine/ttw/ttw_sensors.h"
#include "vek/device/palvine/ui_data_services.h"
#include "vek/device/palvine/wear/wear_sensors.h"
#include "vek/device/palvine/wear_comms_services.h"
#include "vek/mf_services/ap/ap_korrima_service.h"
#include "vek/mf_services/ap/buffered_ap_sender.h"
#include "vek/mf_services/bt_offload/bt_offload_rpc_service.h"
#include "vek/mf_services/bt_offload/bt_offload_service.h"
#if defined(VEK_BT_VUD_STAND_IN)
#include "vek/mf_services/bt_offload/bt_vud_server_stand_in.h"
#endif
#include "vek/mf_services/bt_offload/chre_offload_port.h"
#include "vek/mf_services/bt_offload/data_link_client.h"
#include "vek/mf_services/console/console_service.h"
#include "vek/mf_services/debug_log/debug_log_service.h"
#include "vek/mf_services/pellak_data_link/pellak_data_link_worker_service.h"
#include "vek/mf_services/shell/shell_service.h"
#include "vek/msgframework/message_types.h"
#include "vek/msgframework/service_registry.h"
#include "vek/sensors/logging/board_logging.h"
#include "vek/shared/data_link/links.h"
#include "vek/stats/stat_variable.h"
#include "xrb/board.h"

// Controller tests and controls over RPC only where the build allows
// diagnostics (cmake/vek.cmake).
#ifndef VEK_SHELL_DIAGNOSTICS
#define VEK_SHELL_DIAGNOSTICS 0
#endif

#define VEK_COMPOSITION_ROOT __attribute__((init_priority(VEK_INIT_PRIORITY_COMPOSITION_ROOT)))
// Large buffers that live in PSRAM on the device (an ordinary static on the
// host).
#if defined(VEK_MCU)
#define VEK_PSRAM_BSS __attribute__((section(".psram_bss")))
#else
#define VEK_PSRAM_BSS
#endif

namespace vek::device::palvine {
namespace {

using mf_services::ap::ChannelOf;
using mf_services::ap::MessageService;
using msgframework::QueueDispatcher;
namespace messages = msgframework::messages;
using msgframework::QueueLList;
using msgframework::Router;
using msgframework::Service;

// The link to the application processor: its statistics, frames and service.
template <size_t... kIndex>
std::array<mf_services::ap::KorrimaChannelStats, sizeof...(kIndex)> MakeKorrimaChannelStats(
    std::array<pw::metric::Group, sizeof...(kIndex)>& groups, std::index_sequence<kIndex...>) {
  return {mf_services::ap::KorrimaChannelStats(groups[kIndex], static_cast<uint8_t>(kIndex))...};
}
constexpr size_t kKorrimaStatsChannels = 34;  // the side-button channels have none
VEK_COMPOSITION_ROOT pw::metric::Group korrima_llc_group("llc", true);
VEK_COMPOSITION_ROOT pw::metric::Group korrima_mac_group("mac", true);
constexpr const char* kKorrimaChannelGroupNames[kKorrimaStatsChannels] = {
    "sc0",  "sc1",  "sc2",  "sc3",  "sc4",  "sc5",  "sc6",  "sc7",  "sc8",  "sc9",  "sc10", "sc11",
    "sc12", "sc13", "sc14", "sc15", "sc16", "sc17", "sc18", "sc19", "sc20", "sc21", "sc22", "sc23",
    "sc24", "sc25", "sc26", "sc27", "sc28", "sc29", "sc30", "sc31", "sc32", "sc33"};
template <size_t... kIndex>
std::array<pw::metric::Group, sizeof...(kIndex)> MakeKorrimaChannelGroups(
    std::index_sequence<kIndex...>) {
  return {pw::metric::Group(kKorrimaChannelGroupNames[kIndex], true)...};
}
VEK_COMPOSITION_ROOT std::array<pw::metric::Group, kKorrimaStatsChannels> korrima_channel_groups =
    MakeKorrimaChannelGroups(std::make_index_sequence<kKorrimaStatsChannels>());
VEK_COMPOSITION_ROOT mf_services::ap::KorrimaLlcStats korrima_llc_stats(korrima_llc_group);
VEK_COMPOSITION_ROOT mf_services::ap::KorrimaMacStats korrima_mac_stats(korrima_mac_group);
VEK_COMPOSITION_ROOT std::array<mf_services::ap::KorrimaChannelStats, kKorrimaStatsChannels>
    korrima_channel_stats = MakeKorrimaChannelStats(
        korrima_channel_groups, std::make_index_sequence<kKorrimaStatsChannels>());
alignas(4) uint8_t korrima_rx_frame[mf_services::ap::ApKorrimaService::kRxFrameBytes];
krm_llc_Frame korrima_tx_frames[2];
VEK_COMPOSITION_ROOT mf_services::ap::ApKorrimaService korrima_service(
    &xrb::Board::Instance().ap_power_monitor(), /*KorrimaEnableTimeStats=*/false,
    &krm::platform::vek::FrameCheck,
    {korrima_rx_frame, {&korrima_tx_frames[0], &korrima_tx_frames[1]}}, &korrima_llc_stats,
    &korrima_mac_stats, korrima_channel_stats, xrb::Board::Instance().korrima_responder_signal(),
    xrb::Board::Instance().korrima_initiator_signal(), xrb::Board::Instance().korrima_transport());

// The statistics service's buffered sender: channel 20 ("metrics"), every 300 s.
VEK_COMPOSITION_ROOT pw::InlineQueue<mf_services::ap::BufferedApSenderInterface::Packet, 10>
    stats_sender_packets;
constexpr chrono::SteadyClock::duration kStatsSenderPeriod = std::chrono::seconds(300);
VEK_COMPOSITION_ROOT mf_services::ap::BufferedApSender stats_buffered_ap_sender(
    mf_services::kStatsSenderService, "StatsBufferedApSender", stats_sender_packets,
    kStatsSenderPeriod, ChannelOf(MessageService::kMetrics), messages::stats_sender::kEnqueue,
    messages::stats_sender::kFlush, korrima_service.transport(),
    &xrb::Board::Instance().ap_power_monitor());

// The data links' worker: built before the links that register with it.
std::array<shared::data_link::McuPellakDataLinkWorker::Client*, 8> data_link_worker_slots{};
VEK_COMPOSITION_ROOT mf_services::pellak_data_link::PellakDataLinkWorkerService data_link_worker(
    data_link_worker_slots);

// The debug log's buffered sender over the "debuglog_dl" link (message
// service 18, channel 32), every 900 s. Its packet queue lies in PSRAM.
VEK_COMPOSITION_ROOT
shared::data_link::McuPellakDataLinkWithStorage<shared::data_link::kLogPacketBytes, 0, 0>
    debug_log_link(data_link_worker, korrima_service.transport(), MessageService::kDebugLogDataLink,
                   ChannelOf(MessageService::kDebugLogDataLink), system::NewDataLinkSessionId);
VEK_COMPOSITION_ROOT VEK_PSRAM_BSS
    pw::InlineQueue<mf_services::ap::BufferedApSenderInterface::Packet, 6095>
        debug_log_sender_packets;
VEK_COMPOSITION_ROOT pw::metric::Group debug_log_sender_metrics("buffered_ap_sender", true);
mf_services::ap::BufferedApSenderOverDataLink* debug_log_sender_for_timer = nullptr;
VEK_COMPOSITION_ROOT chrono::SteadyTimerAdapter debug_log_sender_timer(
    [](chrono::SteadyClock::time_point) {
      debug_log_sender_for_timer->HandleFlushTimerExpiration();
    });
constexpr chrono::SteadyClock::duration kDebugLogSenderPeriod = std::chrono::seconds(900);
VEK_COMPOSITION_ROOT mf_services::ap::BufferedApSenderOverDataLink debug_log_buffered_ap_sender(
    mf_services::kDebugLogSenderService, "BufferedApSenderOverDataLink", debug_log_link,
    debug_log_sender_packets, debug_log_sender_timer, kDebugLogSenderPeriod,
    messages::debug_log_sender::kEnqueue, messages::debug_log_sender::kFlush,
    messages::debug_log_sender::kDataLinkEvent, &xrb::Board::Instance().ap_power_monitor(),
    debug_log_sender_metrics);
[[maybe_unused]] const bool debug_log_sender_timer_bound =
    (debug_log_sender_for_timer = &debug_log_buffered_ap_sender, true);

// The debug log over its buffered sender; the bytes of PPG-foundation data
// (tag 10) are counted in "dls"/"ppg_found_data".
VEK_COMPOSITION_ROOT pw::metric::Group debug_log_metrics("dls", true);
VEK_COMPOSITION_ROOT pw::metric::TypedMetric<uint32_t> debug_log_ppg_found_data("ppg_found_data",
                                                                                0u,
                                                                                debug_log_metrics);
const std::array<mf_services::debug_log::DebugLogService::TagStatistic, 1> debug_log_tag_statistics{
    {{static_cast<uint16_t>(
          mf_services::debug_log::DebugLogServiceInterface::LogTag::kPpgFoundationData),
      &debug_log_ppg_found_data}}};
VEK_COMPOSITION_ROOT mf_services::debug_log::DebugLogService debug_log_service(
    mf_services::debug_log::DebugLogService::kServiceId, "DebugLog", debug_log_buffered_ap_sender,
    debug_log_tag_statistics);

// The Bluetooth offload link ("btoffload", message service 14, channel 28):
// one 2800-byte packet each way, three received packets queued; its
// buffers lie in PSRAM. Its service on "service_queue" opens it.
constexpr size_t kBtOffloadPacketBytes = mf_services::bt_offload::DataLinkClient::kMaxPacketBytes;
VEK_PSRAM_BSS std::array<std::byte, kBtOffloadPacketBytes + 3> bt_offload_tx_buffer;
VEK_PSRAM_BSS std::array<std::byte, 3 * (kBtOffloadPacketBytes + 3)> bt_offload_rx_storage;
VEK_PSRAM_BSS std::array<std::byte, kBtOffloadPacketBytes> bt_offload_read_buffer;
VEK_COMPOSITION_ROOT mf_services::bt_offload::ChreOffloadPort bt_offload_port;
VEK_COMPOSITION_ROOT pw::metric::Group bt_offload_link_metrics("bt_offload_link", true);
VEK_COMPOSITION_ROOT shared::data_link::ApWaker bt_offload_ap_waker(
    xrb::Board::Instance().ap_power_monitor(), bt_offload_link_metrics);
VEK_COMPOSITION_ROOT shared::data_link::McuPellakDataLink bt_offload_link(
    data_link_worker, korrima_service.transport(), MessageService::kBtOffload,
    ChannelOf(MessageService::kBtOffload), bt_offload_tx_buffer, bt_offload_rx_storage,
    kBtOffloadPacketBytes, kBtOffloadPacketBytes,
    /*send_sync_on_every_datagram_count_freed=*/28, system::NewDataLinkSessionId,
    &bt_offload_ap_waker);
VEK_COMPOSITION_ROOT mf_services::bt_offload::DataLinkClient bt_offload_client(
    bt_offload_link, bt_offload_port, bt_offload_read_buffer);
// Its packet ids ("bt_offload"/"packet_id") beside the link's wake-ups.
[[maybe_unused]] const bool bt_offload_metrics_registered =
    (bt_offload_link_metrics.Add(bt_offload_client.metrics()), true);
VEK_COMPOSITION_ROOT mf_services::bt_offload::BtOffloadService bt_offload_service(
    bt_offload_port, &mf_services::bt_offload::ChreOffloadPort::RequireStarted,
    {system::GetBtMfgValidation(bt_offload_port), &bt_offload_client});
// The offload's RPC service: the snoop log for the AP's Bluetooth stack, and
// the controller's tests where diagnostics are allowed.
VEK_PSRAM_BSS
std::array<std::byte, mf_services::bt_offload::BtOffloadRpcService::kSnoopSnapshotBytes>
    bt_offload_snoop_snapshot;
VEK_COMPOSITION_ROOT mf_services::bt_offload::BtOffloadRpcService bt_offload_rpc_service(
    bt_offload_port, bt_offload_snoop_snapshot, /*diagnostics=*/VEK_SHELL_DIAGNOSTICS != 0,
    {system::GetBtMfgValidation(bt_offload_port)});

VEK_COMPOSITION_ROOT Router router;

// The console channel into the debug shell.
VEK_COMPOSITION_ROOT mf_services::console::ConsoleService console_service(
    &korrima_service.transport());

// Each queue's services, in set-up order. A service joins its queue's list
// when it is built.
std::array<Service*, 1> log_services{&system::GetLogStream(
    data_link_worker, korrima_service.transport(), xrb::Board::Instance().ap_power_monitor())};
std::array<Service*, 1> ap_services{&data_link_worker};
std::array<Service*, 1> pmic_services{&system::GetPmicService()};
std::array<Service*, 1> render_services{
    &system::GetRenderService(data_link_worker, korrima_service.transport())};
std::array<Service*, 19> service_services{
    &system::GetBrightnessService(korrima_service.transport()),
    &console_service,
    &debug_log_buffered_ap_sender,
    &stats_buffered_ap_sender,
    &debug_log_service,
    &system::GetEventPublisherService(),
    &system::GetMfStatisticsService(),
    &system::GetMlService(),
    &system::GetPwRpcServer(data_link_worker, korrima_service.transport(), router,
                            debug_log_service),
    &system::GetStatsService(stats_buffered_ap_sender),
    &system::GetTimeSyncService(korrima_service.transport()),
    &system::GetPowerTempCompensationService(),
    &bt_offload_service,
    &system::GetSocketManagerService(),
    &system::GetSocketManagerTestClient(),
    &system::GetWearCommsOffloadService(),
    &system::GetOffloadLocationService(),
    &system::GetLocationService(),
    &system::GetUiDataService()};
// The audio service with its gesture handler (channel 16; samples to the
// debug log).
std::array<Service*, 1> audio_services{
    &microphone::GetAudioService(korrima_service.transport(), debug_log_service)};
// The display service (ServiceId 9) on its own queue and thread.
std::array<Service*, 1> display_services{&system::GetDisplayServiceV3()};
// The side-button, touch and bus-arbitration services (channels 34, 25, 35).
std::array<Service*, 3> rsb_touch_services{
    &system::GetRsbService(korrima_service.transport()),
    &system::GetTouchService(korrima_service.transport()),
    &system::GetRsbTouchArbitrationService(korrima_service.transport())};

// 1. Log queue.
VEK_COMPOSITION_ROOT QueueDispatcher log_dispatcher("log_service_queue", router, log_services);
// 2. AP queue.
VEK_COMPOSITION_ROOT QueueDispatcher ap_dispatcher("ap_service_queue", router, ap_services);
// 7. PMIC queue.
VEK_COMPOSITION_ROOT QueueDispatcher pmic_dispatcher("pmic_queue", router, pmic_services);
// 8. Render queue.
VEK_COMPOSITION_ROOT QueueDispatcher render_dispatcher("render_queue", router, render_services);
// 11. The shell's bare queue and the shell service.
VEK_COMPOSITION_ROOT QueueLList shell_queue(router, "shell_queue");
VEK_COMPOSITION_ROOT mf_services::shell::ShellService shell_service(shell_queue);
// 14. Service queue.
VEK_COMPOSITION_ROOT QueueDispatcher service_dispatcher("service_queue", router, service_services);
// 15. Audio, display and RSB/touch queues.
VEK_COMPOSITION_ROOT QueueDispatcher audio_dispatcher("audio_queue", router, audio_services);
VEK_COMPOSITION_ROOT QueueDispatcher display_dispatcher("display_queue", router, display_services);
VEK_COMPOSITION_ROOT QueueDispatcher rsb_touch_dispatcher("rsb_touch_queue", router,
                                                          rsb_touch_services);

// 16. The sensor manager (the IMU and the front end come on their own worker
// groups; on the algorithm worker the board's fifteen managers,
// algo_worker_device_mgrs.h: the step, heart-rate, wrist-raise, wear,
// raise-to-talk, one-handed gesture (with the debug log),
// misaligned-charger and glanceability sensors and the front end's
// operation telemetry; the magnetometers, the light sensor, the barometer,
// the skin-temperature chips, the fused temperature sensors over them, the
// power monitors and the PMIC state monitor on the default worker).
// Both lists are filled with the other statics (as the managers' own
// statics are): the sensor manager, built before them, takes each list's
// place and full length and reads the entries when its stages start (the
// default worker's unused slots stay null).
std::array<vek::sensors::DeviceMgrBase*, system::kAlgoWorkerDeviceMgrs> AlgoWorkerList() {
  std::array<vek::sensors::DeviceMgrBase*, system::kAlgoWorkerDeviceMgrs> list{};
  const pw::span<vek::sensors::DeviceMgrBase* const> mgrs =
      system::AlgoWorkerDeviceMgrs(debug_log_service);
  PW_CHECK_UINT_EQ(mgrs.size(), list.size());
  std::copy(mgrs.begin(), mgrs.end(), list.begin());
  return list;
}
std::array<vek::sensors::DeviceMgrBase*, system::kAlgoWorkerDeviceMgrs> algo_worker_device_mgrs =
    AlgoWorkerList();
// The magnetometers (their own Part's manager, not among the board's
// chips), the board's chips in the board's order (board_unit.h: the first
// board's ambient light, barometer, PAC1934 where the build carries it and
// skin temperature; the second board's ambient light, skin temperature and
// barometer), the fused temperature sensors over them and the PMIC state
// monitor.
constexpr size_t kMaxDefaultWorkerDeviceMgrs = 9;
struct DefaultWorkerList {
  std::array<vek::sensors::DeviceMgrBase*, kMaxDefaultWorkerDeviceMgrs> mgrs{};
  size_t size = 0;
  void Add(vek::sensors::DeviceMgrBase* mgr) {
    PW_CHECK_UINT_LT(size, mgrs.size());
    mgrs[size++] = mgr;
  }
};
DefaultWorkerList DefaultWorkerDeviceMgrs() {
  DefaultWorkerList list;
  list.Add(&mag::GetDeviceMgr());
  for (vek::sensors::DeviceMgrBase* chip : board_unit::DefaultWorkerDeviceMgrs()) list.Add(chip);
  // The fused temperatures over the board's chips.
  list.Add(&fused_temp::FusedAmbientTemperatureMgr());
  list.Add(&fused_temp::FusedSkinTemperatureMgr());
  list.Add(&fused_temp::HeatFlowMetricMgr());
  // The PMIC state monitor (the power monitors' Part, in every build).
  list.Add(&power_monitor::GetPmicMonitorMgr());
  return list;
}
DefaultWorkerList default_worker_device_mgrs = DefaultWorkerDeviceMgrs();
VEK_COMPOSITION_ROOT system::sensors::SensorManager sensor_manager(algo_worker_device_mgrs,
                                                                   default_worker_device_mgrs.mgrs);

void StartDispatcher(const pw::thread::freertos::Options& options, QueueDispatcher& dispatcher) {
  pw::thread::DetachedThread(options, [&dispatcher] { dispatcher.Run(); });
}

}  // namespace

namespace system {

Router& GetRouter() { return router; }

mf_services::ap::PellakTransport& GetApTransport() { return korrima_service.transport(); }

mf_services::ap::BufferedApSenderInterface& GetStatsServiceBufferedApSender() {
  return stats_buffered_ap_sender;
}

mf_services::ap::BufferedApSenderInterface& GetDebugLogServiceBufferedApSender() {
  return debug_log_buffered_ap_sender;
}

QueueDispatcher& GetDispatcher(Dispatcher which) {
  switch (which) {
    case Dispatcher::kLog:
      return log_dispatcher;
    case Dispatcher::kAp:
      return ap_dispatcher;
    case Dispatcher::kPmic:
      return pmic_dispatcher;
    case Dispatcher::kRender:
      return render_dispatcher;
    case Dispatcher::kService:
      return service_dispatcher;
    case Dispatcher::kAudio:
      return audio_dispatcher;
    case Dispatcher::kDisplay:
      return display_dispatcher;
    case Dispatcher::kRsbTouch:
      return rsb_touch_dispatcher;
  }
  PW_CRASH("Unknown dispatcher %d", static_cast<int>(which));
}

QueueLList& GetShellQueue() { return shell_queue; }

shared::data_link::McuPellakDataLinkWorker& GetDataLinkWorker() { return data_link_worker; }

}  // namespace system

void Main() {
  stats::StatVars::is_initialized_ = true;
  xrb::Board::Instance().Init();
  // Not among the start-up steps: the session-id and PPG-foundation random
  // sources take the board's random generator as soon as it is there.
  system::UseRandomGeneratorForSessionIds(&xrb::Board::Instance().random_generator());
  ::chre::ppg_found::UseRandomGenerator(&xrb::Board::Instance().random_generator());
  pw::thread::DetachedThread(system::InitTaskThreadOptions(), [] { InitTask::Run(); });
  vTaskStartScheduler();
}

void InitTask::Run() {
  xrb::Board::Instance().PostSchedulerInit();
  PW_LOG_INFO("In InitTask");
  // Not among the start-up steps, placed before the sensor framework, which
  // takes them: the AFE's and the IMU's device managers, the local GNSS
  // engine and the context hub's GNSS providers.
  sensor_manager.SetAfeDeviceMgr(&afe::GetDeviceMgr());
  sensor_manager.SetImuDeviceMgr(&imu::GetDeviceMgr());
  system::StartLocalGnssEngine();
  system::sensors::SetChreGnssProviders(system::GetLocationService().location_provider(),
                                        system::GetLocationService().measurement_provider());
  system::sensors::Init(sensor_manager);
  // Not among the start-up steps, placed after the sensor framework, which
  // they use: the board's sensor logging, the PPG-foundation collection, the
  // Bluetooth offload and the offloaded sockets' routing.
  ::vek::sensors::logging::StartBoardLogging(debug_log_service,
                                             &system::GetEventPublisherService().publisher());
  ppg_found::StartPpgFoundCollection(debug_log_service);
  chre::StartBluetoothOffload(system::BluetoothRxThreadOptions(),
                              system::BluetoothWorkerThreadOptions());
#if defined(VEK_BT_VUD_STAND_IN)
  // The host image's stand-in for the MCU's server of the legacy HAL's
  // sensor-framework road to the controller (not part of this firmware on
  // the device), on the offload's host client.
  {
    static refcount::reffed_ptr<mf_services::bt_offload::BtVudServerStandIn> bt_vud_server =
        refcount::AdoptRef(new (vud::kVudHeapMain)
                               mf_services::bt_offload::BtVudServerStandIn(bt_offload_port));
    PW_CHECK(bt_vud_server->Start(), "The Bluetooth server of the sensor framework did not start");
  }
#endif
  system::StartSocketRouting();
  // Not among the start-up steps, placed before the shell task so that its
  // first line finds them: the shell's environment, the diagnostic RPC
  // services on the shell, and the Bluetooth-offload RPC service.
  system::InstallShellEnvironment(shell_service);
  system::RegisterDiagnosticRpcServices(
      system::GetPwRpcServer(data_link_worker, korrima_service.transport(), router,
                             debug_log_service)
          .server(),
      shell_service);
  system::GetPwRpcServer(data_link_worker, korrima_service.transport(), router, debug_log_service)
      .server()
      .RegisterService(bt_offload_rpc_service);
  xrb::StartSablenTasks();
  hardware::adsp::RegisterAllChannels();

  ap_dispatcher.AddServiceRoutes();
  audio_dispatcher.AddServiceRoutes();
  display_dispatcher.AddServiceRoutes();
  pmic_dispatcher.AddServiceRoutes();
  rsb_touch_dispatcher.AddServiceRoutes();
  render_dispatcher.AddServiceRoutes();
  service_dispatcher.AddServiceRoutes();
  router.AddRoute(&shell_service, &shell_queue);

  korrima_service.Start(system::ApKorrimaThreadOptions(), system::ApKorrimaProxyThreadOptions());

  log_dispatcher.AddServiceRoutes();
  StartDispatcher(system::ApLogThreadOptions(), log_dispatcher);
  system::RegisterDebugUartLogEnabler();

  StartDispatcher(system::ApTaskThreadOptions(), ap_dispatcher);
  StartDispatcher(system::AudioTaskThreadOptions(), audio_dispatcher);
  StartDispatcher(system::PmicThreadOptions(), pmic_dispatcher);
  StartDispatcher(system::RenderTaskThreadOptions(), render_dispatcher);
  StartDispatcher(system::DisplayTaskThreadOptions(), display_dispatcher);
  StartDispatcher(system::ServiceTaskThreadOptions(), service_dispatcher);
  StartDispatcher(system::RsbTouchTaskThreadOptions(), rsb_touch_dispatcher);
  system::StartDebugUartReader();
  adsp::StartSensorProxy();
}

}  // namespace vek::device::palvine

namespace vek::tasks {

msgframework::Service& ServiceRegistry::GetServiceOrDie(GloballyAvailableServiceId id) {
  switch (id) {
    case GloballyAvailableServiceId::kDebugLog:
      return device::palvine::debug_log_service;
    case GloballyAvailableServiceId::kShell:
      return device::palvine::shell_service;
    case GloballyAvailableServiceId::kEventPublisher:
      return device::palvine::system::GetEventPublisherService();
    case GloballyAvailableServiceId::kMl:
      return device::palvine::system::GetMlService();
    case GloballyAvailableServiceId::kSocketManager:
      return device::palvine::system::GetSocketManagerService();
    case GloballyAvailableServiceId::kSocketManagerTestClient:
      return device::palvine::system::GetSocketManagerTestClient();
    case GloballyAvailableServiceId::kUiData:
      return device::palvine::system::GetUiDataService();
    case GloballyAvailableServiceId::kWearCommsOffload:
      return device::palvine::system::GetWearCommsOffloadService();
    case GloballyAvailableServiceId::kStats:
      return device::palvine::system::GetStatsService(
          device::palvine::system::GetStatsServiceBufferedApSender());
    default:
      break;
  }
  PW_CRASH("Invalid ServiceId: %hhu", static_cast<uint8_t>(id));
}

}  // namespace vek::tasks
