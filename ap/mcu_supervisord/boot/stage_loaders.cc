#include "mcu_supervisord/boot/stage_loaders.h"

#include <cinttypes>
#include <optional>

#include "android-base/properties.h"
#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/base/mcu_lines.h"
#include "mcu_supervisord/image/firmware_image.h"
#include "pw_chrono_stl/time_source.h"

namespace mcu_supervisord {

using android::zandrel::metrics::VekAtoms;
using apollo_wired_update::BlobArray;
using apollo_wired_update::kMaxBlobSize;
using apollo_wired_update::UartStream;
using apollo_wired_update::WiredUpdateProtocol;
using namespace std::chrono_literals;

namespace boot_telemetry {
namespace {

void Report(base_stats_helper::BaseStatsHelper* stats, const VendorAtom& atom, bool wait) {
  if (stats == nullptr) return;
  const bool sent =
      wait ? stats->WaitForServiceAndReportVendorAtom(atom) : stats->ReportVendorAtom(atom);
  if (!sent) SUP_LOG(WARN, "Failed to send MCU bootloading telemetry");
}

}  // namespace

void LogStageLoadingTriggered(base_stats_helper::BaseStatsHelper* stats, Stage stage, Mode mode) {
  Report(stats, VekAtoms::createVendorAtom(kStageLoadStartedAtom, "", stage, mode), false);
}

void LogStageLoadingCompleted(base_stats_helper::BaseStatsHelper* stats, Stage stage, Mode mode,
                              pw::Status result) {
  Report(stats,
         VekAtoms::createVendorAtom(kStageLoadEndedAtom, "", stage, mode, result.ok() ? 1 : 2),
         !result.ok());
}

void LogBootEvent(base_stats_helper::BaseStatsHelper* stats, Event event) {
  Report(stats, VekAtoms::createVendorAtom(kBootEventAtom, "", event), event != kBootStarted);
}

}  // namespace boot_telemetry

namespace {

// Copies one stage section (with its load-address note) out of the image.
std::unique_ptr<StageImage> ReadStage(const std::string& firmware_path, const char* section) {
  elf_loader::ElfLoader elf(firmware_path);
  if (!elf.ok()) return nullptr;
  std::optional<elf_loader::ElfLoader::ElfLoaderSection> found =
      elf.GetFirmwareFromSection(section);
  if (!found.has_value() || found->data == nullptr) return nullptr;
  auto image = std::make_unique<StageImage>();
  image->data.assign(found->data, found->data + found->size);
  image->load_address = found->address;
  return image;
}

std::unique_ptr<UartStream> OpenUart(const apollo_wired_update::UartOpener& open,
                                     const std::string& path) {
  std::unique_ptr<UartStream> stream = open(path);
  if (stream == nullptr) SUP_LOG(ERROR, "| - Failed to access UART port");
  return stream;
}

pw::Status SendStage(WiredUpdateProtocol& protocol, const StageImage& image) {
  return protocol.SendFirmwareImage(BlobArray(image.data, image.load_address, kMaxBlobSize));
}

}  // namespace

namespace apollo_sbl_loader {

ApolloSblLoader::ApolloSblLoader(std::shared_ptr<base_stats_helper::BaseStatsHelper> stats,
                                 apollo_wired_update::UartOpener open_uart)
    : stats_(std::move(stats)), open_uart_(std::move(open_uart)), uart_path_(GetMcuUartPath()) {}

pw::Status ApolloSblLoader::ProcessImageFile(const std::string& firmware_path) {
  if (sbl_image_data_ != nullptr) SUP_FATAL("Check failed: sbl_image_data_.get() == nullptr. ");
  sbl_image_data_ = ReadStage(firmware_path, ".sbl_recovery_bin");
  if (sbl_image_data_ == nullptr) {
    SUP_LOG(INFO, "SBL image not found => SBL update and recovery not supported");
    return pw::Status::Unimplemented();
  }
  return pw::OkStatus();
}

bool ApolloSblLoader::ImageRecoveryNeeded() {
  if (sbl_image_data_ == nullptr) return false;
  recovery_needed_ = GetApolloGpioBlStatus();
  if (recovery_needed_) SUP_LOG(ERROR, "SBL recovery needed => attempting SBL recovery");
  return recovery_needed_;
}

pw::Status ApolloSblLoader::WaitForGpioBlStatus(bool level, std::chrono::milliseconds timeout) {
  const auto start = pw::chrono::SystemClock::now();
  while (true) {
    if (GetApolloGpioBlStatus() == level) return pw::OkStatus();
    if (pw::chrono::SystemClock::now() - start >= timeout) {
      SUP_LOG(ERROR, "| +- BL_STATUS pin did not transition to %s within %lld seconds",
              level ? "high" : "low",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
      return pw::Status::Internal();
    }
    pw::chrono::stl::SleepFor(10ms);
  }
}

pw::Status ApolloSblLoader::Recover() {
  DrainUartStream(uart_path_);
  const auto start = pw::chrono::SystemClock::now();
  std::unique_ptr<UartStream> stream = OpenUart(open_uart_, uart_path_);
  if (stream == nullptr) return pw::Status::Internal();
  WiredUpdateProtocol protocol(*stream, start);
  if (pw::Status s = protocol.EstablishConnection(); !s.ok()) return s;
  if (protocol.ConnectionEstablishedWithSBL()) {
    SUP_LOG(ERROR, "| - Connection established with the wrong bootloader (SBL)");
    return pw::Status::Internal();
  }
  if (pw::Status s = SendStage(protocol, *sbl_image_data_); !s.ok()) return s;
  if (pw::Status s = WaitForGpioBlStatus(false, 30s); !s.ok()) return s;
  SUP_LOG(INFO, "| +- BL_STATUS low -> SBL recovery completed");
  if (pw::Status s = WaitForGpioBlStatus(true, 5s); !s.ok()) return s;
  SUP_LOG(INFO, "| +- BL_STATUS high -> recovered SBL booted up");
  return pw::OkStatus();
}

pw::Status ApolloSblLoader::LoadImage() {
  if (sbl_image_data_ == nullptr) return pw::Status::Unimplemented();
  boot_telemetry::LogStageLoadingTriggered(stats_.get(), boot_telemetry::kSbl,
                                           boot_telemetry::kRecovery);
  SUP_LOG(INFO, "+- MCU SBL image loading (through SBR)");
  const pw::Status result = Recover();
  boot_telemetry::LogStageLoadingCompleted(stats_.get(), boot_telemetry::kSbl,
                                           boot_telemetry::kRecovery, result);
  if (!result.ok()) {
    SUP_LOG(ERROR, "+- Failed to load the MCU SBL image");
    return pw::Status::Internal();
  }
  SUP_LOG(INFO, "+- MCU SBL image successfully loaded");
  recovery_needed_ = false;
  return pw::OkStatus();
}

}  // namespace apollo_sbl_loader

namespace vbl_loader {

VblLoader::VblLoader(std::shared_ptr<base_stats_helper::BaseStatsHelper> stats,
                     apollo_wired_update::UartOpener open_uart)
    : stats_(std::move(stats)), open_uart_(std::move(open_uart)), uart_path_(GetMcuUartPath()) {
  const std::string stored = android::base::GetProperty(kBootRetryCountProperty, "0");
  char* end = nullptr;
  const unsigned long long previous = strtoull(stored.c_str(), &end, 10);
  const uint64_t count = (end != stored.c_str() && *end == '\0' ? previous : 0) + 1;
  if (count >= 20) {
    SUP_LOG(ERROR,
            "Failed to reboot watch after multiple attempts; attempting full system restart for "
            "recovery");
    android::base::SetProperty(kBootRetryCountProperty, "0");
    if (!android::base::SetProperty(kPowerControlProperty, kMcuResetFailReboot)) {
      SUP_FATAL("Crash: Android reboot failed");
    }
  } else if (count % 5 == 0) {
    SUP_LOG(ERROR, "Maximum boot count reached, reflashing MCU VBL");
    update_needed_ = true;
    boot_telemetry::LogBootEvent(stats_.get(), boot_telemetry::kMaxBootRetriesReached);
  }
  android::base::SetProperty(kBootRetryCountProperty, std::to_string(count));
}

pw::Status VblLoader::ProcessImageFile(const std::string& firmware_path) {
  if (tbl_image_data_ != nullptr) SUP_FATAL("Check failed: tbl_image_data_.get() == nullptr. ");
  if (vbl_image_data_ != nullptr) SUP_FATAL("Check failed: vbl_image_data_.get() == nullptr. ");
  tbl_image_data_ = ReadStage(firmware_path, ".tbl_bin");
  if (tbl_image_data_ == nullptr) {
    SUP_LOG(ERROR, "Tiny bootloader image not found in elf ");
    return pw::Status::NotFound();
  }
  vbl_image_data_ = ReadStage(firmware_path, ".vbl_bin");
  if (vbl_image_data_ == nullptr) {
    SUP_LOG(ERROR, "VBL image not found in elf ");
    return pw::Status::NotFound();
  }
  return pw::OkStatus();
}

void VblLoader::MarkImageUpdateNeeded() { update_needed_ = true; }

void VblLoader::ResetBootCount() { android::base::SetProperty(kBootRetryCountProperty, "0"); }

pw::Status VblLoader::Load() {
  if (!SetApolloMcuResetLine(true).ok()) return pw::Status::Internal();
  DrainUartStream(uart_path_);
  pw::chrono::stl::SleepFor(200ms);
  if (!SetApolloGpioOverride(true).ok()) return pw::Status::Internal();
  auto start = pw::chrono::SystemClock::now();
  if (!SetApolloMcuResetLine(false).ok()) return pw::Status::Internal();
  pw::chrono::stl::SleepFor(100ms);
  // The bootloader speaks only when spoken to: text still arriving from the
  // MCU's last run (its logs after a crash) is no answer to the hello.
  DrainUartStream(uart_path_);

  std::unique_ptr<UartStream> stream = OpenUart(open_uart_, uart_path_);
  if (stream == nullptr) return pw::Status::Internal();
  auto protocol = std::make_unique<WiredUpdateProtocol>(*stream, start);
  if (pw::Status s = protocol->EstablishConnection(); !s.ok()) return s;
  if (!protocol->ConnectionEstablishedWithSBL()) {
    SUP_LOG(INFO,
            "| - Connection established with the wrong bootloader (SBR instead of SBL) => abort "
            "it and try again");
    start = pw::chrono::SystemClock::now();
    if (pw::Status s = protocol->AbortConnection(); !s.ok()) return s;
    pw::chrono::stl::SleepFor(50ms);
    protocol.reset();
    stream.reset();
    DrainUartStream(uart_path_);
    stream = OpenUart(open_uart_, uart_path_);
    if (stream == nullptr) return pw::Status::Internal();
    protocol = std::make_unique<WiredUpdateProtocol>(*stream, start);
    if (pw::Status s = protocol->EstablishConnection(); !s.ok()) return s;
    if (!protocol->ConnectionEstablishedWithSBL()) {
      SUP_LOG(ERROR, "| - Connection established with the wrong bootloader (SBR)");
      return pw::Status::Internal();
    }
  }
  if (!SetApolloGpioOverride(false).ok()) return pw::Status::Internal();
  if (pw::Status s = SendStage(*protocol, *tbl_image_data_); !s.ok()) return s;
  if (update_needed_) {
    if (pw::Status s = SendStage(*protocol, *vbl_image_data_); !s.ok()) return s;
  }
  return protocol->ResetMcu(update_needed_);
}

pw::Status VblLoader::LoadImage() {
  if (tbl_image_data_ == nullptr) SUP_FATAL("Check failed: tbl_image_data_.get() != nullptr. ");
  if (vbl_image_data_ == nullptr) SUP_FATAL("Check failed: vbl_image_data_.get() != nullptr. ");
  const boot_telemetry::Stage stage =
      update_needed_ ? boot_telemetry::kTinyBootloaderAndVbl : boot_telemetry::kTinyBootloader;
  boot_telemetry::LogStageLoadingTriggered(stats_.get(), stage, boot_telemetry::kUpdate);
  SUP_LOG(INFO, "+- MCU VEK bootloader image%s loading (through SBL)",
          update_needed_ ? "s (Tiny bootloader and VBL)" : " (Tiny bootloader)");
  const pw::Status result = Load();
  boot_telemetry::LogStageLoadingCompleted(stats_.get(), stage, boot_telemetry::kUpdate, result);
  const char* suffix = update_needed_ ? "s" : "";
  if (!result.ok()) {
    SUP_LOG(ERROR, "+- Failed to load the MCU VEK bootloader image%s", suffix);
    return pw::Status::Internal();
  }
  SUP_LOG(INFO, "+- MCU VEK bootloader image%s successfully loaded", suffix);
  update_needed_ = false;
  return pw::OkStatus();
}

}  // namespace vbl_loader

}  // namespace mcu_supervisord
