#include "bluetooth_hal/transport/power_manager.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "bluetooth_hal/bqr/bqr_error.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::transport {
namespace {

using debug::AnchorType;
using debug::LogHelper;
using util::LogSeverity;
using util::SystemCallWrapper;

constexpr char kTag[] = "bluetooth_hal.device_control";

std::string ErrorText(int error) {
  return std::string(std::strerror(error)) + " (" + std::to_string(error) + ")";
}

SystemCallWrapper& System() { return SystemCallWrapper::GetWrapper(); }

// Writes all of `data`, retrying while interrupted; true when it went out.
bool WriteRetrying(int fd, const void* data, size_t length) {
  ssize_t written;
  do {
    written = System().Write(fd, data, length);
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(length);
}

// The state file of the first rfkill switch of the Bluetooth type. Numbers
// without a switch (gaps) are passed over.
std::optional<std::string> GetRfkillStatePath() {
  const auto& config = config::HalConfigLoader::GetLoader();
  const std::string& prefix = config.GetRfkillFolderPrefix();
  for (int n = 0; n <= PowerManager::kMaxRfkillNumber; ++n) {
    const std::string folder = prefix + std::to_string(n);
    const std::string type_path = folder + "/type";
    const int fd = System().Open(type_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error != ENOENT) {
        LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag)
            << "GetRfkillStatePath"
            << ": Open(" << type_path << "): " << ErrorText(error) << ".";
      }
      continue;
    }
    char buffer[16] = {};
    ssize_t n_read;
    do {
      n_read = System().Read(fd, buffer, sizeof(buffer) - 1);
    } while (n_read < 0 && errno == EINTR);
    System().Close(fd);
    if (n_read <= 0) continue;
    std::string text(buffer, static_cast<size_t>(n_read));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kDebug, kTag)
        << "GetRfkillStatePath"
        << ": rfkill candidate " << type_path << " is [" << text << "].";
    if (text == config.GetRfkillTypeBluetooth()) {
      const std::string state_path = folder + "/state";
      LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag)
          << "GetRfkillStatePath"
          << ": Use rfkill " << state_path << ".";
      return state_path;
    }
  }
  return std::nullopt;
}

void ReportPowerFailure(std::string_view text) {
  debug::DebugCentral::Get().ReportBqrError(bqr::BqrErrorCode::kHostPowerUpController, text);
}

}  // namespace

PowerManager::~PowerManager() {
  if (waking_fd_ >= 0) System().Close(waking_fd_);
}

bool PowerManager::PowerControl(bool enable) {
  debug::DurationTracker tracker(AnchorType::kPowerControl, "PowerControl");
  const std::optional<std::string> state_path = GetRfkillStatePath();
  if (!state_path) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag)
        << "PowerControl"
        << ": Power sequence is not controlled by Bluetooth HAL.";
    return true;
  }
  const int fd = System().Open(state_path->c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
        << "PowerControl"
        << ": Unable to open rfkill state {" << *state_path << "}: " << ErrorText(error);
    ReportPowerFailure("Unable to open rfkill state");
    return false;
  }
  LogHelper(AnchorType::kPowerControlState, LogSeverity::kInfo, kTag)
      << "PowerControl"
      << ": " << (enable ? "Enabling" : "Disabling") << ", state_path: " << *state_path;
  const char value = enable ? '1' : '0';
  const ssize_t written = System().Write(fd, &value, 1);
  const int error = errno;
  System().Close(fd);
  if (written != 1) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
        << "PowerControl"
        << ": Failed to change rfkill state: " << ErrorText(error);
    ReportPowerFailure("Cannot write power control data");
    return false;
  }
  return true;
}

