/*
 * Keeps the Bluetooth HAL's debugging state and turns controller and host errors into dump files
 * and, for many codes, the end of the process. Controller events enter through the On...Event
 * methods; vendor events are routed by sub-event and then by report id, and consume_ carries back
 * whether the stack should be spared the event. start_crash_dump runs once per session:
 * crash_timestamp_ marks it as done, names the related files and is cleared by StopMonitor.
 * Methods call one another while holding mutex_, so the mutex has to allow its holder to lock it
 * again.
 */
#include "bluetooth_hal/legacy/common/debug_central.h"

#include <android-base/properties.h>
#include <android/log.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "bluetooth_hal/legacy/common/bqr_parser.h"
#include "bluetooth_hal/legacy/common/file_utils.h"
#include "bluetooth_hal/legacy/common/legacy_peers.h"
#include "pathroot/pathroot.h"

namespace android::hardware::bluetooth::V1_1::btlinux::debug {
namespace {

constexpr char kTag[] = "veder.debug_central";
constexpr char kTrackerProperty[] = "persist.vendor.bluetooth.enable_duration_tracker";
constexpr char kUartLogBufferPrefix[] = "/dev/logbuffer_tty";
constexpr char kSocdumpPrefix[] = "coredump_bt_socdump_";
constexpr char kChredumpPrefix[] = "coredump_bt_chredump_";
// Crash dumps only: their timestamps begin with the year.
constexpr char kCrashDumpPrunePrefix[] = "coredump_bt_2";
constexpr size_t kTextBufferSize = 128;
constexpr size_t kHexPieceSize = 64;

// Dumps of controller and host memory stay with the owner and its group;
// the crash-info text keeps its readable mode.
constexpr mode_t kCoredumpDirectoryMode = 0770;
constexpr mode_t kCrashDumpCreateMode = 0640;
// Set after the file is opened: the open descriptor can still write, while later opens are checked
// against the read-only mode.
constexpr mode_t kCrashDumpFinalMode = 0440;
constexpr mode_t kCrashInfoMode = 0644;
constexpr mode_t kControllerDumpMode = 0640;

// The synthesized root-inflammation event: vendor event, 4 parameters,
// quality-report sub-event, report id 5, error code 0, then the code.
constexpr uint8_t kVendorSpecificEvent = 0xFF;
constexpr uint8_t kBqrSubEvent = 0x58;
constexpr uint8_t kRootInflammationReportId = 0x05;

// Null means that nothing is installed, and GetLegacyPeers then falls back to a default object.
std::atomic<LegacyPeers*> installed_peers{nullptr};

const std::string kRule(45, '=');
const std::string kStars(45, '*');

struct CodeName {
  uint8_t code;
  const char* name;
};
constexpr CodeName kVendorEventNames[] = {
    {0x1B, "Debug 2"}, {0x57, "Debug Info"}, {0x58, "Bqr"}, {0x6A, "Debug 1"}};
constexpr CodeName kBqrReportNames[] = {
    {1, "Monitor Mode"},
    {2, "Approach Lsto"},
    {3, "A2dp Audio Choppy"},
    {4, "Sco Voice Choppy"},
    {5, "Root Inflammation"},
    {6, "Energy Monitoring"},
    {7, "Le Audio Choppy"},
    {0x10, "Vendor Specific Quality"},
    {0x11, "Lmp Ll Message Trace"},
    {0x12, "Bt Scheduling Trace"},
    {0x13, "Controller Dbg Info"},
    {0x14, "Chre Dbg Info"},
    {0x20, "Vendor Specific Trace"},
};

// A code without an entry is shown in hex, so 0x21 becomes "0x21" and new codes still appear in
// the counter dump.
template <size_t N>
std::string NameOf(const CodeName (&table)[N], uint8_t code) {
  for (const CodeName& entry : table) {
    if (entry.code == code) return entry.name;
  }
  char text[8];
  std::snprintf(text, sizeof(text), "0x%02x", code);
  return text;
}

// printf into a 128-byte buffer: longer results are cut to 127 characters.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buffer[kTextBufferSize];
  std::snprintf(buffer, sizeof(buffer), format, args...);
  return buffer;
}

// One write may take only part of the data, so the loop goes on from where it stopped. A signal is
// retried; another error returns false, possibly with part of the data already written.
bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Dumps are best effort: a failed write is dropped and the sections after it are still tried.
void WriteText(int fd, const std::string& text) { (void)WriteAll(fd, text.data(), text.size()); }

// Starting the backward search at position 0 leaves that as the only place to match.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Reads to the end of the file. An error ends it as well, and the caller gets what was read until
// then.
std::string ReadWhole(int fd) {
  std::string content;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return content;
    content.append(buffer, static_cast<size_t>(got));
  }
}

