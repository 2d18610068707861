#pragma once

// The debug centre: the HAL log (the last 400 short records of the HAL's
// modules), the anchor log (the latest record of every anchored operation),
// the registry of debug clients that add their own sections to dumps, the
// UART log-buffer node, and the HAL dump written into bug reports.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/timer_manager.h"

namespace bluetooth_hal::bqr {
class BqrRootInflammationEvent;
enum class BqrErrorCode : uint8_t;
}  // namespace bluetooth_hal::bqr

namespace bluetooth_hal::debug {

enum class AnchorType : uint8_t {
  kNoAnchor = 0,
  kHciProxyStart = 1,
  kInitialize = 2,
  kClose = 3,
  kServiceDied = 4,
  kSendHciCommand = 5,
  kSendAclData = 6,
  kSendScoData = 7,
  kSendIsoData = 8,
  kHciEventReceived = 9,
  kAclDataReceived = 10,
  kScoDataReceived = 11,
  kIsoDataReceived = 12,
  kRouterTaskHandler = 16,
  kThreadAcceptClient = 17,
  kThreadDaemonTerminated = 18,
  kThreadSocketFileDeleted = 19,
  kThreadClientError = 20,
  kThreadClientConnect = 21,
  kThreadHardwareReset = 22,
  kUartOpen = 23,
  kUartClose = 24,
  kUartPortOpen = 25,
  kPowerControl = 26,
  kPowerControlState = 27,
  kWakelockWatchdog = 28,
};

enum class CoredumpPosition : uint8_t {
  kBeginning = 0,
  kEnd = 1,
  kCustom = 2,
};

// Reasons of a coredump.
enum class CoredumpErrorCode : uint8_t {
  kForceCollectCoredump = 0,
  kControllerHwError = 1,
  kControllerRootInflamed = 2,
  kControllerDebugDumpWithoutRootInflamed = 3,
  kControllerDebugInfo = 4,
  kControllerUnimplementedPacketType = 5,
  kVendorError = 255,
};

// Where coredump files are kept, and the prefixes of their names.
inline constexpr char kCoredumpDirectory[] = "/data/vendor/ssrdump/coredump/";
inline constexpr char kCoredumpPrefix[] = "coredump_bt_";
inline constexpr char kSocDumpPrefix[] = "coredump_bt_socdump_";
inline constexpr unsigned kCoredumpFilesKept = 3;
inline constexpr uint32_t kRestartDelayMs = 6000;
inline constexpr uint32_t kForcedCoredumpDelayMs = 1000;

// One titled section that a debug client adds to a dump.
struct Coredump {
  std::string title;
  std::string content;
  CoredumpPosition position = CoredumpPosition::kEnd;
};

class DebugClient;

class DebugCentral {
 public:
  virtual ~DebugCentral() = default;

  // The process-wide centre, built on first use.
  static DebugCentral& Get();

  virtual bool RegisterDebugClient(DebugClient* client) = 0;
  virtual bool UnregisterDebugClient(DebugClient* client) = 0;
  // Writes the HAL dump to `fd`; the caller owns the descriptor.
  virtual void Dump(int fd) = 0;
  virtual void SetBtUartDebugPort(std::string_view uart_port) = 0;
  virtual void AddLog(AnchorType anchor, std::string_view text) = 0;
  // Logs the last 50 HAL log records to the system log.
  virtual void DumpPartialHalLogToLogcat() = 0;
  // A root-inflammation quality report from the controller.
  virtual void HandleRootInflammationEvent(const bqr::BqrRootInflammationEvent& event) = 0;

  // Coredumps: one episode per process; the first coredump schedules the
  // process's own restart.
  virtual void GenerateCoredump(CoredumpErrorCode code, uint8_t sub_code = 0) = 0;
  virtual bool IsCoredumpGenerated() = 0;
  virtual std::string GetCoredumpTimestampString() = 0;
  // Bluetooth switched on or off: a process that made a coredump ends.
  virtual void ResetCoredumpGenerator() = 0;
  // The stack asked the controller for its debug data.
  virtual void HandleDebugInfoCommand() = 0;
  // One controller debug-info event, the whole packet with its type byte.
  virtual void HandleDebugInfoEvent(const std::vector<uint8_t>& packet) = 0;
  // A fatal error that a HAL module found itself.
  virtual void ReportBqrError(bqr::BqrErrorCode code, std::string_view extra_info) = 0;
  virtual void GenerateVendorDumpFile(const std::string& path_prefix,
                                      const std::vector<uint8_t>& data,
                                      uint8_t vendor_error_code = 0) = 0;

