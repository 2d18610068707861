#include "mcu_supervisord/boot/mcu_image_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "android-base/properties.h"
#include "mcu_supervisord/base/file_utils.h"
#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/base/process_utils.h"
#include "mcu_supervisord/boot/apollo_coredump.h"
#include "mcu_supervisord/boot/main_image_loader.h"
#include "mcu_supervisord/boot/stage_loaders.h"
#include "mcu_supervisord/crash/request_snapshot_rpc.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"

namespace mcu_supervisord {

using namespace std::chrono_literals;

namespace {

void ClearLastBootPathAtExit() { internal::ClearMcuFirmwarePathToProperty(); }

// Stores the booted image's path; it is cleared again when the process
// ends normally.
void RecordBootedImage(const std::string& path) {
  internal::SaveMcuFirmwarePathToProperty(path);
  static const bool registered = [] { return std::atexit(ClearLastBootPathAtExit) == 0; }();
  (void)registered;
}

// The listeners of one boot call: the bootloaders' logs and crash signals
// on the UART, their logs on the "Logs" link and the debug-log receiver.
class VblDebugLog {
 public:
  VblDebugLog(IoLoop* loop, const std::string& uart_path,
              std::shared_ptr<pw::tokenizer::Detokenizer> detokenizer, bool crash_signal_on_gpio,
              vek::shared::data_link::DataLink& logs_link,
              std::shared_ptr<base_stats_helper::BaseStatsHelper> stats,
              DebugLogReceiver::Transport debug_log_transport)
      : crash_signal_on_gpio_(crash_signal_on_gpio),
        uart_(loop, uart_path, B115200),
        crash_reporter_(detokenizer, crash_signal_on_gpio),
        decoder_("MCU", detokenizer, false, nullptr, std::move(stats)),
        link_log_handler_(logs_link, "VblDataLinkLogHandler", &decoder_),
        uart_log_handler_(&decoder_),
        uart_stream_handler_(&decoder_, &link_log_handler_),
        loop_(loop),
        debug_log_transport_(debug_log_transport) {}
  ~VblDebugLog() {
    Deinit();
    link_log_handler_.Close();
  }

  CrashReporter& crash_reporter() { return crash_reporter_; }
  // While listening.
  DebugLogReceiver& debug_log_receiver() { return *debug_log_receiver_; }

  void Listen() {
    uart_.addHandler("log", &uart_log_handler_);
    uart_.addHandler("stream", &uart_stream_handler_);
    if (!crash_signal_on_gpio_) uart_.addHandler("crash", &crash_reporter_);
    uart_.addHandler("event", &event_logger_);
    if (!uart_.Open()) {
      SUP_LOG(WARN,
              "Failed opening MCU UART. Cannot receive bootloader logs or crash notifications");
      RemoveHandlers();
    }
    uart_listening_ = true;
    link_log_handler_.Open();
    // A receiver opens once: each attempt has its own.
    debug_log_receiver_ =
        std::make_unique<DebugLogReceiver>(loop_, &crash_reporter_, debug_log_transport_);
    debug_log_receiver_->OpenInBackground();
    readers_open_ = true;
  }

  void Deinit() {
    if (uart_listening_) {
      uart_.Close();
      RemoveHandlers();
      uart_listening_ = false;
    }
    if (readers_open_) {
      debug_log_receiver_->CloseBlocking();
      debug_log_receiver_.reset();
      link_log_handler_.Close();
      readers_open_ = false;
    }
    decoder_.MarkNotInitialized();
  }

 private:
  void RemoveHandlers() {
    uart_.removeHandler(&uart_log_handler_);
    uart_.removeHandler(&uart_stream_handler_);
    if (!crash_signal_on_gpio_) uart_.removeHandler(&crash_reporter_);
    uart_.removeHandler(&event_logger_);
  }

  const bool crash_signal_on_gpio_;
  McuUart uart_;
  CrashReporter crash_reporter_;
  McuLogDecoderAndLogger decoder_;
  McuDataLinkLogHandler link_log_handler_;
  McuUartLogHandler uart_log_handler_;
  McuUartLogStreamHandler uart_stream_handler_;
  ApolloBootEventLogger event_logger_;
  IoLoop* const loop_;
  const DebugLogReceiver::Transport debug_log_transport_;
  std::unique_ptr<DebugLogReceiver> debug_log_receiver_;
  bool uart_listening_ = false;
  bool readers_open_ = false;
};

// Waits (bounded) until the UART's node opens.
void WaitForUart(const std::string& path) {
  const auto start = pw::chrono::SystemClock::now();
  while (true) {
    const int fd = vek::pathroot::Open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      close(fd);
      return;
    }
    if (pw::chrono::SystemClock::now() - start >= kUartWaitLimit) {
      SUP_LOG(ERROR, "MCU UART %s did not appear within %lld s", path.c_str(),
              static_cast<long long>(kUartWaitLimit.count()));
      return;
    }
    pw::chrono::stl::SleepFor(100ms);
  }
}

}  // namespace