// A path that cannot be opened leaves a note in the dump, so the reader can tell a failed read
// from an empty log.
void dump_debugfs_to_fd(int fd, const std::string& path) {
  std::string text = kRule + "\nDebugfs:" + path + "\n" + kRule + "\n";
  const int file = vek::pathroot::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file >= 0) {
    text += ReadWhole(file);
    ::close(file);
  } else {
    text += "Fail to read debugfs: " + path;
  }
  text += "\n";
  WriteText(fd, text);
}

// Both the extension and one of the two prefixes are needed. "coredump_bt_socdump_x.bin" is shown
// in hex, but "coredump_bt_x.bin", the kind start_crash_dump writes, is copied as text.
bool IsBinaryDump(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.substr(dot + 1) != "bin") return false;
  return StartsWith(name, kSocdumpPrefix) || StartsWith(name, kChredumpPrefix);
}

// The directory must end in a slash, because the file name is appended directly. All matching
// files are gathered in memory and written at once, in the order readdir gives them, which is not
// sorted.
void collect_sscd_logs(int fd, const std::string& prefix, const std::string& directory) {
  DIR* dir = ::opendir(vek::pathroot::Resolve(directory).c_str());
  if (dir == nullptr) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: Failed to open directory, skip %s",
                        "collect_sscd_logs", prefix.c_str());
    return;
  }
  std::string text;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const std::string path = directory + name;
    struct stat info {};
    // Also drops the entries for the directory itself and its parent, which are not regular files.
    if (::stat(vek::pathroot::Resolve(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    if (!StartsWith(name, prefix.c_str())) continue;
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s: Dumping %s", "collect_sscd_logs",
                        path.c_str());
    text += kStars + "\n\nBEGIN of LogFile: " + name + "\n\n" + kStars + "\n";
    const int file = vek::pathroot::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
      text += "File open failed: " + prefix + "\n";
    } else if (IsBinaryDump(name)) {
      uint8_t piece[kHexPieceSize];
      ssize_t got;
      // After an interrupted read the count is -1: the inner loop then does nothing and the read
      // is tried again.
      while ((got = ::read(file, piece, sizeof(piece))) > 0 || (got < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < got; ++i) {
          // Two digits and the terminator; the byte 0x0A becomes "0a".
          char hex[3];
          std::snprintf(hex, sizeof(hex), "%02x", piece[i]);
          text += hex;
        }
      }
      text += "\n";
      ::close(file);
    } else {
      text += ReadWhole(file) + "\n";
      ::close(file);
    }
    text += kStars + "\n\nEND of LogFile: " + name + "\n\n" + kStars + "\n\n";
  }
  WriteText(fd, text);
  ::closedir(dir);
}

// Close-on-exec keeps dump files from being inherited by a program that this process starts.
int OpenDumpFile(const std::string& path, int flags, mode_t mode) {
  return vek::pathroot::Open(path.c_str(), flags | O_CLOEXEC, static_cast<int>(mode));
}

int open_firmware_dump_file(const std::string& timestamp) {
  const std::string path =
      std::string(DebugCentral::kCoredumpDirectory) + kSocdumpPrefix + timestamp + ".bin";
  // A firmware dump comes in many fragments and the file is opened anew for each, so appending is
  // what keeps them in order. O_SYNC makes each write wait for storage, which matters when the
  // process is about to end.
  const int fd = OpenDumpFile(path, O_WRONLY | O_CREAT | O_APPEND | O_SYNC, kControllerDumpMode);
  if (fd < 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "%s: Failed to open socdump file: %s, failed: %s (%d)\n",
                        "open_firmware_dump_file", path.c_str(), std::strerror(errno), errno);
  }
  return fd;
}

}  // namespace

// Returns the previous object, so a caller can put it back later. Ownership does not move here.
LegacyPeers* SetLegacyPeers(LegacyPeers* peers) { return installed_peers.exchange(peers); }

// The fallback is created once and never deleted, so the reference stays valid for threads that
// still run at exit.
LegacyPeers& GetLegacyPeers() {
  static LegacyPeers* absent = new LegacyPeers();
  LegacyPeers* peers = installed_peers.load();
  return peers != nullptr ? *peers : *absent;
}

