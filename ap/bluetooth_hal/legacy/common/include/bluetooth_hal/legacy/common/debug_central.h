#pragma once

// The diagnostics hub of the legacy generation, one per process
// (`DebugCentral::Get`, built during static initialisation):
// - a history of the newest 400 timestamped records and the newest record
//   of each kind; scoped `DebugAnchor`s add entry and exit records when the
//   duration tracker ("persist.vendor.bluetooth.enable_duration_tracker",
//   read once at start) is on;
// - counters of the controller's vendor and quality-report events;
// - the HAL's dump (`Dump`): records, counters, the kernel's UART log
//   buffers, the crash-info and crash-dump files, the activities logger's
//   and the HCI shim's sections;
// - what follows a failure: `ReportBqrError` tells the stack through a
//   synthesized root-inflammation event, then hands the code to the crash
//   handler, ends the process silently (SIGKILL) or writes a crash dump and
//   ends it with `LogFatal`; `GenerateCoredump` does the same for coredump
//   requests. Crash-dump files go to "/data/vendor/ssrdump/coredump/", crash
//   information to "/data/vendor/ssrdump/" (under the path root), ten newest
//   of each kept.
//
// Every member takes the one recursive mutex, so a component may add records
// while it holds it already; the dump, the reports and the crash-dump
// writing hold it for their whole run, so two first reports cannot both
// start an incident and no record changes under a dump being written.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bluetooth_hal/legacy/common/crash_handler.h"

namespace android::hardware::bluetooth::hci {
class HciFlowControl;
}  // namespace android::hardware::bluetooth::hci

// A record kind. Components choose their own codes; an anchor of code N
// writes its exit record under N + 1.
enum class AnchorType : uint8_t {
  kBqrError = 89,
  kHardwareError = 90,
  kChreDump = 91,
};

namespace android::hardware::bluetooth::V1_1::btlinux::debug {

class DebugCentral {
 public:
  static constexpr size_t kMaxRecords = 400;
  static constexpr char kCrashInfoDirectory[] = "/data/vendor/ssrdump/";
  static constexpr char kCrashInfoPrefix[] = "crashinfo_bt_";
  static constexpr char kCoredumpDirectory[] = "/data/vendor/ssrdump/coredump/";
  static constexpr char kCoredumpPrefix[] = "coredump_bt_";
  static constexpr char kLpmLogBuffer[] = "dev/logbuffer_btlpm";
  static constexpr size_t kDumpFilesKept = 10;

  struct Record {
    std::string text;
    std::string time;
  };

  static DebugCentral& Get();

  void UpdateRecord(AnchorType kind, const std::string& text);
  void Dump(int fd);
  void HasClientConnectWith(bool has_client);
  bool HasClient() const;
  void SetBtUartDebugPort(const std::string& uart_port);
  void StartMonitor(hci::HciFlowControl* flow_control);
  void StopMonitor();

  void ReportBqrError(BqrErrorCode code, const std::string& extra);
  void GenerateCoredump(CoredumpReason reason);

  // The controller's dumps of the current incident (the crash timestamp
  // must be set): one firmware-dump fragment, appended to its file; and the
  // CHRE dump segments, buffered, then written in one file.
  void WriteFirmwareDumpFragment(const std::vector<uint8_t>& event);
  void QueueChreDumpSegment(std::vector<uint8_t> event);
  void WriteChreDump();

  // The stack's receiver of synthesized events.
  void SetNotifyCallback(std::function<void(const std::vector<uint8_t>&)> callback);
  // Counting of the controller's events (the event monitor's part).
  void CountVendorEvent(uint8_t sub_event);
  void CountBqrEvent(uint8_t report_id);

  // The controller event monitor's callbacks (events without the H4 type
  // byte); each returns true when the event is withheld from the stack.
  // Hardware Error: a record and a crash dump, the stack sees it.
  bool OnHardwareErrorEvent(const std::vector<uint8_t>& event);
  // Vendor-specific events: counted, firmware and CHRE dumps collected,
  // quality reports parsed or turned into crash handling.
  bool OnVendorEvent(const std::vector<uint8_t>& event);
  // The vendor-capabilities answer, to the quality-report parser.
  bool OnCapabilityEvent(const std::vector<uint8_t>& event);
  // The LE Set Extended Scan Enable answer, logged.
  bool OnScanEnableEvent(const std::vector<uint8_t>& event);

  bool IsDurationTrackerEnabled() const { return duration_tracker_enabled_; }
  std::string CrashTimestamp() const;

 private:
  friend DebugCentral& MakeProcessDebugCentral();
  DebugCentral();

  void dump_hal_log(int fd);
  std::string HalLogText();
  void dump_event_counters(int fd);
  bool HandleBqrCrashErrorCode(BqrErrorCode code);
  void start_crash_dump(bool silent_report, const std::string& reason);
  void handle_vendor_specific_event(const std::vector<uint8_t>& event);
  void handle_debug_info_event(const std::vector<uint8_t>& event);
  void handle_bqr_event(const std::vector<uint8_t>& event);
  void handle_bqr_fw_debug_data_dump(const std::vector<uint8_t>& event);
  void handle_bqr_chre_debug_data_dump(const std::vector<uint8_t>& event);
  void RecordAndLog(int priority, AnchorType kind, const char* operation, const std::string& text);

  bool consume_ = false;
  bool has_client_ = false;
  std::function<void(const std::vector<uint8_t>&)> notify_cb_;
  std::string uart_log_buffer_path_;
  std::string crash_timestamp_;
  mutable std::recursive_mutex mutex_;
  std::deque<std::vector<uint8_t>> chre_dump_segments_;
  std::deque<Record> history_;
  std::map<AnchorType, Record> last_appearance_;
  bool duration_tracker_enabled_ = false;
  std::map<uint8_t, int> vendor_event_counters_;
  std::map<uint8_t, int> bqr_event_counters_;
  int crash_count_ = 0;
};

// The records of a scoped anchor, for callers that enter and leave apart:
// "<name> [ IN]" under `kind`, "<name> [OUT]" under `kind` + 1 (not for an
// empty name), each only when the duration tracker is on.
void RecordAnchorEntry(AnchorType kind, const std::string& name);
void RecordAnchorExit(AnchorType kind, const std::string& name);

// Adds an entry record on construction and an exit record (kind + 1) on
// destruction, when the duration tracker is on.
class DebugAnchor {
 public:
  DebugAnchor(AnchorType kind, std::string name);
  ~DebugAnchor();
  DebugAnchor(const DebugAnchor&) = delete;
  DebugAnchor& operator=(const DebugAnchor&) = delete;

 private:
  std::string name_;
  AnchorType kind_;
};

}  // namespace android::hardware::bluetooth::V1_1::btlinux::debug