// --------------------------------------------------------------------- base

std::shared_ptr<pw::tokenizer::Detokenizer> McuImageLoader::GetDetokenizer() const {
  if (!init_success_) {
    SUP_LOG(ERROR, "Cannot get detokenizer if init failed");
    return nullptr;
  }
  return detokenizer_;
}

std::shared_ptr<const VekManifest> McuImageLoader::GetManifest() const {
  if (!init_success_) {
    SUP_LOG(ERROR, "Cannot get manifest if init failed");
    return nullptr;
  }
  return manifest_;
}

bool McuImageLoader::IsFeatureInManifestAndEnabled(uint32_t name_hash) const {
  return manifest_ != nullptr && manifest_->IsFeatureEnabled(name_hash);
}

// ------------------------------------------------------------------- Apollo

ApolloMcuImageLoader::ApolloMcuImageLoader(
    std::shared_ptr<base_stats_helper::BaseStatsHelper> stats, IoLoop* uart_loop,
    vek::shared::data_link::DataLink& logs_link, DataLinkPool& link_pool,
    ApolloBootEnvironment environment)
    : stats_(std::move(stats)),
      uart_loop_(uart_loop),
      logs_link_(logs_link),
      link_pool_(link_pool),
      environment_(std::move(environment)) {}

bool ApolloMcuImageLoader::DoInit() {
  internal::ClearMcuFirmwarePathToProperty();
  pw::Result<std::string> name = GetApolloMcuImageElfFileName();
  if (!name.ok()) return false;
  SUP_LOG(DEBUG, "MCU updates supported; checking if an update is available");
  location_ = GetMcuFirmwareLocationFromApex(*name);
  firmware_path_ = location_.path.string();
  SUP_LOG(DEBUG, "Firmware image path: %s'", firmware_path_.c_str());
  pw::Result<std::shared_ptr<pw::tokenizer::Detokenizer>> detokenizer =
      GetDetokenizerFromElfFile(firmware_path_);
  if (detokenizer.ok()) {
    detokenizer_ = *detokenizer;
  } else {
    SUP_LOG(DEBUG, "Failed to create MCU token database");
  }
  if (std::unique_ptr<VekManifest> manifest =
          VekManifest::LoadFromFile(firmware_path_, VekManifest::AppManifest::kDiagnostic)) {
    SUP_LOG(INFO, "VEK manifest loaded successfully");
    manifest_ = std::move(manifest);
  }
  return true;
}

void ApolloMcuImageLoader::LogBootloadingProcessStarted() {
  boot_telemetry::LogBootEvent(stats_.get(), boot_telemetry::kBootStarted);
}

void ApolloMcuImageLoader::LogBootloadingProcessWatchdogExpired() {
  boot_telemetry::LogBootEvent(stats_.get(), boot_telemetry::kBootWatchdogExpired);
}

std::unique_ptr<Watchdog> ApolloMcuImageLoader::CreateBootWatchdog() {
  return std::make_unique<Watchdog>(kBootWatchdogTimeoutMs, [this] {
    LogBootloadingProcessWatchdogExpired();
    SUP_FATAL("Crash: MCU boot watchdog timer expired, restarting mcu_supervisord");
  });
}