DebugCentral& MakeProcessDebugCentral() {
  // Lives to process exit: crash and timer threads may still report.
  static DebugCentral* central = new DebugCentral();
  return *central;
}

namespace {
DebugCentral& Instance() { return MakeProcessDebugCentral(); }
}  // namespace

// The process instance exists before `main`.
[[maybe_unused]] static DebugCentral& process_debug_central = Instance();

DebugCentral& DebugCentral::Get() { return Instance(); }

// The property is read when the instance is built, which happens before main; setting it
// afterwards does not switch the tracker on.
DebugCentral::DebugCentral()
    : duration_tracker_enabled_(android::base::GetBoolProperty(kTrackerProperty, false)) {}

// The time is taken under the lock, so the history stays in the order of its timestamps. Room is
// made before the new record goes in, which keeps the history within kMaxRecords.
void DebugCentral::UpdateRecord(AnchorType kind, const std::string& text) {
  std::lock_guard lock(mutex_);
  Record record{text, os::log_message_timestamp()};
  while (history_.size() >= kMaxRecords) history_.pop_front();
  history_.push_back(record);
  // Kept apart from the history: the latest record of a kind is still here after the history has
  // dropped it. The history took a copy, so the record can be moved now.
  last_appearance_[kind] = std::move(record);
}

void DebugCentral::RecordAndLog(int priority, AnchorType kind, const char* operation,
                                const std::string& text) {
  UpdateRecord(kind, text);
  __android_log_print(priority, kTag, "%s: %s", operation, text.c_str());
}

// The first list has one line per anchor kind with its latest time, the second has the recent
// records from oldest to newest.
std::string DebugCentral::HalLogText() {
  std::lock_guard lock(mutex_);
  std::string text = kRule + "\nController Firmware Information\n" + kRule + "\n";
  text += GetLegacyPeers().ControllerLocalName() + "\n" + kRule + "\n";
  text += "Anchors' Last Appear\n" + kRule + "\n";
  for (const auto& [kind, record] : last_appearance_) {
    text += "Timestamp of " + record.text + ": " + record.time + "\n";
  }
  text += kRule + "\nAnchors' History\n" + kRule + "\n";
  for (const Record& record : history_) text += record.time + ": " + record.text + "\n";
  return text;
}

void DebugCentral::dump_hal_log(int fd) { WriteText(fd, HalLogText()); }

void DebugCentral::dump_event_counters(int fd) {
  // The text is built under the lock and written after it is released, so a slow descriptor does
  // not hold up the counters. When Dump is the caller, its own lock still covers the write.
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = kRule + "\nVendor Specific Event Counter\n";
    for (const auto& [code, count] : vendor_event_counters_) {
      text += NameOf(kVendorEventNames, code) + ": " + std::to_string(count) + "\n";
    }
    text += kRule + "\n" + kRule + "\nBQR Event Counter\n";
    for (const auto& [id, count] : bqr_event_counters_) {
      text += NameOf(kBqrReportNames, id) + ": " + std::to_string(count) + "\n";
    }
    text += kRule + "\n";
  }
  WriteText(fd, text);
}

// Holds the lock for the whole dump, so records and event handlers on other threads wait until the
// files are copied.
void DebugCentral::Dump(int fd) {
  std::lock_guard lock(mutex_);
  dump_hal_log(fd);
  dump_event_counters(fd);
  // The log buffers belong to the serial port, so they are skipped for another transport.
  if (GetLegacyPeers().IsSerialUartPort()) {
    dump_debugfs_to_fd(fd, uart_log_buffer_path_);
    dump_debugfs_to_fd(fd, kLpmLogBuffer);
  }
  collect_sscd_logs(fd, kCrashInfoPrefix, kCrashInfoDirectory);
  __android_log_print(ANDROID_LOG_INFO, kTag,
                      "%s: write bt coredump files to IBluetoothHci_default.txt", "Dump");
  collect_sscd_logs(fd, kCoredumpPrefix, kCoredumpDirectory);
  GetLegacyPeers().DumpBtActivitiesStatistics(fd);
  GetLegacyPeers().DumpHciShim(fd);
}