bool PowerManager::SetupLowPowerMode() {
  const auto& config = config::HalConfigLoader::GetLoader();
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag) << "SetupLowPowerMode"
                                                             << ": LPM enabling";
  const std::string& waking_node = config.GetLpmWakingProcNode();
  const std::string& enable_node = config.GetLpmEnableProcNode();
  if (waking_fd_ < 0) waking_fd_ = System().Open(waking_node.c_str(), O_WRONLY | O_CLOEXEC);
  if (waking_fd_ < 0) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
        << "SetupLowPowerMode"
        << ": Unable to open LPM control port (" << waking_node << "): " << ErrorText(errno) << ".";
    return false;
  }
  const int enable_fd = System().Open(enable_node.c_str(), O_WRONLY | O_CLOEXEC);
  if (enable_fd < 0) {
    const int error = errno;
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
        << "SetupLowPowerMode"
        << ": Unable to open LPM driver, " << std::strerror(error) << "(" << error << ")";
    return false;
  }
  if (!WriteRetrying(enable_fd, "1", 1)) {
    const int error = errno;
    System().Close(enable_fd);
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
        << "SetupLowPowerMode"
        << ": Unable to enable LPM driver (" << enable_node << "): " << ErrorText(error) << ".";
    TeardownLowPowerMode();
    return false;
  }
  if (!WriteRetrying(waking_fd_, "1", 1)) {
    const int error = errno;
    System().Close(enable_fd);
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
        << "SetupLowPowerMode"
        << ": Unable to wake up LPM:" << ErrorText(error) << ".";
    TeardownLowPowerMode();
    return false;
  }
  System().Close(enable_fd);
  return true;
}

void PowerManager::TeardownLowPowerMode() {
  const std::string& enable_node = config::HalConfigLoader::GetLoader().GetLpmEnableProcNode();
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag) << "TeardownLowPowerMode"
                                                             << ": LPM disabling.";
  if (waking_fd_ >= 0) System().Close(waking_fd_);
  waking_fd_ = -1;
  const int fd = System().Open(enable_node.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
        << "TeardownLowPowerMode"
        << ": Unable to close LPM driver (" << enable_node << "): " << ErrorText(errno) << ".";
    return;
  }
  if (!WriteRetrying(fd, "0", 1)) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
        << "TeardownLowPowerMode"
        << ": Unable to disable LPM driver (" << enable_node << "): " << ErrorText(errno);
  }
  System().Close(fd);
}

bool PowerManager::ResumeFromLowPowerMode() {
  if (waking_fd_ < 0) return true;
  if (!WriteRetrying(waking_fd_, "1", 1)) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
        << "ResumeFromLowPowerMode"
        << ": Unable to wake up LPM:" << ErrorText(errno) << ".";
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kVerbose, kTag) << "ResumeFromLowPowerMode"
                                                                << ": Assert";
  return true;
}

bool PowerManager::SuspendToLowPowerMode() {
  if (waking_fd_ < 0) return true;
  if (!WriteRetrying(waking_fd_, "0", 1)) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
        << "SuspendToLowPowerMode"
        << ": Unable to suspend LPM:" << ErrorText(errno) << ".";
    return false;
  }
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kVerbose, kTag) << "SuspendToLowPowerMode"
                                                                << ": Deassert";
  return true;
}

bool PowerManager::ConfigRxWakelockTime(int milliseconds) {
  if (milliseconds == 0) return true;
  if (milliseconds < 0) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
        << "ConfigRxWakelockTime"
        << ": Invalid value: " << milliseconds;
    return false;
  }
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag)
      << "ConfigRxWakelockTime"
      << ": config rx wakelock time: " << milliseconds;
  const std::string& node = config::HalConfigLoader::GetLoader().GetLpmWakelockCtrlProcNode();
  const int fd = System().Open(node.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
        << "ConfigRxWakelockTime"
        << ": Unable to open Kernel Wakelock control port (" << node << "): " << ErrorText(errno)
        << ".";
    return false;
  }
  const int32_t value = milliseconds;
  const bool written = WriteRetrying(fd, &value, sizeof(value));
  const int error = errno;
  System().Close(fd);
  if (!written) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
        << "ConfigRxWakelockTime"
        << ": Unable to config kernel wakelock time:" << ErrorText(error) << ".";
    return false;
  }
  return true;
}

}  // namespace bluetooth_hal::transport