  static std::string CoredumpErrorCodeToString(CoredumpErrorCode code, uint8_t sub_code = 0);
  // Whether coredumps and fatal exits apply on this board revision.
  static bool IsHardwareStageSupported();
};

class DebugCentralImpl : public DebugCentral {
 public:
  static constexpr size_t kMaxHalLogRecords = 400;
  static constexpr size_t kPartialDumpRecords = 50;

  bool RegisterDebugClient(DebugClient* client) override;
  bool UnregisterDebugClient(DebugClient* client) override;
  void Dump(int fd) override;
  void SetBtUartDebugPort(std::string_view uart_port) override;
  void AddLog(AnchorType anchor, std::string_view text) override;
  void DumpPartialHalLogToLogcat() override;
  void HandleRootInflammationEvent(const bqr::BqrRootInflammationEvent& event) override;
  void GenerateCoredump(CoredumpErrorCode code, uint8_t sub_code = 0) override;
  bool IsCoredumpGenerated() override;
  std::string GetCoredumpTimestampString() override;
  void ResetCoredumpGenerator() override;
  void HandleDebugInfoCommand() override;
  void HandleDebugInfoEvent(const std::vector<uint8_t>& packet) override;
  void ReportBqrError(bqr::BqrErrorCode code, std::string_view extra_info) override;
  void GenerateVendorDumpFile(const std::string& path_prefix, const std::vector<uint8_t>& data,
                              uint8_t vendor_error_code = 0) override;

  // The dump text that Dump writes.
  std::string BuildDump();
  // The HAL log section (also the body of coredump files).
  std::string DumpBluetoothHalLog(const std::vector<Coredump>& sections);
  std::vector<Coredump> GetCoredumpFromDebugClients();
  std::string GetUartDebugNodePath();

 private:
  struct Record {
    std::string text;
    std::string timestamp;
  };

  std::recursive_mutex mutex_;
  std::string uart_debug_node_;
  std::deque<Record> hal_log_;
  std::map<AnchorType, Record> anchor_log_;
  std::unordered_set<DebugClient*> clients_;

  // Whether a report may lead to a coredump and restart.
  bool RestartGateHolds(uint8_t vendor_error_code);
  const std::string& GetOrCreateCoredumpTimestampString();
  // prefix + time stamp + ".bin", opened for appending; -1 on failure.
  int OpenOrCreateCoredumpBin(const std::string& path_prefix);
  bool coredump_generated_ = false;
  std::string coredump_timestamp_;
  std::unique_ptr<util::Timer> forced_coredump_timer_;
  std::unique_ptr<util::Timer> restart_timer_;
};

// Copies the stored coredump files (not the SoC or vendor dumps) into `fd`.
void FlushCoredumpToFd(int fd);
// Keeps the `keep` newest files of `directory` that match `prefix`'s
// time-stamped pattern.
void DeleteOldestBinFiles(const std::string& directory, const std::string& prefix, unsigned keep);
// `name` is `prefix`, a YYYY-MM-DD_HH-MM-SS time stamp and ".bin".
bool IsBinFilePatternMatch(const std::string& name, const std::string& prefix);

// Dump formatting, shared with the coredump files.
std::string GenerateHalLogStringFrame(std::string_view title, std::string_view content,
                                      bool indent);
std::string GenerateHalLogString(std::string_view title, std::string_view content, bool indent);
std::string CoredumpToStringLog(const std::vector<Coredump>& sections, CoredumpPosition position);
std::string DumpDebugfs(const std::string& path);

// One line for the HAL log and the system log, emitted when the object is
// destroyed (at the end of the statement that builds it):
//   LogHelper(AnchorType::kNoAnchor, LogSeverity::kDebug, kTag) << "text";
class LogHelper {
 public:
  LogHelper(AnchorType anchor, util::LogSeverity severity, const char* tag,
            bool to_kernel_log = false)
      : anchor_(anchor), severity_(severity), tag_(tag), to_kernel_log_(to_kernel_log) {}
  ~LogHelper();
  LogHelper(const LogHelper&) = delete;
  LogHelper& operator=(const LogHelper&) = delete;

  template <typename T>
  LogHelper& operator<<(const T& value) {
    text_ << value;
    return *this;
  }

 private:
  AnchorType anchor_;
  util::LogSeverity severity_;
  const char* tag_;
  bool to_kernel_log_;
  std::ostringstream text_;
};

}  // namespace bluetooth_hal::debug