// The flag decides how errors end: without a client, ReportBqrError kills the process without a
// dump, and root inflammation reports are consumed without one.
void DebugCentral::HasClientConnectWith(bool has_client) {
  std::lock_guard lock(mutex_);
  has_client_ = has_client;
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: has_client: %d", "HasClientConnectWith",
                      has_client ? 1 : 0);
}

bool DebugCentral::HasClient() const {
  std::lock_guard lock(mutex_);
  return has_client_;
}

// Takes everything from the first digit on as the port number: "/dev/ttySAC16" gives
// "/dev/logbuffer_tty16". A name that is empty or has no digit leaves the earlier path in place.
void DebugCentral::SetBtUartDebugPort(const std::string& uart_port) {
  if (uart_port.empty()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: uart port is empty!", "SetBtUartDebugPort");
    return;
  }
  size_t digit = 0;
  // isdigit is undefined for negative values, which a plain char may hold, hence the cast.
  while (digit < uart_port.size() && !std::isdigit(static_cast<unsigned char>(uart_port[digit]))) {
    ++digit;
  }
  if (digit == uart_port.size()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: cannot found uart port!",
                        "SetBtUartDebugPort");
    return;
  }
  std::lock_guard lock(mutex_);
  uart_log_buffer_path_ = kUartLogBufferPrefix + uart_port.substr(digit);
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: serial debug port: %s", "SetBtUartDebugPort",
                      uart_log_buffer_path_.c_str());
}

// The watchers are added and removed without the mutex: the flow control
// calls them under its own lock, and some of them take this one, so holding
// it here while the flow control's lock is awaited could deadlock with an
// arriving event. The monitor guards its list itself.
void DebugCentral::StartMonitor(hci::HciFlowControl* flow_control) {
  if (flow_control == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Invalid handle!", "StartMonitor");
    return;
  }
  GetLegacyPeers().StartEventMonitor(flow_control);
}

void DebugCentral::StopMonitor() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "StopMonitor");
  // Called before the lock is taken, for the reason given at StartMonitor.
  GetLegacyPeers().StopEventMonitor();
  std::lock_guard lock(mutex_);
  // An empty timestamp means that this session has no crash dump yet, so the next error can write
  // one again.
  crash_timestamp_.clear();
  // A CHRE dump cut short by the close is dropped, not joined to the next
  // session's dump.
  chre_dump_segments_.clear();
}

// ReportBqrError calls the callback with mutex_ held, so it must not wait for another thread that
// needs this object.
void DebugCentral::SetNotifyCallback(std::function<void(const std::vector<uint8_t>&)> callback) {
  std::lock_guard lock(mutex_);
  notify_cb_ = std::move(callback);
}

void DebugCentral::CountVendorEvent(uint8_t sub_event) {
  std::lock_guard lock(mutex_);
  ++vendor_event_counters_[sub_event];
}

void DebugCentral::CountBqrEvent(uint8_t report_id) {
  std::lock_guard lock(mutex_);
  ++bqr_event_counters_[report_id];
}

std::string DebugCentral::CrashTimestamp() const {
  std::lock_guard lock(mutex_);
  return crash_timestamp_;
}

// Handles errors found by the host. The stack is told first, then one of three ends follows: a
// crash through CrashHandler, a silent kill, or a dump and an abort on this thread.
void DebugCentral::ReportBqrError(BqrErrorCode code, const std::string& extra) {
  std::lock_guard lock(mutex_);
  const auto value = static_cast<uint8_t>(code);
  // Code 0x81 gives the bytes FF 04 58 05 00 81; the 04 counts the four bytes after it.
  const std::vector<uint8_t> event = {kVendorSpecificEvent,      0x04, kBqrSubEvent,
                                      kRootInflammationReportId, 0x00, value};
  // Format cuts the record to 127 characters, so a long extra text may be shortened here; LogFatal
  // gets all of it.
  RecordAndLog(ANDROID_LOG_ERROR, AnchorType::kBqrError, "ReportBqrError",
               Format("root inflamed event with reason: %s, code: 0x%X (%d): %s",
                      error_code_to_string(code).c_str(), value, value, extra.c_str()));
  // Must come before the steps below, since each of them ends the process or starts its end.
  if (notify_cb_) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: notify_cb_(bqr_event)", "ReportBqrError");
    notify_cb_(event);
  }
  if (HandleBqrCrashErrorCode(code)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "ReportBqrError: BQR crash error detected!");
    return;
  }
  // SIGKILL cannot be handled, so this way out leaves neither a dump nor an abort message.
  if (value == 0x20 || value == 0x7F || !has_client_) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: slient recover!", "ReportBqrError");
    ::kill(::getpid(), SIGKILL);
    return;
  }
  // Codes 0xB0 to 0xBF and from 0xF8 up have already returned, so the silent form is used here for
  // 0xC0 to 0xF7. A lower code such as 0x81 gets the crash-info file too.
  start_crash_dump(value >= 0xB0, error_code_to_string(code));
  LogFatal(code, extra);
}

