// The debug centre's coredump machinery: reasons, the coredump file and its
// companions (controller SoC dumps, vendor dumps) with their pruning, the
// controller's root-inflammation and debug-info reports, the HAL's own
// error reports, the process's self-restart, and the copy of stored
// coredumps into the HAL dump.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "bluetooth_hal/bqr/bqr_error.h"
#include "bluetooth_hal/bqr/bqr_event.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/power/wakelock.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::debug {
namespace {

using util::Log;
using util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.debug_central";
constexpr uint8_t kMajorFault =
    static_cast<uint8_t>(bqr::BqrErrorCode::kFirmwareMiscellaneousMajorFault);
constexpr size_t kDebugInfoMinSize = 9;

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof(text), "%02x", value & 0xFFu);
  return text;
}

std::string ErrorText() { return std::strerror(errno); }

void KillSelf() { util::SystemCallWrapper::GetWrapper().Kill(getpid(), SIGKILL); }

// Writes all of `data`, again while the call is interrupted.
ssize_t WriteRetrying(int fd, const void* data, size_t size) {
  ssize_t result;
  do {
    result = util::SystemCallWrapper::GetWrapper().Write(fd, data, size);
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace

std::string DebugCentral::CoredumpErrorCodeToString(CoredumpErrorCode code, uint8_t sub_code) {
  switch (code) {
    case CoredumpErrorCode::kForceCollectCoredump:
      return "Force Collect Coredump (BtFw)";
    case CoredumpErrorCode::kControllerHwError:
      return "Controller Hw Error (BtFw)";
    case CoredumpErrorCode::kControllerRootInflamed:
      return "Controller Root Inflamed (vendor_error: 0x" + Hex2(sub_code) + ") - " +
             std::string(bqr::BqrErrorToStringView(sub_code));
    case CoredumpErrorCode::kControllerDebugDumpWithoutRootInflamed:
      return "Controller Debug Info Data Dump Without Root Inflamed (BtFw)";
    case CoredumpErrorCode::kControllerDebugInfo:
      return "Debug Info Event (BtFw)";
    case CoredumpErrorCode::kControllerUnimplementedPacketType:
      return "Controller Unimplemented Packet Type (BtFw)";
    case CoredumpErrorCode::kVendorError:
      return "Vendor Error";
  }
  return "Unknown Error Code <" + std::to_string(static_cast<unsigned>(code)) + ">";
}

bool DebugCentral::IsHardwareStageSupported() {
  const std::string revision =
      util::AndroidBaseWrapper::GetWrapper().GetProperty("ro.boot.hardware.revision", "default");
  const std::vector<std::string>& unsupported =
      config::HalConfigLoader::GetLoader().GetUnsupportedHwStages();
  return std::find(unsupported.begin(), unsupported.end(), revision) == unsupported.end();
}

bool IsBinFilePatternMatch(const std::string& name, const std::string& prefix) {
  static const std::regex kStamp(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})");
  constexpr size_t kSuffixSize = 4;
  if (name.size() < prefix.size() + kSuffixSize || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - kSuffixSize, kSuffixSize, ".bin") != 0) {
    return false;
  }
  return std::regex_match(name.substr(prefix.size(), name.size() - prefix.size() - kSuffixSize),
                          kStamp);
}

void DeleteOldestBinFiles(const std::string& directory, const std::string& prefix, unsigned keep) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(vek::pathroot::Resolve(directory), error)) {
    if (!entry.is_regular_file(error)) continue;
    if (!IsBinFilePatternMatch(entry.path().filename().string(), prefix)) continue;
    files.emplace_back(entry.last_write_time(error), entry.path());
  }
  if (files.size() <= keep) return;
  // Newest first; equal times keep the later name (the later time stamp).
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  for (size_t i = keep; i < files.size(); ++i) {
    const std::string shown = directory + files[i].second.filename().string();
    if (fs::remove(files[i].second, error)) {
      Log(LogSeverity::kInfo, kTag, "Deleted: " + shown);
    } else {
      Log(LogSeverity::kError, kTag, "Failed to delete: " + shown);
    }
  }
}

