#include "bluetooth_hal/transport/transport_uart_h4.h"

#include <string>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/power/wakelock.h"

namespace bluetooth_hal::transport {
namespace {

using debug::AnchorType;
using debug::LogHelper;
using util::LogSeverity;
using util::power::WakeSource;

constexpr char kTag[] = "bluetooth_hal.transport.uart_h4";

void Log(LogSeverity severity, std::string_view text) {
  LogHelper(AnchorType::kNoAnchor, severity, kTag) << text;
}

const config::HalConfigLoader& Config() { return config::HalConfigLoader::GetLoader(); }

}  // namespace

TransportUartH4::~TransportUartH4() {
  if (callback_) callback_->OnTransportClosed();
  idle_timer_.Cancel();
  data_processor_.reset();
  // The UART and the waking node close with their owners.
}

bool TransportUartH4::Initialize(TransportInstanceCallback* callback) {
  Log(LogSeverity::kInfo, "Initialize: Initializing UART H4 transport.");
  TransportFactory::Subscribe(*this);
  callback_ = callback;

  PowerControl(false);
  if (!PowerControl(true)) {
    Log(LogSeverity::kError, "Initialize: Cannot power on the device.");
    Cleanup();
    return false;
  }
  if (!InitializeDataPath()) {
    Log(LogSeverity::kError, "Initialize: Cannot initialize the data path.");
    Cleanup();
    return false;
  }
  ConfigRxWakelockTime(Config().GetKernelRxWakelockTimeMilliseconds());
  if (!IsTransportActive()) {
    Log(LogSeverity::kError, "Initialize: Transport is not active.");
    Cleanup();
    return false;
  }
  util::AndroidBaseWrapper::GetWrapper().SetProperty("bluetooth.uart.last_uart_path", "apc");
  data_processor_ = std::make_unique<DataProcessor>(GetFd(), [this](const hci::HalPacket& packet) {
    Log(LogSeverity::kVerbose, "Initialize: Packet ready from data processor, notifying callback.");
    if (callback_) callback_->OnTransportPacketReady(packet);
  });
  data_processor_->StartProcessing();
  Log(LogSeverity::kInfo, "Initialize: Initialization is completed.");
  return true;
}

void TransportUartH4::Cleanup() {
  Log(LogSeverity::kInfo, "Cleanup: Cleaning up UART H4 transport.");
  TransportFactory::Unsubscribe(*this);
  data_processor_.reset();
  TerminateDataPath();
  TeardownLowPowerMode();
  PowerControl(false);
  if (callback_) callback_->OnTransportClosed();
}

bool TransportUartH4::IsTransportActive() const {
  const bool active = GetFd() >= 0;
  Log(LogSeverity::kVerbose, std::string("IsTransportActive: UART FD is ") +
                                 (active ? "valid" : "invalid") + ", transport is " +
                                 (active ? "active" : "inactive"));
  return active;
}

bool TransportUartH4::Send(const hci::HalPacket& packet) {
  if (!data_processor_) return false;
  if (!ResumeFromLowPowerMode()) {
    Log(LogSeverity::kWarning, "Send: Failed to resume from low power mode after sending packet.");
  }
  const size_t written = data_processor_->Send(packet);
  if (written < packet.size()) Log(LogSeverity::kError, "Send: Failed to send packet.");
  RefreshLpmTimer();
  return written == packet.size();
}

bool TransportUartH4::InitializeDataPath() {
  const bool opened = UartManager::Open();
  Log(LogSeverity::kInfo,
      std::string("InitializeDataPath: UART open: ") + (opened ? "successfully." : "failed."));
  return opened;
}

void TransportUartH4::TerminateDataPath() {
  Log(LogSeverity::kDebug, "TerminateDataPath: Terminating data path (UART close).");
  UartManager::Close();
}

void TransportUartH4::RefreshLpmTimer() {
  std::lock_guard lock(mutex_);
  if (!resumed_) return;
  if (idle_timer_.IsScheduled()) idle_timer_.Cancel();
  idle_timer_.Schedule([this] { SuspendToLowPowerMode(); }, kLpmIdleMs);
}

bool TransportUartH4::ResumeFromLowPowerMode() {
  std::lock_guard lock(mutex_);
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kDebug, kTag)
      << "ResumeFromLowPowerMode"
      << ": Attempting to resume from low power mode.";
  const bool supported = Config().IsLowPowerModeSupported();
  const bool set_up = IsLowPowerModeSetupCompleted();
  if (supported && set_up && !resumed_) {
    if (IsTransportWakelockEnabled()) {
      util::power::Wakelock::GetWakelock().Acquire(WakeSource::kTransport);
    }
    if (!PowerManager::ResumeFromLowPowerMode()) {
      Log(LogSeverity::kError,
          "ResumeFromLowPowerMode: PowerManager failed to resume from low power mode.");
      return false;
    }
    resumed_ = true;
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kDebug, kTag)
        << "ResumeFromLowPowerMode"
        << ": Successfully resumed from low power mode.";
  } else {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kVerbose, kTag)
        << "ResumeFromLowPowerMode"
        << ": LPM not supported (" << (supported ? 1 : 0) << "), or not setup (" << (set_up ? 1 : 0)
        << "), or already resumed (" << (resumed_ ? 1 : 0) << "). Skipping resume.";
  }
  return true;
}