// True means that CrashHandler has been asked to end the process. 0xB0 to 0xBF crash without delay
// and without a dump, 0xF8 to 0xFF after two seconds with one; others, such as 0xC0, return false
// and are left to the caller.
bool DebugCentral::HandleBqrCrashErrorCode(BqrErrorCode code) {
  const auto value = static_cast<uint8_t>(code);
  if (value >= 0xB0 && value <= 0xBF) {
    CrashHandler::GetHandler().InitiateCrash(code, error_code_to_string(code));
    return true;
  }
  if (value >= 0xF8) {
    // The countdown starts before the dump is written. The crash thread does not need mutex_, so
    // the process ends after two seconds even if the dump gets stuck.
    CrashHandler::GetHandler().InitiateCrashDelay(code, error_code_to_string(code),
                                                  std::chrono::milliseconds(2000));
    start_crash_dump(false, "VEK BQR Error");
    return true;
  }
  return false;
}

// Send, receive and close timeouts crash at once without a dump. An HCI timeout writes one while
// the two-second countdown runs. Other reasons, such as the stack's debug command, write a dump
// and let the process live on.
void DebugCentral::GenerateCoredump(CoredumpReason reason) {
  std::lock_guard lock(mutex_);
  const std::string text = coredump_error_code_to_string(reason);
  switch (reason) {
    case CoredumpReason::kSendTimeout:
    case CoredumpReason::kReceiveTimeout:
    case CoredumpReason::kCloseTimeout:
      CrashHandler::GetHandler().InitiateCrash(reason, text);
      return;
    case CoredumpReason::kHciTimeout:
      CrashHandler::GetHandler().InitiateCrashDelay(reason, text, std::chrono::milliseconds(2000));
      start_crash_dump(true, text);
      return;
    default:
      start_crash_dump(true, text);
      __android_log_print(ANDROID_LOG_ERROR, kTag, "Generating coredump! reason: %s", text.c_str());
      return;
  }
}

// Writes the binary-named dump and, unless silent_report is set, a short crash-info text. Only the
// first call of a session does anything; later causes find the timestamp set and return.
void DebugCentral::start_crash_dump(bool silent_report, const std::string& reason) {
  std::lock_guard lock(mutex_);
  if (!crash_timestamp_.empty()) return;
  __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: reason: %s, slient_report:%d",
                      "start_crash_dump", reason.c_str(), silent_report ? 1 : 0);
  // Set before the files are opened, so a failed open counts as this session's dump as well and is
  // not tried again until StopMonitor.
  crash_timestamp_ = os::get_datetime_for_filename();
  const std::string path =
      std::string(kCoredumpDirectory) + kCoredumpPrefix + crash_timestamp_ + ".bin";
  __android_log_print(ANDROID_LOG_WARN, kTag,
                      "%s: Starting to generate Bluetooth ssrdump files: %s", "start_crash_dump",
                      path.c_str());
  const std::string directory = vek::pathroot::Resolve(kCoredumpDirectory);
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: %s is not existed, create it!",
                        "start_crash_dump", kCoredumpDirectory);
    ::mkdir(directory.c_str(), kCoredumpDirectoryMode);
  }
  // The descriptor is used for all parts of the dump: the reason, the anchor records and what the
  // transport adds.
  const int dump = OpenDumpFile(path, O_RDWR | O_CREAT | O_SYNC, kCrashDumpCreateMode);
  if (dump < 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "%s: Failed to open coredump file: %s, failed: %s (%d)\n",
                        "start_crash_dump", path.c_str(), std::strerror(errno), errno);
    return;
  }
  ::fchmod(dump, kCrashDumpFinalMode);
  // The prefix goes on to the first digit of the year, so socdump and chredump files in the same
  // directory are neither counted nor deleted here.
  os::DeleteOldestFiles(kCoredumpDirectory, kCrashDumpPrunePrefix, kDumpFilesKept);
  WriteText(dump, "DUMP REASON: " + reason + " - occurred at " + crash_timestamp_ + "\n");
  dump_hal_log(dump);
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Request to get Transport Layer Debug Dump",
                      "start_crash_dump");
  GetLegacyPeers().GetTransportLayerDebugDump(dump, uart_log_buffer_path_, kLpmLogBuffer);
  ::close(dump);
  // Silent dumps stop here: they have no crash-info file and do not raise crash_count_.
  if (silent_report) return;

  const std::string info_path =
      std::string(kCrashInfoDirectory) + kCrashInfoPrefix + crash_timestamp_ + ".txt";
  const int crash_info = OpenDumpFile(info_path, O_RDWR | O_CREAT | O_SYNC, kCrashInfoMode);
  if (crash_info < 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "%s: Failed to open crashinfo file: %s, failed: %s (%d)\n",
                        "start_crash_dump", info_path.c_str(), std::strerror(errno), errno);
    return;
  }
  ::fchmod(crash_info, kCrashInfoMode);
  os::DeleteOldestFiles(kCrashInfoDirectory, kCrashInfoPrefix, kDumpFilesKept);
  // Raised only once the file is open, so the number counts written reports, not attempts.
  ++crash_count_;
  WriteText(crash_info, "crash_reason: " + reason +
                            "\ncrash_count: " + std::to_string(crash_count_) +
                            "\ntimestamp: " + crash_timestamp_ + "\n");
  ::close(crash_info);
}