void FlushCoredumpToFd(int fd) {
  const std::string directory = kCoredumpDirectory;
  DIR* dir = opendir(vek::pathroot::Resolve(directory).c_str());
  if (dir == nullptr) {
    Log(LogSeverity::kWarning, kTag, "FlushCoredumpToFd: Failed to open directory: " + directory);
    return;
  }
  std::string blocks;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!IsBinFilePatternMatch(name, kCoredumpPrefix)) continue;
    const std::string path = directory + name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(vek::pathroot::Resolve(path), error)) continue;
    Log(LogSeverity::kInfo, kTag, "FlushCoredumpToFd: Dumping " + path);
    std::ifstream file(vek::pathroot::Resolve(path), std::ios::binary);
    std::string content;
    if (!file) {
      content = "ERROR: Failed to open file: " + path + "\n";
      Log(LogSeverity::kError, kTag, "FlushCoredumpToFd: Failed to open file: " + path);
    } else {
      std::ostringstream read;
      read << file.rdbuf();
      content = read.str();
    }
    blocks += GenerateHalLogStringFrame("LogFile: " + name, content, false);
  }
  closedir(dir);
  if (blocks.empty()) {
    Log(LogSeverity::kInfo, kTag, "FlushCoredumpToFd: No coredump files found to dump.");
    return;
  }
  const ssize_t written =
      util::SystemCallWrapper::GetWrapper().Write(fd, blocks.data(), blocks.size());
  if (written < 0) {
    Log(LogSeverity::kError, kTag,
        "FlushCoredumpToFd: Failed to write to file descriptor " + std::to_string(fd) +
            ". Error: " + ErrorText());
  } else if (static_cast<size_t>(written) < blocks.size()) {
    Log(LogSeverity::kWarning, kTag,
        "FlushCoredumpToFd: Incomplete write to file descriptor " + std::to_string(fd) +
            ". Wrote " + std::to_string(written) + " of " + std::to_string(blocks.size()) +
            " bytes.");
  }
}

const std::string& DebugCentralImpl::GetOrCreateCoredumpTimestampString() {
  std::lock_guard lock(mutex_);
  if (coredump_timestamp_.empty()) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d_%H-%M-%S", &local);
    coredump_timestamp_ = text;
  }
  return coredump_timestamp_;
}

int DebugCentralImpl::OpenOrCreateCoredumpBin(const std::string& path_prefix) {
  const std::string path = path_prefix + GetOrCreateCoredumpTimestampString() + ".bin";
  const std::string host_path = vek::pathroot::Resolve(path);
  std::error_code error;
  if (!std::filesystem::exists(host_path, error)) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
        << "Creating coredump file: " << path;
    std::filesystem::create_directories(std::filesystem::path(host_path).parent_path(), error);
  }
  // The files hold raw controller memory and the HAL log: owner and group
  // only, whatever the umask lets through.
  const int fd = open(host_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_SYNC | O_CLOEXEC, 0640);
  if (fd < 0) {
    Log(LogSeverity::kError, kTag,
        "OpenOrCreateCoredumpBin: Failed to open or create coredump file: " + path +
            ", error: " + ErrorText());
    return -1;
  }
  const size_t slash = path_prefix.rfind('/');
  if (slash != std::string::npos) {
    DeleteOldestBinFiles(path_prefix.substr(0, slash + 1), path_prefix.substr(slash + 1),
                         kCoredumpFilesKept);
  }
  return fd;
}

void DebugCentralImpl::GenerateCoredump(CoredumpErrorCode code, uint8_t sub_code) {
  std::lock_guard lock(mutex_);
  if (coredump_generated_) return;
  util::power::WakelockWatchdog::GetWatchdog().Pause();
  coredump_generated_ = true;
  const std::string timestamp = GetOrCreateCoredumpTimestampString();
  const std::string reason = CoredumpErrorCodeToString(code, sub_code);
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag, true)
      << "GenerateCoredump: Reason: " << reason;

  // The service manager brings up a fresh HAL after the process ends.
  if (!restart_timer_) restart_timer_ = std::make_unique<util::Timer>();
  if (!restart_timer_->Schedule(
          [] {
            Log(LogSeverity::kError, kTag, "operator(): Restarting Bluetooth HAL!");
            KillSelf();
          },
          kRestartDelayMs)) {
    util::LogFatal(kTag, "GenerateCoredump: cannot schedule the restart");
  }

  for (DebugClient* client : clients_) {
    if (client == nullptr) {
      Log(LogSeverity::kWarning, kTag,
          "GenerateCoredump: null router client in the registration list!");
      continue;
    }
    client->OnGenerateCoredump(code, sub_code);
  }

  const int fd = OpenOrCreateCoredumpBin(std::string(kCoredumpDirectory) + kCoredumpPrefix);
  if (fd < 0) {
    Log(LogSeverity::kError, kTag, "GenerateCoredump: Failed to open coredump file!");
    return;
  }
  std::string text = "\u2551\tDUMP REASON: " + reason + " - occurred at " + timestamp + "\n";
  text += "\u2551\n";
  text += DumpBluetoothHalLog(GetCoredumpFromDebugClients());
  (void)WriteRetrying(fd, text.data(), text.size());
  close(fd);
}

bool DebugCentralImpl::IsCoredumpGenerated() {
  std::lock_guard lock(mutex_);
  return coredump_generated_;
}

std::string DebugCentralImpl::GetCoredumpTimestampString() {
  std::lock_guard lock(mutex_);
  return coredump_timestamp_;
}

void DebugCentralImpl::ResetCoredumpGenerator() {
  std::lock_guard lock(mutex_);
  coredump_timestamp_.clear();
  if (coredump_generated_) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
        << "Reset Bluetooth HAL after generating coredump!";
    KillSelf();
  }
}

