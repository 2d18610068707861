#pragma once

// The MCU crash reporter: turns a crash (a "crash" line on the MCU UART, a
// received crash snapshot, or the AP-side watchdog) into a tombstone-like
// text report, written to the Android log under "CRASH", to the rotated
// file "/data/vendor/log/mcu/crash" and inside a VekDump under
// "/data/vendor/ssrdump"; then, unless "persist.vendor.mcu_reset_on_crash_enabled"
// is false, it ends the daemon so that the next run boots the MCU again.
//
// Crash words: [0] reason code, [1..12] r0..r11, [13] r12 (ip), [14] sp,
// [15] lr, [16] pc, [17] xpsr, [18] hfsr, [19] cfsr, [20] splim. The UART
// line's "data" is those 21 words as 8 hex digits each, then N (one hex
// digit) and N stack-trace words.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mcu_supervisord/base/crash_snapshot_handler.h"
#include "mcu_supervisord/base/file_utils.h"
#include "mcu_supervisord/crash/vek_snapshot_decoder.h"
#include "mcu_supervisord/mcu_log/mcu_uart.h"
#include "pw_tokenizer/detokenize.h"

namespace com::norvale::ss_restart_detector {
class VekDump;
}  // namespace com::norvale::ss_restart_detector

namespace mcu_supervisord {

namespace crash_reporter_internal {

class ExitAdaptor {
 public:
  virtual ~ExitAdaptor() = default;
  virtual void Exit();  // exit(0)
};

class PropertyAdaptor {
 public:
  virtual ~PropertyAdaptor() = default;
  virtual std::string GetProperty(const std::string& name, const std::string& default_value);
  virtual bool GetBoolProperty(const std::string& name, bool default_value);
  virtual bool SetProperty(const std::string& name, const std::string& value);
};

class TimeAdaptor {
 public:
  virtual ~TimeAdaptor() = default;
  virtual time_t Now();  // seconds since the epoch
};

}  // namespace crash_reporter_internal

// What a crash is known by, from a UART line or a snapshot.
using VekCrashDescription = VekSnapshotDecoder::VekSnapshotData;

class CrashReporter final : public McuUartHandler, public CrashSnapshotHandler {
 public:
  static constexpr size_t kCrashWords = 21;
  static constexpr size_t kCrashDataMinLength = kCrashWords * 8;
  static constexpr size_t kKeptFiles = 10;
  static constexpr size_t kMaxSnapshotTraceWords = 64;

  CrashReporter(std::shared_ptr<pw::tokenizer::Detokenizer> detokenizer, bool crash_over_gpio);
  // Tests replace the adaptors.
  CrashReporter(std::shared_ptr<pw::tokenizer::Detokenizer> detokenizer, bool crash_over_gpio,
                std::unique_ptr<crash_reporter_internal::ExitAdaptor> exit_adaptor,
                std::unique_ptr<crash_reporter_internal::PropertyAdaptor> property_adaptor,
                std::unique_ptr<crash_reporter_internal::TimeAdaptor> time_adaptor,
                std::unique_ptr<DeleteOlderFiles> file_pruner);
  ~CrashReporter() override;
  CrashReporter(const CrashReporter&) = delete;
  CrashReporter& operator=(const CrashReporter&) = delete;

  // Crash signal on GPIO: requests the crash line and watches it on `loop`.
  // Failures end the process.
  void ConfigureGpioWakeup(IoLoop& loop);
  // A "crash" UART line.
  void handle(const std::string& line, const Json::Value& json) override;
  void HandleApWatchdogCrash(int64_t timeout_seconds, bool test_server_initialized,
                             int32_t error_code);
  // Keeps a copy of the snapshot (not on user builds) and, with the crash
  // signal on GPIO, reports the crash it describes.
  void HandleSnapshotTransferComplete(const std::string& path) override;
  void CreateSsrCrashReportFromSnapshot(pw::ConstByteSpan snapshot);
  void OptionallyExitDueToMcuCrash();

  // The number of words converted (registers and stack-trace words).
  size_t ParseDataString(const std::string& data);
  std::string ParseEncodedMessage(const std::string& message) const;
  void GenerateAndWriteSsrDetectorCrashReport(const VekCrashDescription& crash, bool parsed);
  static std::string ParseAndroidBuildId(const std::string& firmware_version);

  const std::array<uint32_t, kCrashWords>& crash_words() const { return crash_words_; }
  const std::vector<uint32_t>& stack_trace() const { return stack_trace_; }
  bool corrupt_stack_trace() const { return corrupt_stack_trace_; }

 private:
  class Report;

  void OnGpioWakeup(uint32_t events);
  std::string GetCrashTime();
  std::string GetDumpPath(const std::string& time) const;
  std::string GetSnapshotPath(const std::string& time) const;
  bool IsUserBuild();
  void FormatRegisters(Report& report);
  void FormatStacktrace(Report& report, const std::string& application_name,
                        const std::string& build_id_text);
  void WriteProtoToSubystemRestartDetector(const com::norvale::ss_restart_detector::VekDump& dump);

  const std::string dump_folder_ = "/data/vendor/ssrdump";
  const std::string crash_log_path_ = "/data/vendor/log/mcu/crash";
  const std::string snapshot_folder_ = "/data/vendor/ssrdump/vek_snapshots";
  std::unique_ptr<crash_reporter_internal::ExitAdaptor> exit_adaptor_;
  std::unique_ptr<crash_reporter_internal::PropertyAdaptor> property_adaptor_;
  std::unique_ptr<crash_reporter_internal::TimeAdaptor> time_adaptor_;
  std::unique_ptr<DeleteOlderFiles> file_pruner_;
  std::shared_ptr<pw::tokenizer::Detokenizer> detokenizer_;
  const bool crash_over_gpio_;
  int gpio_line_fd_ = -1;
  IoLoop* gpio_loop_ = nullptr;
  std::array<uint32_t, kCrashWords> crash_words_ = {};
  std::vector<uint32_t> stack_trace_;
  bool corrupt_stack_trace_ = false;
  // A snapshot's fault status beyond the crash words: mmfar, bfar, icsr,
  // shcsr (absent for a UART crash line, whose words do not hold them).
  std::optional<std::array<uint32_t, 4>> fault_status_;
  // Reports come from the UART loop, the watchdog and snapshot threads; one
  // at a time.
  std::recursive_mutex report_mutex_;
};

// The crash line's descriptor from "/dev/gpiochipwake0" (line 19, rising
// edge, flags 0x2214), or -1 with errno. Where the chip is a socket (the
// simulated watch and tests), the connected socket stands for the line:
// whoever serves it writes 48-byte line events.
int RequestCrashGpioLine();

// open(2) for a dump or copy: write-only, created, truncated, mode 0664
// whatever the umask; -1 (logged) on failure.
int OpenOutputFd(const std::string& path);

}  // namespace mcu_supervisord