// Appends the whole event, header included, to the file named by the crash timestamp. The callers
// start a crash dump first if there is none, because an empty timestamp would leave the name
// without one.
void DebugCentral::WriteFirmwareDumpFragment(const std::vector<uint8_t>& event) {
  std::lock_guard lock(mutex_);
  const int fd = open_firmware_dump_file(crash_timestamp_);
  if (fd < 0) return;
  (void)WriteAll(fd, event.data(), event.size());
  ::close(fd);
}

void DebugCentral::QueueChreDumpSegment(std::vector<uint8_t> event) {
  std::lock_guard lock(mutex_);
  chre_dump_segments_.push_back(std::move(event));
}

// Writes the queued segments to one file and empties the queue. The crash timestamp ties the file
// to a crash dump of this session; without one the current time is used.
void DebugCentral::WriteChreDump() {
  std::lock_guard lock(mutex_);
  const std::string timestamp =
      crash_timestamp_.empty() ? os::get_datetime_for_filename() : crash_timestamp_;
  const std::string path = std::string(kCoredumpDirectory) + kChredumpPrefix + timestamp + ".bin";
  RecordAndLog(ANDROID_LOG_INFO, AnchorType::kChreDump, "open_yre_chre_dump_file",
               Format("Writing CHRE dump: %s", path.c_str()));
  const int fd = OpenDumpFile(path, O_WRONLY | O_CREAT | O_APPEND | O_SYNC, kControllerDumpMode);
  if (fd < 0) {
    // Saved first, because recording and formatting may change errno before it is printed.
    const int error = errno;
    RecordAndLog(ANDROID_LOG_ERROR, AnchorType::kChreDump, "open_yre_chre_dump_file",
                 Format("Failed to open chredump file: %s, failed: %s (%d)", path.c_str(),
                        std::strerror(error), error));
    return;
  }
  ::fchmod(fd, kControllerDumpMode);
  os::DeleteOldestFiles(kCoredumpDirectory, kChredumpPrefix, kDumpFilesKept);
  int total = 0;
  while (!chre_dump_segments_.empty()) {
    // Moved out before the pop, which destroys the queue's element.
    const std::vector<uint8_t> segment = std::move(chre_dump_segments_.front());
    chre_dump_segments_.pop_front();
    ssize_t written;
    do {
      written = ::write(fd, segment.data(), segment.size());
    } while (written < 0 && errno == EINTR);
    // Also true for a failed write, which returns -1. The size is cast to the signed type so that
    // -1 is not turned into a huge number.
    if (written != static_cast<ssize_t>(segment.size())) {
      __android_log_print(
          ANDROID_LOG_ERROR, kTag,
          "%s: actual write (%d bytes) is not the same with expected write (%d bytes) size.",
          "handle_bqr_chre_debug_data_dump", static_cast<int>(written),
          static_cast<int>(segment.size()));
    }
    if (written > 0) total += static_cast<int>(written);
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: total written %d bytes",
                      "handle_bqr_chre_debug_data_dump", total);
  ::close(fd);
  consume_ = true;
}

