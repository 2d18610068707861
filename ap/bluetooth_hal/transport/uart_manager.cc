/*
 * Opens, configures, re-clocks and closes the UART through a single descriptor, fd_, which is
 * negative while no port is open. Open has to come first: it takes the path from the configuration
 * and brings the port to raw mode at 115200 bit/s, after which the speed is changed on the same
 * descriptor. The skip-suspend switch is independent of fd_ and opens its own control node for
 * each call. Opening, closing and writing go through SystemCallWrapper, where a test can step in,
 * while the termios calls go straight to the system.
 */
#include <fcntl.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "bluetooth_hal/bqr/bqr_error.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/transport/transport_uart_h4.h"
#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::transport {
namespace {

using debug::AnchorType;
using debug::LogHelper;
using util::LogSeverity;
using util::SystemCallWrapper;

constexpr char kTag[] = "bluetooth_hal.device_control";

SystemCallWrapper& System() { return SystemCallWrapper::GetWrapper(); }

std::string ErrorText(int error) { return std::strerror(error); }

// The termios speed of a supported rate, or B0.
speed_t SpeedOf(uart::BaudRate rate) {
  switch (rate) {
    case uart::kBaudRate115200:
      return B115200;
    case uart::kBaudRate3000000:
      return B3000000;
    case uart::kBaudRate4000000:
      return B4000000;
    default:
      // Used as the mark for an unsupported rate. Set on a real line it would mean hang up, so a
      // caller has to test for it before applying the result.
      return B0;
  }
}

// Raw, RTS/CTS, 115200 bit/s, flushed. An empty text on success, else the
// failing step and the system's error text.
std::string ConfigurePort(int fd) {
  termios attributes{};
  if (tcgetattr(fd, &attributes) != 0) {
    return "Failed to get UART attributes: " + ErrorText(errno);
  }
  // Without raw mode the terminal layer could echo, translate or swallow bytes, which would
  // corrupt binary packets.
  cfmakeraw(&attributes);
  attributes.c_cflag |= CRTSCTS;
  if (cfsetospeed(&attributes, B115200) != 0 || cfsetispeed(&attributes, B115200) != 0) {
    return "Failed to set baud rate: " + ErrorText(errno);
  }
  if (tcsetattr(fd, TCSANOW, &attributes) != 0) {
    return "Failed to set UART attributes: " + ErrorText(errno);
  }
  // Done after the settings are in force, to drop whatever was queued under the old ones.
  if (tcflush(fd, TCIOFLUSH) != 0) return "Failed to flush UART port: " + ErrorText(errno);
  return "";
}

}  // namespace

UartManager::~UartManager() {
  if (fd_ >= 0) System().Close(fd_);
}

bool UartManager::Open() {
  debug::DurationTracker tracker(AnchorType::kUartOpen, "Open");
  const std::string& port = config::HalConfigLoader::GetLoader().GetBtUartDevicePort();
  debug::DebugCentral::Get().SetBtUartDebugPort(port);
  LogHelper(AnchorType::kUartPortOpen, LogSeverity::kVerbose, kTag) << "Open"
                                                                    << ": open " << port;
  // A second Open replaces the port; without this the earlier descriptor would leak.
  if (fd_ >= 0) System().Close(fd_);
  // O_NOCTTY keeps the port from becoming the process's controlling terminal, and O_CLOEXEC keeps
  // child programs from inheriting it.
  fd_ = System().Open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
        << "Open"
        << ": Unable to open " << port << ": " << ErrorText(errno) << ".";
    debug::DebugCentral::Get().ReportBqrError(bqr::BqrErrorCode::kHostOpenUserial,
                                              "Host Open Port Error");
    return false;
  }
  const std::string failure = ConfigurePort(fd_);
  // Taken before any logging, which may overwrite errno.
  const int error = errno;
  // A configuration failure is only logged: the descriptor stays open and Open still succeeds, for
  // instance on a node that is no terminal.
  if (!failure.empty()) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag) << failure;
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
        << "Open"
        << ": Failed to configure UART port: " << ErrorText(error) << " (" << error << ").";
  }
  // Blocks the caller for 50 ms on each successful open, whether or not the configuration worked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return fd_ >= 0;
}

void UartManager::Close() {
  debug::DurationTracker tracker(AnchorType::kUartClose, "Close");
  if (fd_ < 0) return;
  // Closing must not hide the error that led the caller here, so errno is put back afterwards.
  // With fd_ at -1 a second Close does nothing to the port.
  const int error = errno;
  System().Close(fd_);
  errno = error;
  fd_ = -1;
}

bool UartManager::SetUartSkipSuspend(bool enable) {
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag) << "SetUartSkipSuspend"
                                                             << ": Open UartCtrl device node.";
  const int fd = System().Open(kUartCtrlNode, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
        << "SetUartSkipSuspend"
        << ": Unable to open UartCtrl port (" << kUartCtrlNode << "): " << ErrorText(error) << " ("
        << error << ").";
    return false;
  }
  const char value = enable ? '8' : '9';
  ssize_t written;
  do {
    written = System().Write(fd, &value, 1);
  } while (written < 0 && errno == EINTR);
  // Saved before Close, which may change errno.
  const int error = errno;
  System().Close(fd);
  if (written != 1) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
        << "SetUartSkipSuspend"
        << ": Unable to set uart IOCTRL:" << ErrorText(error) << " (" << error << ")";
    return false;
  }
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag)
      << "SetUartSkipSuspend"
      << ": Is enabled: " << (enable ? 1 : 0);
  return true;
}

void UartManager::UpdateBaudRate(uart::BaudRate rate) const {
  const speed_t speed = SpeedOf(rate);
  // Checked before the terminal is read, so a rate such as 2000000 leaves the port exactly as it
  // was.
  if (speed == B0) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
        << "UpdateBaudRate"
        << ": Baud rate (" << rate << ") unsupported";
    return;
  }
  termios attributes{};
  if (tcgetattr(fd_, &attributes) != 0) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
        << "UpdateBaudRate"
        << ": Failed to get terminal attributes: " << ErrorText(errno);
    return;
  }
  // Raw again, flow control as Open left it.
  const tcflag_t flow = attributes.c_cflag & CRTSCTS;
  cfmakeraw(&attributes);
  attributes.c_cflag = (attributes.c_cflag & ~CRTSCTS) | flow;
  cfsetospeed(&attributes, speed);
  cfsetispeed(&attributes, speed);
  if (tcsetattr(fd_, TCSANOW, &attributes) != 0) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
        << "UpdateBaudRate"
        << ": Failed to set terminal attributes: " << ErrorText(errno);
    return;
  }
  // Bytes not yet sent or not yet read are discarded, so a packet under way during the change is
  // lost.
  tcflush(fd_, TCIOFLUSH);
}

}  // namespace bluetooth_hal::transport