bool TransportUartH4::SuspendToLowPowerMode() {
  std::lock_guard lock(mutex_);
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kDebug, kTag)
      << "SuspendToLowPowerMode"
      << ": Attempting to suspend to low power mode.";
  if (Config().IsLowPowerModeSupported() && IsLowPowerModeSetupCompleted() && resumed_) {
    if (IsTransportWakelockEnabled()) {
      util::power::Wakelock::GetWakelock().Release(WakeSource::kTransport);
    }
    if (!PowerManager::SuspendToLowPowerMode()) {
      Log(LogSeverity::kError,
          "SuspendToLowPowerMode: PowerManager failed to suspend to low power mode.");
      return false;
    }
    resumed_ = false;
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kDebug, kTag)
        << "SuspendToLowPowerMode"
        << ": Successfully suspend to low power mode.";
  } else {
    Log(LogSeverity::kVerbose,
        "SuspendToLowPowerMode: LPM not supported, or not setup, or not resumed. Skipping "
        "suspend.");
  }
  return true;
}

bool TransportUartH4::IsLowPowerModeSetupCompleted() const {
  const bool completed = PowerManager::IsLowPowerModeSetupCompleted();
  Log(LogSeverity::kVerbose, std::string("IsLowPowerModeSetupCompleted: Low power mode setup is ") +
                                 (completed ? "completed" : "not completed") + ".");
  return completed;
}

bool TransportUartH4::SetupLowPowerMode() {
  if (!Config().IsLowPowerModeSupported()) {
    Log(LogSeverity::kInfo,
        "SetupLowPowerMode: Low power mode not supported by config. Skipping setup.");
    return true;
  }
  const bool done = PowerManager::SetupLowPowerMode();
  Log(LogSeverity::kInfo, std::string("SetupLowPowerMode: Low power mode setup ") +
                              (done ? "succeeded" : "failed") + ".");
  return done;
}

void TransportUartH4::TeardownLowPowerMode() {
  Log(LogSeverity::kDebug, "TeardownLowPowerMode: Tearing down low power mode.");
  if (!Config().IsLowPowerModeSupported()) {
    Log(LogSeverity::kInfo,
        "TeardownLowPowerMode: Low power mode not supported by config. Skipping teardown.");
    return;
  }
  std::lock_guard lock(mutex_);
  idle_timer_.Cancel();
  SuspendToLowPowerMode();
  PowerManager::TeardownLowPowerMode();
}

bool TransportUartH4::IsTransportWakelockEnabled() const {
  Log(LogSeverity::kVerbose, std::string("IsTransportWakelockEnabled: Transport wakelock is ") +
                                 (transport_wakelock_enabled_ ? "enabled" : "disabled") + ".");
  return transport_wakelock_enabled_;
}

void TransportUartH4::EnableTransportWakelock(bool enable) {
  Log(LogSeverity::kInfo, std::string("EnableTransportWakelock: Transport wakelock ") +
                              (enable ? "enabled" : "disabled") + ".");
  transport_wakelock_enabled_ = enable;
}

void TransportUartH4::NotifyHalStateChange(HalState state) {
  const int number = static_cast<int>(state);
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag)
      << "NotifyHalStateChange"
      << ": HAL state changed to " << HalStateToString(state) << " (" << number << ")";
  auto update = [number, this](uart::BaudRate rate) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kDebug, kTag)
        << "NotifyHalStateChange"
        << ": Updating UART baud rate to " << rate << " for state " << number;
    UpdateBaudRate(rate);
  };
  switch (state) {
    case HalState::kPreFirmwareDownload:
    case HalState::kFirmwareDownloadCompleted:
      update(uart::kBaudRate115200);
      break;
    case HalState::kFirmwareDownloading:
      update(Config().GetUartBaudRate(TransportType::kUartH4));
      break;
    case HalState::kFirmwareReady:
      update(Config().GetUartBaudRate(TransportType::kUartH4));
      Log(LogSeverity::kDebug, "NotifyHalStateChange: Setting up LPM for FirmwareReady state.");
      SetupLowPowerMode();
      ResumeFromLowPowerMode();
      break;
    default:
      LogHelper(AnchorType::kNoAnchor, LogSeverity::kDebug, kTag)
          << "NotifyHalStateChange"
          << ": No action for HAL state " << number;
      break;
  }
}

}  // namespace bluetooth_hal::transport