void RecordAnchorEntry(AnchorType kind, const std::string& name) {
  DebugCentral& central = DebugCentral::Get();
  if (central.IsDurationTrackerEnabled()) central.UpdateRecord(kind, name + " [ IN]");
}

// The exit is recorded under the entry's kind plus one: 38 on entry, 39 on exit. A new anchor kind
// therefore needs the value after it to be free.
void RecordAnchorExit(AnchorType kind, const std::string& name) {
  DebugCentral& central = DebugCentral::Get();
  if (central.IsDurationTrackerEnabled() && !name.empty()) {
    central.UpdateRecord(static_cast<AnchorType>(static_cast<uint8_t>(kind) + 1), name + " [OUT]");
  }
}

// The record has to use the member name_, since the parameter has been moved from by now.
DebugAnchor::DebugAnchor(AnchorType kind, std::string name) : name_(std::move(name)), kind_(kind) {
  RecordAnchorEntry(kind_, name_);
}

DebugAnchor::~DebugAnchor() { RecordAnchorExit(kind_, name_); }

// Returns false, so the event still goes on to the stack. Byte 2 holds the error code; a shorter
// event still starts a dump, just without that log line.
bool DebugCentral::OnHardwareErrorEvent(const std::vector<uint8_t>& event) {
  __android_log_print(ANDROID_LOG_ERROR, kTag, "Received Hardware error event!");
  UpdateRecord(AnchorType::kHardwareError,
               Format("%s: Received Hardware error event!", "operator()"));
  if (event.size() > 2) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Error code=%02X", event[2]);
  }
  start_crash_dump(false, "ControllerHwError");
  return false;
}

// The handlers below report through consume_. It is read and reset under the same lock, so the
// answer for one event cannot leak into the next.
bool DebugCentral::OnVendorEvent(const std::vector<uint8_t>& event) {
  std::lock_guard lock(mutex_);
  handle_vendor_specific_event(event);
  const bool consume = consume_;
  consume_ = false;
  return consume;
}

bool DebugCentral::OnCapabilityEvent(const std::vector<uint8_t>& event) {
  std::lock_guard lock(mutex_);
  bqr::updateControllerCapability(event);
  return false;
}

// Only logs, and lets the event through. The opcode is little-endian: the bytes 0x42 0x20 give
// 0x2042. An event too short to hold it is logged as 0.
bool DebugCentral::OnScanEnableEvent(const std::vector<uint8_t>& event) {
  std::lock_guard lock(mutex_);
  // Command Complete: code, length, command credits, then the opcode.
  const unsigned opcode = event.size() >= 5 ? static_cast<unsigned>(event[3] | (event[4] << 8)) : 0;
  __android_log_print(ANDROID_LOG_INFO, kTag,
                      "Command Complete Event of LE_SET_EXTENDED_SCAN_ENABLE, opcode:%04hX",
                      static_cast<unsigned short>(opcode));
  return false;
}

void DebugCentral::handle_vendor_specific_event(const std::vector<uint8_t>& event) {
  // The sub-event code is byte 2: a shorter event has none to read.
  if (event.size() < 3) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: Invalid length of VS event!",
                        "handle_vendor_specific_event");
    return;
  }
  const uint8_t sub_event = event[2];
  // Counted before the sub-event is examined, so events that are unknown or too short for their
  // handler still show in the dump.
  CountVendorEvent(sub_event);
  switch (sub_event) {
    case 0x57:
      __android_log_print(ANDROID_LOG_WARN, kTag, "%s: Received Debug Info event!",
                          "handle_vendor_specific_event");
      handle_debug_info_event(event);
      // Set whatever the handler made of the event, so a debug info event that is too short is
      // kept from the stack as well.
      consume_ = true;
      return;
    case 0x1B:
    case 0x6A:
      consume_ = true;
      return;
    case kBqrSubEvent:
      handle_bqr_event(event);
      return;
    default:
      return;
  }
}

// Each event of at least 9 bytes is one fragment of the controller's memory dump. A nonzero byte 5
// marks the last one, which is only logged; nothing has to be closed, as the file is closed after
// each fragment.
void DebugCentral::handle_debug_info_event(const std::vector<uint8_t>& event) {
  if (event.size() <= 8) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: Invalid length of debug info event!",
                        "handle_debug_info_event");
    return;
  }
  // Has to come before the fragment is written, because it sets the timestamp that names the file.
  if (crash_timestamp_.empty()) start_crash_dump(false, "Debug Info Event");
  if (event[5] != 0) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Last soc dump fragment has been received",
                        "handle_debug_info_event");
  }
  WriteFirmwareDumpFragment(event);
}

