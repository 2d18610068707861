// mcu_supervisord: the MCU supervisor daemon. Checks that the watch has an
// MCU, reads the firmware image it runs (token database and manifest), then
// brings up its long-lived parts in a fixed order and stays alive:
// the UART and service loops, the "Logs" link, the statistics reporter,
// the RPC link pool, the MCU log decoder, the UART reader, the crash
// reporter, the debug-log and statistics receivers, the snapshot thread and
// the trace-buffer thread that lets go of the start-up wake lock.
//
// The MCU's logs reach the "MCU" decoder from the "Logs" link until the
// first "stream" line arrives on the UART, and from the UART after that.
//
// Before its services the daemon boots the MCU with the image loader of
// the MCU type (the Apollo boot sequence, or the NXP download).
//
// Once the UART is read and the receivers are open, the supervision of the
// running MCU starts (supervision.h): the watchdog, the control sockets and
// the tunnel, the UART event handlers, later the settings sync and, with
// the binder thread pool, the management service.

#include <android/binder_process.h>
#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "android-base/properties.h"
#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/base/mcu_lines.h"
#include "mcu_supervisord/base/process_utils.h"
#include "mcu_supervisord/boot/mcu_image_loader.h"
#include "mcu_supervisord/crash/crash_reporter.h"
#include "mcu_supervisord/crash/request_snapshot_rpc.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "mcu_supervisord/debug_log/debug_log_receiver.h"
#include "mcu_supervisord/image/firmware_image.h"
#include "mcu_supervisord/image/vek_manifest.h"
#include "mcu_supervisord/io_loop/io_loop.h"
#include "mcu_supervisord/mcu_log/mcu_log_decoder.h"
#include "mcu_supervisord/mcu_log/mcu_uart.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"
#include "mcu_supervisord/stats/stats_helper.h"
#include "mcu_supervisord/stats/stats_receiver.h"
#include "supervision.h"
#include "vek/deviceinfo/deviceinfo.h"

