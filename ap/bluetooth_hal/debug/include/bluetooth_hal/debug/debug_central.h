#pragma once

// The debug centre: the HAL log (the last 400 short records of the HAL's
// modules), the anchor log (the latest record of every anchored operation),
// the registry of debug clients that add their own sections to dumps, the
// UART log-buffer node, and the HAL dump written into bug reports.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::bqr {
class BqrRootInflammationEvent;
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

// Codes of coredump requests; the coredump generator defines the values.
enum class CoredumpErrorCode : uint8_t;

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
};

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