void DebugCentralImpl::HandleDebugInfoCommand() {
  std::lock_guard lock(mutex_);
  if (!forced_coredump_timer_) forced_coredump_timer_ = std::make_unique<util::Timer>();
  forced_coredump_timer_->Cancel();
  forced_coredump_timer_->Schedule(
      [this] {
        Log(LogSeverity::kError, kTag,
            "operator(): Force a coredump to be generated if it has not been generated for 1 "
            "second.");
        GenerateCoredump(CoredumpErrorCode::kForceCollectCoredump);
      },
      kForcedCoredumpDelayMs);
}

void DebugCentralImpl::HandleDebugInfoEvent(const std::vector<uint8_t>& packet) {
  if (packet.size() < kDebugInfoMinSize) {
    Log(LogSeverity::kInfo, kTag, "HandleDebugInfoEvent: Invalid length of debug info event!");
    return;
  }
  std::lock_guard lock(mutex_);
  GenerateCoredump(CoredumpErrorCode::kControllerDebugInfo);
  const bool last_fragment = packet[5] != 0;
  if (last_fragment) {
    Log(LogSeverity::kInfo, kTag,
        "HandleDebugInfoEvent: Last soc dump fragment has been received.");
  }
  const int fd = OpenOrCreateCoredumpBin(std::string(kCoredumpDirectory) + kSocDumpPrefix);
  if (fd < 0) return;
  (void)WriteRetrying(fd, packet.data(), packet.size());
  close(fd);
  if (last_fragment) {
    Log(LogSeverity::kError, kTag,
        "HandleDebugInfoEvent: Restart Bluetooth HAL service for recovery!");
    hci::HciRouter::CleanupThreadHandler();
  }
}

bool DebugCentralImpl::RestartGateHolds(uint8_t vendor_error_code) {
  if (vendor_error_code == kMajorFault) return false;
  if (!IsHardwareStageSupported()) return false;
  return hci::HciRouter::IsThreadDaemonRunning() ||
         hci::HciRouterClientAgent::GetAgent().IsBluetoothEnabled();
}

void DebugCentralImpl::HandleRootInflammationEvent(const bqr::BqrRootInflammationEvent& event) {
  if (!event.IsValid()) {
    Log(LogSeverity::kError, kTag,
        "HandleRootInflammationEvent: Invalid root inflammation event! " + event.ToString());
    return;
  }
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag, true)
      << "HandleRootInflammationEvent: Received Root Inflammation event! (0x"
      << Hex2(event.GetErrorCode()) << Hex2(event.GetVendorErrorCode()) << ").";
  if (RestartGateHolds(event.GetVendorErrorCode())) {
    GenerateCoredump(CoredumpErrorCode::kControllerRootInflamed, event.GetVendorErrorCode());
  }
}

void DebugCentralImpl::ReportBqrError(bqr::BqrErrorCode code, std::string_view extra_info) {
  const uint8_t value = static_cast<uint8_t>(code);
  // With the H4 event type in front, so that the stack takes the report.
  const hci::HalPacket event{0x04, 0xFF, 0x04, 0x58, 0x05, 0x00, value};
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag) << extra_info;
  char codes[8];
  std::snprintf(codes, sizeof(codes), "%02X", static_cast<unsigned>(value));
  Log(LogSeverity::kError, kTag,
      std::string("ReportBqrError: Root inflamed event with error_code: (0x") + codes +
          "), error_info: " + std::string(extra_info) + ".");
  hci::HciRouter::GetRouter().SendPacketToStack(event);
  if (RestartGateHolds(value)) {
    GenerateCoredump(CoredumpErrorCode::kControllerRootInflamed, value);
    LogFatal(code, extra_info);
  }
  Log(LogSeverity::kError, kTag, "ReportBqrError: Silent recover!");
  hci::HciRouter::CleanupThreadHandler();
  KillSelf();
}

void DebugCentralImpl::GenerateVendorDumpFile(const std::string& path_prefix,
                                              const std::vector<uint8_t>& data,
                                              uint8_t vendor_error_code) {
  if (path_prefix.empty()) {
    Log(LogSeverity::kError, kTag, "File name is empty!");
    return;
  }
  std::lock_guard lock(mutex_);
  GenerateCoredump(CoredumpErrorCode::kVendorError, vendor_error_code);
  const int fd = OpenOrCreateCoredumpBin(path_prefix);
  if (fd < 0) {
    Log(LogSeverity::kError, kTag, "Failed to open vendor dump file: " + path_prefix);
    return;
  }
  const ssize_t result = WriteRetrying(fd, data.data(), data.size());
  if (result < 0) {
    Log(LogSeverity::kError, kTag,
        "Error writing to dest file: " + std::to_string(result) + " (" + ErrorText() + ")");
  }
  close(fd);
}

}  // namespace bluetooth_hal::debug