pw::Status ApolloMcuImageLoader::DoBootMcuWithStatus() {
  LogBootloadingProcessStarted();
  apollo_sbl_loader::ApolloSblLoader sbl(stats_, environment_.open_uart);
  (void)sbl.ProcessImageFile(firmware_path_);
  vbl_loader::VblLoader vbl(stats_, environment_.open_uart);
  if (pw::Status s = vbl.ProcessImageFile(firmware_path_); !s.ok()) return s;
  main_image_loader::MainImageLoader main_image(stats_, *environment_.fd_interface);
  if (pw::Status s = main_image.ProcessImageFile(firmware_path_); !s.ok()) return s;
  std::unique_ptr<Watchdog> watchdog = CreateBootWatchdog();

  const bool crash_signal_on_gpio = IsFeatureInManifestAndEnabled(kCrashSignalOnGpioFeature);
  SUP_LOG(INFO, "Listening to %s for crash signal", crash_signal_on_gpio ? "GPIO" : "UART");
  const std::string uart_path = GetMcuUartPath();
  WaitForUart(uart_path);
  VblDebugLog listeners(uart_loop_, uart_path, detokenizer_, crash_signal_on_gpio, logs_link_,
                        stats_, environment_.debug_log_transport);
  if (crash_signal_on_gpio && uart_loop_ != nullptr) {
    listeners.crash_reporter().ConfigureGpioWakeup(*uart_loop_);
  }

  bool coredump_retrieved = false;
  while (true) {
    watchdog->Pet();
    ResetApolloMcuPinsState().IgnoreError();
    ResetMcu();
    if (sbl.ImageRecoveryNeeded()) {
      if (pw::Status s = sbl.LoadImage(); !s.ok()) return s;
      vbl.MarkImageUpdateNeeded();
    }
    if (pw::Status s = vbl.LoadImage(); !s.ok()) return s;
    listeners.Listen();
    pw::chrono::stl::SleepFor(1s);
    if (crash_signal_on_gpio) {
      RequestSnapshotRpc(link_pool_, listeners.crash_reporter());
    } else {
      SendSablenRpc("TraceBufferCrash");
    }
    if (android::base::GetBoolProperty(kAutoRetrieveCoredumpProperty, true) &&
        !coredump_retrieved) {
      watchdog->Pet();
      apollo_coredump::ApolloCoredumpProtocol coredump(*environment_.fd_interface);
      const pw::Status status = coredump.HandleCoredump();
      if (!status.ok()) {
        SUP_LOG(ERROR, "Core dump transfer failed with status: %s", status.str());
      }
      coredump_retrieved = status.ok();
      watchdog->Pet();
    }
    if (!main_image.EstablishConnection()) {
      SUP_LOG(ERROR, "Unable to establish connection with MCU VBL image");
      vbl.MarkImageUpdateNeeded();
      listeners.Deinit();
      continue;
    }
    if (listeners.debug_log_receiver().snapshot_in_progress()) {
      SUP_LOG(INFO, "Waiting for snapshot to be transferred...");
      if (!listeners.debug_log_receiver().snapshot_done().try_acquire_for(500ms)) {
        SUP_LOG(ERROR, "Timed out waiting for snapshot transfer");
      }
    }
    if (pw::Status s = main_image.LoadImage(); !s.ok()) return s;
    listeners.Deinit();
    SUP_LOG(INFO, "MCU boot actions completed");
    RecordBootedImage(firmware_path_);
    vbl.ResetBootCount();
    return pw::OkStatus();
  }
}

// ---------------------------------------------------------------------- NXP

bool NxpMcuImageLoader::DoInit() {
  internal::ClearMcuFirmwarePathToProperty();
  pw::Result<std::string> name = GetNxpMcuFirmwareName();
  if (!name.ok()) return false;
  location_ = GetMcuFirmwareLocationFromApex(*name);
  SUP_LOG(DEBUG, "Firmware from McuFirmwareLocation: name: '%s', path: '%s'",
          location_.name.c_str(), location_.path.c_str());
  BinaryImageLoader image = BinaryImageLoader::Load(location_.path.string());
  if (!image.status().ok()) {
    SUP_LOG(ERROR, "Failed to process firmware image: %s", image.status().str());
    return false;
  }
  image_.emplace(std::move(image));
  detokenizer_ = image_->GetDetokenizer();
  if (detokenizer_ == nullptr) {
    SUP_LOG(DEBUG, "Could not get detokenizer from image, proceeding with boot attempt.");
  }
  if (std::unique_ptr<VekManifest> manifest = VekManifest::LoadFromBuffer(image_->manifest())) {
    SUP_LOG(INFO, "VEK manifest loaded successfully");
    manifest_ = std::move(manifest);
  }
  return true;
}

bool NxpMcuImageLoader::DoBootMcu() {
  if (!image_.has_value()) {
    SUP_LOG(ERROR, "Cannot download firmware: image not loaded");
    return false;
  }
  SUP_LOG(INFO, "Starting MCU firmware download");
  SUP_LOG(INFO, "Using MCU firmware: %s", location_.name.c_str());
  const std::string request = location_.name + " " + std::to_string(image_->boot_image_offset());
  const bool written = WriteStringToExistingFile(request, kDownloadFirmwareNode, false);
  const int error = errno;
  image_.reset();
  if (!written) {
    SUP_LOG(ERROR, "Failed to download firmware: %s", strerror(error));
    return false;
  }
  SUP_LOG(INFO, "MCU firmware download completed");
  RecordBootedImage(location_.path.string());
  return true;
}

// ------------------------------------------------------------------- events

void ApolloBootEventLogger::handle(const std::string&, const Json::Value& json) {
  if (!json.isObject() || !json.isMember("name")) {
    SUP_LOG(WARN, "Ignoring MCU event without a 'name' field");
    return;
  }
  const Json::Value& name = json["name"];
  SUP_LOG(INFO, "Received MCU boot event '%s'", name.isString() ? name.asCString() : "(null)");
}

}  // namespace mcu_supervisord