namespace mcu_supervisord {
namespace {

using vek::shared::data_link::VekDataLink;

constexpr char kDownloadCompleteProperty[] = "vendor.blhost.fw.download.complete";
constexpr auto kTraceBufferDelay = std::chrono::seconds(20);

// Set where the MCU's host image is started directly rather than from its
// reset through the simulated boot chain (a test that runs the image
// itself): the image is read but not booted.
constexpr char kMcuBootsItselfProperty[] = "ro.vendor.sim.mcu_boots_itself";

int Run() {
  SUP_LOG(INFO, "MCU Management Daemon started.");
  const std::string uart_path = GetMcuUartPath();
  if (!isMcuAvailable()) stopMcuDaemon("the MCU is not available.");

  AcquireWakeLock();
  umask(037);
  ReportVekState(kVekStateBooting);

  auto uart_loop = std::make_unique<ThreadedIoLoop>();
  auto service_loop = std::make_unique<ThreadedIoLoop>();
  SUP_LOG(DEBUG, "VEK updates from APEX enabled");

  std::unique_ptr<vek::shared::data_link::DataLink> logs_link;
  std::shared_ptr<StatsHelper> stats_helper;
  std::unique_ptr<DataLinkPool> link_pool;
  std::unique_ptr<McuLogDecoderAndLogger> log_decoder;
  std::unique_ptr<McuDataLinkLogHandler> link_log_handler;
  std::unique_ptr<McuUart> uart;
  std::unique_ptr<McuUartLogHandler> uart_log_handler;
  std::unique_ptr<McuUartLogStreamHandler> uart_stream_handler;
  std::unique_ptr<CrashReporter> crash_reporter;
  std::unique_ptr<DebugLogReceiver> debug_log_receiver;
  std::unique_ptr<StatsReceiver> stats_receiver;
  std::unique_ptr<Supervision> supervision;
  auto failure_exit = [&]() {
    supervision.reset();
    stats_receiver.reset();
    debug_log_receiver.reset();
    uart.reset();
    crash_reporter.reset();
    uart_stream_handler.reset();
    uart_log_handler.reset();
    link_log_handler.reset();
    log_decoder.reset();
    link_pool.reset();
    stats_helper.reset();
    logs_link.reset();
    uart_loop->StopAndJoin();
    service_loop->StopAndJoin();
    return -1;
  };

  logs_link = vek::shared::data_link::CreateVekDataLink(VekDataLink::kLogs);
  if (logs_link == nullptr) {
    SUP_LOG(ERROR, "Failed to create Logs Data Link");
    return failure_exit();
  }
  stats_helper = std::make_shared<StatsHelper>();
  stats_helper->StartWorkerThreadInBackground();
  link_pool = std::make_unique<DataLinkPool>(
      std::vector<VekDataLink>{VekDataLink::kRpc0, VekDataLink::kRpc1});

  const int32_t mcu_type = vek::deviceinfo::GetMcuType();
  std::unique_ptr<McuImageLoader> loader;
  if (mcu_type == 3) {
    loader = std::make_unique<NxpMcuImageLoader>();
  } else if (mcu_type == 1) {
    ApolloBootEnvironment environment;
    const int32_t type = vek::deviceinfo::GetDeviceType();
    environment.debug_log_transport = type == 1 || type == 5
                                          ? DebugLogReceiver::Transport::kPellak
                                          : DebugLogReceiver::Transport::kDataLink;
    loader = std::make_unique<ApolloMcuImageLoader>(stats_helper, &uart_loop->loop(), *logs_link,
                                                    *link_pool, std::move(environment));
  } else {
    SUP_LOG(ERROR, "Unsupported MCU type: %d", mcu_type);
    return failure_exit();
  }
  const bool initialised = loader->DoInit();
  loader->set_init_success(initialised);
  if (!initialised) {
    SUP_LOG(ERROR, "Failed to load MCU image");
    android::base::SetProperty(kDownloadCompleteProperty, "false");
    return failure_exit();
  }
  if (android::base::GetBoolProperty(kMcuBootsItselfProperty, false)) {
    SUP_LOG(INFO, "The MCU boots on its own: not booting it");
    internal::SaveMcuFirmwarePathToProperty(loader->GetFirmwareLocation().path.string());
  } else if (!loader->DoBootMcu()) {
    SUP_LOG(ERROR, "Failed to boot MCU");
    android::base::SetProperty(kDownloadCompleteProperty, "false");
    return failure_exit();
  }
  android::base::SetProperty(kDownloadCompleteProperty, "true");
  const std::shared_ptr<pw::tokenizer::Detokenizer> detokenizer = loader->GetDetokenizer();
  const std::shared_ptr<const VekManifest> manifest = loader->GetManifest();
  if (detokenizer == nullptr) {
    SUP_LOG(WARN, "No token database: tokenized MCU logs cannot be decoded");
  }

  log_decoder =
      std::make_unique<McuLogDecoderAndLogger>("MCU", detokenizer, false, nullptr, stats_helper);
  link_log_handler = std::make_unique<McuDataLinkLogHandler>(*logs_link, "McuDataLinkLogHandler",
                                                             log_decoder.get());
  link_log_handler->Open();

  uart = std::make_unique<McuUart>(&uart_loop->loop(), uart_path, B115200);
  uart_log_handler = std::make_unique<McuUartLogHandler>(log_decoder.get());
  uart_stream_handler =
      std::make_unique<McuUartLogStreamHandler>(log_decoder.get(), link_log_handler.get());
  uart->addHandler("log", uart_log_handler.get());
  uart->addHandler("stream", uart_stream_handler.get());

  const bool crash_signal_on_gpio =
      manifest != nullptr && manifest->IsFeatureEnabled(kCrashSignalOnGpioFeature);
  SUP_LOG(INFO, "Listening to %s for crash signal", crash_signal_on_gpio ? "GPIO" : "UART");

  crash_reporter = std::make_unique<CrashReporter>(detokenizer, crash_signal_on_gpio);
  if (crash_signal_on_gpio) {
    crash_reporter->ConfigureGpioWakeup(uart_loop->loop());
  } else {
    uart->addHandler("crash", crash_reporter.get());
  }

  if (!uart->Open()) {
    SUP_LOG(ERROR, "Failed opening MCU UART");
    return failure_exit();
  }

  const int32_t device_type = vek::deviceinfo::GetDeviceType();
  debug_log_receiver = std::make_unique<DebugLogReceiver>(
      &service_loop->loop(), crash_reporter.get(),
      device_type == 1 || device_type == 5 ? DebugLogReceiver::Transport::kPellak
                                           : DebugLogReceiver::Transport::kDataLink);
  debug_log_receiver->OpenInBackground();

  stats_receiver = std::make_unique<StatsReceiver>(service_loop->loop(), stats_helper);
  stats_receiver->OpenInBackground();

  // ---- Supervision of the running MCU: watchdog, servers, tunnel, handlers.
  supervision =
      Supervision::Start(SupervisionContext{uart_loop->loop(), service_loop->loop(), *uart,
                                            *link_pool, *crash_reporter, manifest, stats_helper});
  if (supervision == nullptr) return failure_exit();
  // ---- End of supervision start.

  // A crash signalled on GPIO left its snapshot on the MCU.
  std::thread snapshot_thread([&link_pool, &crash_reporter, crash_signal_on_gpio] {
    if (crash_signal_on_gpio) RequestSnapshotRpc(*link_pool, *crash_reporter);
  });
  snapshot_thread.detach();

  std::thread trace_buffer_thread([crash_signal_on_gpio] {
    std::this_thread::sleep_for(kTraceBufferDelay);
    if (!crash_signal_on_gpio) SendSablenRpc("TraceBufferCrash");
    ReleaseWakeLock();
  });
  trace_buffer_thread.detach();

  supervision->StartSettingsSync();
  ReportVekState(kVekStateRunning);
  ABinderProcess_setThreadPoolMaxThreadCount(0);
  ABinderProcess_startThreadPool();
  supervision->StartManagementService();

  // The UART loop's thread does not end.
  while (true) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace
}  // namespace mcu_supervisord

int main() { return mcu_supervisord::Run(); }
