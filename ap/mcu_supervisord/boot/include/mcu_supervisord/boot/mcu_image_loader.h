#pragma once

// The MCU image loaders that `main` creates for the MCU type: the Apollo
// loader (type 1) boots the MCU in stages over its UART and the
// "Bootloader" link under a 120 s boot watchdog; the NXP loader (type 3)
// hands one binary image to the kernel's MCU link driver.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mcu_supervisord/base/mcu_lines.h"
#include "mcu_supervisord/boot/apollo_wired_update.h"
#include "mcu_supervisord/crash/crash_reporter.h"
#include "mcu_supervisord/debug_log/debug_log_receiver.h"
#include "mcu_supervisord/image/firmware_image.h"
#include "mcu_supervisord/image/vek_manifest.h"
#include "mcu_supervisord/io_loop/io_loop.h"
#include "mcu_supervisord/mcu_log/mcu_log_decoder.h"
#include "mcu_supervisord/mcu_log/mcu_uart.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"
#include "mcu_supervisord/stats/stats_helper.h"
#include "pw_status/status.h"
#include "pw_tokenizer/detokenize.h"

namespace mcu_supervisord {

inline constexpr char kDownloadFirmwareNode[] =
    "/sys/devices/virtual/pellak/pellak_comms/download_firmware";
inline constexpr char kAutoRetrieveCoredumpProperty[] = "persist.vendor.mcu_auto_retrieve_coredump";
inline constexpr int64_t kBootWatchdogTimeoutMs = 120000;
// How long the boot waits for the UART's node to appear (the wait runs
// before the boot watchdog starts, so it is bounded here).
inline constexpr std::chrono::seconds kUartWaitLimit{30};

class McuImageLoader {
 public:
  virtual ~McuImageLoader() = default;
  virtual bool DoInit() = 0;
  virtual bool DoBootMcu() = 0;

  void set_init_success(bool success) { init_success_ = success; }
  // Null (logged) while the initialisation has not succeeded.
  std::shared_ptr<pw::tokenizer::Detokenizer> GetDetokenizer() const;
  std::shared_ptr<const VekManifest> GetManifest() const;
  bool IsFeatureInManifestAndEnabled(uint32_t name_hash) const;
  const McuFirmwareLocation& GetFirmwareLocation() const { return location_; }

 protected:
  std::shared_ptr<pw::tokenizer::Detokenizer> detokenizer_;
  std::shared_ptr<const VekManifest> manifest_;
  McuFirmwareLocation location_;
  bool init_success_ = false;
};

// What the Apollo boot reaches beyond its arguments; tests replace parts.
struct ApolloBootEnvironment {
  apollo_wired_update::UartOpener open_uart = apollo_wired_update::LinuxUartOpener();
  vek::shared::data_link::internal::FileDescriptorInterface* fd_interface =
      &vek::shared::data_link::internal::FileDescriptorInterface::Default();
  DebugLogReceiver::Transport debug_log_transport = DebugLogReceiver::Transport::kDataLink;
};

class ApolloMcuImageLoader final : public McuImageLoader {
 public:
  ApolloMcuImageLoader(std::shared_ptr<base_stats_helper::BaseStatsHelper> stats, IoLoop* uart_loop,
                       vek::shared::data_link::DataLink& logs_link, DataLinkPool& link_pool,
                       ApolloBootEnvironment environment = {});

  bool DoInit() override;
  bool DoBootMcu() override { return DoBootMcuWithStatus().ok(); }
  pw::Status DoBootMcuWithStatus();

  const std::string& firmware_path() const { return firmware_path_; }

  void LogBootloadingProcessStarted();
  void LogBootloadingProcessWatchdogExpired();
  // The boot watchdog: when it expires it reports event 2 and ends the
  // process.
  std::unique_ptr<Watchdog> CreateBootWatchdog();

 private:
  std::shared_ptr<base_stats_helper::BaseStatsHelper> stats_;
  IoLoop* const uart_loop_;
  vek::shared::data_link::DataLink& logs_link_;
  DataLinkPool& link_pool_;
  ApolloBootEnvironment environment_;
  std::string firmware_path_;
};

class NxpMcuImageLoader final : public McuImageLoader {
 public:
  bool DoInit() override;
  bool DoBootMcu() override;

 private:
  std::optional<BinaryImageLoader> image_;
};

// The UART "event" handler of the boot phase: logs the boot events.
class ApolloBootEventLogger : public McuUartHandler {
 public:
  void handle(const std::string& line, const Json::Value& json) override;
};

}  // namespace mcu_supervisord
