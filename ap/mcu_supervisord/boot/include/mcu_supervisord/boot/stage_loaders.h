#pragma once

// The Apollo MCU's bootloader stages over the wired update protocol:
// ApolloSblLoader repairs the secondary bootloader (SBL) in the MCU's flash
// through the boot ROM when the bootloader-status line says it is broken;
// VblLoader places the tiny bootloader (TBL), and when asked the VBL,
// through the SBL, and counts boot attempts across daemon restarts
// ("vendor.vek_boot_retry_count": a VBL reload every fifth attempt, a
// device restart at the twentieth). The stage images are copied out of the
// firmware ELF file's ".sbl_recovery_bin", ".tbl_bin" and ".vbl_bin"
// sections with their load-address notes.
//
// Also the boot telemetry atoms (100281 stage load started, 100282 ended,
// 100283 boot process event) that every loader reports.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mcu_supervisord/boot/apollo_wired_update.h"
#include "mcu_supervisord/stats/stats_helper.h"
#include "pw_status/status.h"

namespace mcu_supervisord {

namespace boot_telemetry {

inline constexpr int32_t kStageLoadStartedAtom = 100281;
inline constexpr int32_t kStageLoadEndedAtom = 100282;
inline constexpr int32_t kBootEventAtom = 100283;

enum Stage : int32_t { kSbl = 1, kTinyBootloader = 2, kTinyBootloaderAndVbl = 3, kMainImage = 4 };
enum Mode : int32_t { kUpdate = 1, kRecovery = 2 };
enum Event : int32_t { kBootStarted = 1, kBootWatchdogExpired = 2, kMaxBootRetriesReached = 3 };

void LogStageLoadingTriggered(base_stats_helper::BaseStatsHelper* stats, Stage stage, Mode mode);
void LogStageLoadingCompleted(base_stats_helper::BaseStatsHelper* stats, Stage stage, Mode mode,
                              pw::Status result);
void LogBootEvent(base_stats_helper::BaseStatsHelper* stats, Event event);

}  // namespace boot_telemetry

inline constexpr char kBootRetryCountProperty[] = "vendor.vek_boot_retry_count";
// Where a device restart is asked for, and the restart's reason.
inline constexpr char kPowerControlProperty[] = "sys.powerctl";
inline constexpr char kMcuResetFailReboot[] = "reboot,cold,mcu_reset_fail";

// A stage image copied out of the firmware file.
struct StageImage {
  std::vector<std::byte> data;
  uint32_t load_address = 0;
};

namespace apollo_sbl_loader {

class ApolloSblLoader {
 public:
  explicit ApolloSblLoader(
      std::shared_ptr<base_stats_helper::BaseStatsHelper> stats,
      apollo_wired_update::UartOpener open_uart = apollo_wired_update::LinuxUartOpener());

  pw::Status ProcessImageFile(const std::string& firmware_path);
  // Reads the bootloader-status line (high: the SBL needs recovery).
  bool ImageRecoveryNeeded();
  pw::Status LoadImage();

  // Polls the bootloader-status line every 10 ms until it reads `level`.
  static pw::Status WaitForGpioBlStatus(bool level, std::chrono::milliseconds timeout);

 private:
  pw::Status Recover();

  std::shared_ptr<base_stats_helper::BaseStatsHelper> stats_;
  apollo_wired_update::UartOpener open_uart_;
  const std::string uart_path_;
  std::unique_ptr<StageImage> sbl_image_data_;
  bool recovery_needed_ = false;
};

}  // namespace apollo_sbl_loader

namespace vbl_loader {

class VblLoader {
 public:
  // Counts this boot call (see the file's header).
  explicit VblLoader(
      std::shared_ptr<base_stats_helper::BaseStatsHelper> stats,
      apollo_wired_update::UartOpener open_uart = apollo_wired_update::LinuxUartOpener());

  pw::Status ProcessImageFile(const std::string& firmware_path);
  void MarkImageUpdateNeeded();
  bool update_needed() const { return update_needed_; }
  pw::Status LoadImage();
  void ResetBootCount();

 private:
  pw::Status Load();

  std::shared_ptr<base_stats_helper::BaseStatsHelper> stats_;
  apollo_wired_update::UartOpener open_uart_;
  const std::string uart_path_;
  std::unique_ptr<StageImage> tbl_image_data_;
  std::unique_ptr<StageImage> vbl_image_data_;
  bool update_needed_ = false;
};

}  // namespace vbl_loader

}  // namespace mcu_supervisord