// Routes by the report id in byte 3. Reports that are only parsed or unknown leave consume_ alone
// and go on to the stack; energy monitoring, debug dumps and some root inflammation reports do
// not.
void DebugCentral::handle_bqr_event(const std::vector<uint8_t>& event) {
  if (event.size() <= 3) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: Invalid length of BQR event!",
                        "handle_bqr_event");
    return;
  }
  const uint8_t report_id = event[3];
  CountBqrEvent(report_id);
  switch (report_id) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
      bqr::ParseLinkQualityRelatedEvt(event);
      return;
    case kRootInflammationReportId: {
      // The error codes are bytes 4 and 5: a shorter report carries none
      // and reaches the stack as it is.
      if (event.size() < 6) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "%s: Invalid length of BQR event!",
                            "handle_bqr_event");
        return;
      }
      const uint8_t error = event[4];
      const uint8_t vendor_error = event[5];
      RecordAndLog(ANDROID_LOG_ERROR, AnchorType::kBqrError, "handle_bqr_event",
                   Format("Received Root Inflammation event! error_code: %u (0x%x) "
                          "vendor_error_code: %u (0x%x)",
                          error, error, vendor_error, vendor_error));
      // Tested first, so without a client even a code that would crash the process is just
      // recorded and consumed.
      if (vendor_error == 0x20 || vendor_error == 0x7F || !has_client_) {
        consume_ = true;
      } else if (HandleBqrCrashErrorCode(static_cast<BqrErrorCode>(vendor_error))) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "handle_bqr_event: BQR crash error detected!");
        consume_ = true;
      } else {
        // Error 0 with vendor error 0x15 gives "ControllerRootInflammed- (error_code: 0x00,
        // vendor_error: 0x15)". As 0x15 is below 0xB0, a crash-info file is written as well.
        start_crash_dump(
            vendor_error >= 0xB0,
            std::string("ControllerRootInflammed") + "-" + " (" +
                Format("error_code: 0x%02hhX, vendor_error: 0x%02hhX", error, vendor_error) + ")");
        // The stack gets to see this report, and the process is not ended here.
        consume_ = false;
      }
      return;
    }
    case 6:
      consume_ = true;
      return;
    case 0x13:
      handle_bqr_fw_debug_data_dump(event);
      consume_ = true;
      return;
    case 0x14:
      handle_bqr_chre_debug_data_dump(event);
      consume_ = true;
      return;
    case 0x20:
      bqr::ParseVendorSpecificTraceEvt(event);
      return;
    default:
      return;
  }
}

// Normally a root inflammation report has started the crash dump before these fragments arrive. If
// not, one is started here so that the fragments have a timestamp for their file.
void DebugCentral::handle_bqr_fw_debug_data_dump(const std::vector<uint8_t>& event) {
  if (event.size() <= 3) {
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "%s: Invalid length of bqr debug firmware dump event!",
                        "handle_bqr_fw_debug_data_dump");
    return;
  }
  if (crash_timestamp_.empty()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "%s: did not receive Root Inflammation event before FW Dump!",
                        "handle_bqr_fw_debug_data_dump");
    start_crash_dump(false, "ControllerDebugInfoDataDumpWithoutRootInflammed");
  }
  WriteFirmwareDumpFragment(event);
}

// Segments wait in memory until the last packet arrives and are then written together, unlike
// firmware fragments, which go to their file one by one.
void DebugCentral::handle_bqr_chre_debug_data_dump(const std::vector<uint8_t>& event) {
  if (event.size() <= 3) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: Invalid length of bqr chre debug dump event!",
                        "handle_bqr_chre_debug_data_dump");
    return;
  }
  // Queued before the check for the last packet, so that packet is part of the file too.
  QueueChreDumpSegment(event);
  // The last packet's mark is bytes 4 and 5; a shorter packet is not the last.
  if (event.size() >= 6 && event[4] == 0x5A && event[5] == 0x00) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Last Chre dump packet has been received",
                        "handle_bqr_chre_debug_data_dump");
    WriteChreDump();
  }
}

}  // namespace android::hardware::bluetooth::V1_1::btlinux::debug
