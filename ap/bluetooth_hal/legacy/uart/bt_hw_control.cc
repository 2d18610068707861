/*
 * Drives the Bluetooth hardware through device and sysfs nodes: power by rfkill, the UART with its
 * clock vote, low power mode (LPM), the Bluetooth mode and the host wake thread id. BtHwControl is
 * a single shared object whose work rests on three descriptors, uart_fd, hs_uart_op_fd and lpm_fd,
 * with -1 meaning closed. UserialOpen has to come before BaudrateChange, UserialSetup before clock
 * votes, and LpmSetup before suspend and wake-up have any effect. Failures are logged, many are
 * also recorded in DebugCentral, and methods that return bool pass them to the caller.
 */
#include "bluetooth_hal/legacy/uart/bt_hw_control.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "android/log.h"
#include "bluetooth_hal/legacy/common/config.h"
#include "bluetooth_hal/legacy/common/debug_central.h"
#include "bluetooth_hal/legacy/common/file_utils.h"
#include "bluetooth_hal/legacy/hci/coex_device.h"
#include "pathroot/pathroot.h"
#include "pw_sync/binary_semaphore.h"

namespace android::hardware::bluetooth::hwcontrol {
namespace {

using coex_device::BT2WLMessage;
using coex_device::CoexDevice;
using os::Format;
using V1_1::btlinux::debug::BqrErrorCode;
using V1_1::btlinux::debug::DebugAnchor;
using V1_1::btlinux::debug::DebugCentral;

constexpr char kTag[] = "veder.hwcontrol";

// The last vote passed on, kept so that repeated votes can skip the write. It belongs to the whole
// process and is not tied to the descriptor being open.
bool last_clock_vote = false;

void Record(int kind, const std::string& text) {
  DebugCentral::Get().UpdateRecord(static_cast<AnchorType>(kind), text);
}

void Error(int code, const std::string& text) {
  DebugCentral::Get().ReportBqrError(static_cast<BqrErrorCode>(code), text);
}

// A pause on the clock of the system (virtual in tests).
void Pause(std::chrono::milliseconds delay) {
  // Nobody releases this semaphore, so the acquire can only end by timing out, which makes it a
  // sleep.
  pw::sync::BinarySemaphore never_released;
  (void)never_released.try_acquire_for(delay);
}

// Writes one byte, retrying on EINTR; whether it was written.
bool WriteByte(int fd, char byte) {
  ssize_t n;
  do {
    n = write(fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  // A write that returns 0 counts as a failure too.
  return n == 1;
}

// Gives the text with its number, for example "No such file or directory (2)".
std::string ErrorText(int error) {
  return std::string(strerror(error)) + " (" + std::to_string(error) + ")";
}

// The state file of the first rfkill switch of type "bluetooth" before the
// first index without a type file; empty when there is none.
std::string FindRfkillState() {
  char type[16] = {};
  for (int index = 0;; ++index) {
    const std::string path =
        std::string(BtHwControl::kRfkillPrefix) + std::to_string(index) + "/type";
    const int fd = vek::pathroot::Open(path.c_str(), O_RDONLY);
    if (fd < 0) {
      // errno is saved first because building strings and logging may change it.
      const int error = errno;
      __android_log_print(ANDROID_LOG_INFO, kTag, "rfkill_state_finder: Open(%s): %s", path.c_str(),
                          ErrorText(error).c_str());
      return "";
    }
    ssize_t n;
    do {
      // One byte less than the buffer is read, which leaves room for the terminating zero.
      n = read(fd, type, sizeof(type) - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    // An empty or unreadable type file only skips this index; the search ends at the first one
    // that cannot be opened.
    if (n <= 0) continue;
    // sysfs text ends in a newline. Replacing it turns the ten bytes read for a bluetooth switch
    // into the nine letters plus a terminator.
    if (type[n - 1] == '\n') type[n - 1] = '\0';
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "rfkill_state_finder: rfkill candidate %s is [%s]",
                        path.c_str(), type);
    // Ten bytes include the terminator, so a longer type that merely starts with "bluetooth" does
    // not match.
    if (std::memcmp(type, "bluetooth", 10) == 0) {
      const std::string state =
          std::string(BtHwControl::kRfkillPrefix) + std::to_string(index) + "/state";
      __android_log_print(ANDROID_LOG_INFO, kTag, "rfkill_state_finder: Use rfkill %s.",
                          state.c_str());
      return state;
    }
  }
}

}  // namespace

BtHwControl& BtHwControl::Get() {
  static BtHwControl control;
  return control;
}

// Writes nothing to the driver. Afterwards an unforced off vote counts as a repeat and is skipped,
// while an on vote is written.
void BtHwControl::ResetClockVote() { last_clock_vote = false; }

bool BtHwControl::PowerControl(bool enable) {
  DebugAnchor anchor(static_cast<AnchorType>(36), "PowerControl");
  const std::string state = FindRfkillState();
  if (state.empty()) {
    __android_log_print(ANDROID_LOG_INFO, kTag,
                        "PowerControl: Power sequence is not controlled by Bluetooth HAL");
    // Having no rfkill switch counts as success, so start-up goes on where something else controls
    // the power.
    return true;
  }
  const int fd = vek::pathroot::Open(state.c_str(), O_WRONLY);
  if (fd < 0) {
    const int error = errno;
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "PowerControl: Unable to open rfkill state {%s}: %s", state.c_str(),
                        ErrorText(error).c_str());
    Error(145, "Unable to open rfkill state");
    return false;
  }
  const char* what = enable ? "Enabling" : "Disabling";
  __android_log_print(ANDROID_LOG_INFO, kTag, "PowerControl: %s", what);
  Record(59, Format("%s: %s, state_path: %s", "PowerControl", what, state.c_str()));
  BtRegOnCoordinate(enable, false);
  const char byte = enable ? '1' : '0';
  bool written = false;
  // EINTR and EAGAIN lead to another attempt without a pause. Another error ends the loop, as does
  // a write of zero bytes, which is logged as error 0.
  for (;;) {
    const ssize_t n = write(fd, &byte, 1);
    if (n == 1) {
      written = true;
      break;
    }
    if (n < 0 && errno == EINTR) continue;
    const int error = n < 0 ? errno : 0;
    __android_log_print(ANDROID_LOG_ERROR, kTag, "PowerControl: Failed to change rfkill state: %s",
                        ErrorText(error).c_str());
    if (error != EAGAIN) break;
  }
  close(fd);
  // Sent whether or not the write worked, so every "before" message to the coexistence device is
  // followed by its "after".
  BtRegOnCoordinate(enable, true);
  if (!written) Error(145, "Cannot write power control data");
  return written;
}

void BtHwControl::BtRegOnCoordinate(bool enabling, bool after) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "BtRegOnCoordinate: enabling=%d, after=%d", enabling,
                      after);
  // The two flags select one of four messages: enabling false with after true gives
  // kPowerOffAfter.
  const BT2WLMessage message =
      enabling ? (after ? BT2WLMessage::kPowerOnAfter : BT2WLMessage::kPowerOnBefore)
               : (after ? BT2WLMessage::kPowerOffAfter : BT2WLMessage::kPowerOffBefore);
  CoexDevice::Get().BtSend(CoexDevice::Get(), message);
}

bool BtHwControl::UserialOpen() {
  DebugAnchor anchor(static_cast<AnchorType>(32), "UserialOpen");
  __android_log_print(ANDROID_LOG_INFO, kTag, "UserialOpen");
  const std::string port = conf::Config::GetInstance().uart_port_;
  DebugCentral::Get().SetBtUartDebugPort(port);
  const std::string text = Format("%s: open %s", "userial_tty_open", port.c_str());
  Record(54, text);
  __android_log_print(ANDROID_LOG_INFO, kTag, "UserialOpen: %s", text.c_str());
  // O_NOCTTY keeps the port from becoming the controlling terminal of the process.
  const int fd = vek::pathroot::Open(port.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "UserialOpen: userial_tty_open: Can't open Bluetooth UART port: %s",
                        ErrorText(error).c_str());
    uart_fd = -1;
    Error(144, "Host Open Port Error");
    return false;
  }
  termios attributes{};
  tcflush(fd, TCIOFLUSH);
  tcgetattr(fd, &attributes);
  // Raw mode turns off echo, line editing and byte translation, any of which would corrupt binary
  // HCI data.
  cfmakeraw(&attributes);
  // Raw mode does not turn on hardware flow control, so RTS/CTS is added separately.
  attributes.c_cflag |= CRTSCTS;
  tcsetattr(fd, TCSANOW, &attributes);
  tcflush(fd, TCIOFLUSH);
  tcsetattr(fd, TCSANOW, &attributes);
  tcflush(fd, TCIOFLUSH);
  tcflush(fd, TCIOFLUSH);
  // These two calls only edit the structure; the rate takes effect with the tcsetattr that
  // follows. The port starts at 115200, and BaudrateChange moves it later.
  cfsetospeed(&attributes, B115200);
  cfsetispeed(&attributes, B115200);
  tcsetattr(fd, TCSANOW, &attributes);
  tcflush(fd, TCIOFLUSH);
  // Stored only once the port is configured, so a failed open never leaves a usable number here.
  uart_fd = fd;
  Pause(std::chrono::milliseconds(50));
  __android_log_print(ANDROID_LOG_INFO, kTag, "UserialOpen: USERIAL Ready");
  Record(52, Format("USERIAL Ready FD: <%d>", fd));
  return true;
}

// Closes the UART and the clock node together. Resetting both to -1 makes a second call harmless.
// The LPM port is separate and stays open until LpmTeardown.
void BtHwControl::UserialClose() {
  DebugAnchor anchor(static_cast<AnchorType>(34), "UserialClose");
  if (uart_fd >= 0) close(uart_fd);
  if (hs_uart_op_fd >= 0) close(hs_uart_op_fd);
  uart_fd = -1;
  hs_uart_op_fd = -1;
}

bool BtHwControl::UserialSetup() {
  const std::string port = conf::Config::GetInstance().uart_port_;
  const size_t tty = port.find("tty");
  if (tty != std::string::npos) {
    // For a port of /dev/ttyS1 this gives /sys/class/tty/ttyS1/device/hs_uart_operation. The path
    // is only logged; the node opened below is kClockNode.
    const std::string own = "/sys/class/tty/" + port.substr(tty) + "/device/hs_uart_operation";
    __android_log_print(ANDROID_LOG_INFO, kTag, "hs_uart_op fd path is %s", own.c_str());
  } else {
    __android_log_print(ANDROID_LOG_INFO, kTag, "hs_uart_op fd path: no tty in %s", port.c_str());
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "kernel version is 6.12, use %s", kClockNode);
  // A repeated setup closes the earlier descriptor first, so it does not leak.
  if (hs_uart_op_fd >= 0) close(hs_uart_op_fd);
  hs_uart_op_fd = vek::pathroot::Open(kClockNode, O_WRONLY);
  if (hs_uart_op_fd < 0) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "hs_uart_operation fd open failure");
  }
  return hs_uart_op_fd >= 0;
}

bool BtHwControl::UserialSetClockOn(bool on) { return UserialSetClockOnInternal(on, false); }

// Returns false only when the clock node is not open. An unforced vote equal to the last one
// returns true without a write: starting from off, the votes on, on, off cause two writes.
bool BtHwControl::UserialSetClockOnInternal(bool on, bool force) {
  if (hs_uart_op_fd < 0) return false;
  if (!force && on == last_clock_vote) return true;
  // The driver's vote texts, as the software-RTS transport writes them.
  const char* vote = on ? "67ty" : "81ky";
  last_clock_vote = on;
  (void)!write(hs_uart_op_fd, vote, strlen(vote));
  return true;
}

void BtHwControl::BaudrateChange(UartBaudRate rate) {
  speed_t speed;
  switch (rate) {
    case UartBaudRate::k115200:
      speed = B115200;
      break;
    case UartBaudRate::k1000000:
      speed = B1000000;
      break;
    case UartBaudRate::k1500000:
      speed = B1500000;
      break;
    case UartBaudRate::k2000000:
      speed = B2000000;
      break;
    case UartBaudRate::k3000000:
      speed = B3000000;
      break;
    case UartBaudRate::k4000000:
      speed = B4000000;
      break;
    // Returns before the port is touched, so an unknown rate leaves the current settings in force.
    default:
      __android_log_print(ANDROID_LOG_INFO, kTag, "BaudrateChange: Baud rate (%d) unsupported",
                          static_cast<int>(rate));
      return;
  }
  termios attributes{};
  // Starting from the current attributes keeps the RTS/CTS setting made in UserialOpen, which raw
  // mode does not clear.
  tcgetattr(uart_fd, &attributes);
  cfmakeraw(&attributes);
  cfsetospeed(&attributes, speed);
  cfsetispeed(&attributes, speed);
  // TCSANOW switches at once without waiting for pending output, and the flush then drops whatever
  // is still queued in either direction. Any exchange at the old rate has to be finished before
  // this is called.
  tcsetattr(uart_fd, TCSANOW, &attributes);
  tcflush(uart_fd, TCIOFLUSH);
}

// Uses two nodes: lpm_fd stays open for later wake and suspend bytes, while the driver node is
// opened just long enough to switch LPM on. If either step fails, lpm_fd ends up as -1.
bool BtHwControl::LpmSetup() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "LpmSetup: LPM enabling");
  Record(80, Format("%s: LPM enabling", "LpmSetup"));
  if (lpm_fd >= 0) close(lpm_fd);
  lpm_fd = vek::pathroot::Open(kLpmWrite, O_WRONLY);
  if (lpm_fd < 0) {
    const int error = errno;
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "LpmSetup: Unable to open LPM control port (%s): %s", kLpmWrite,
                        ErrorText(error).c_str());
    Record(79, Format("%s: Unable to open LPM control port, %s (%d)", "LpmSetup", strerror(error),
                      error));
    return false;
  }
  const int driver = vek::pathroot::Open(kLpmDriver, O_WRONLY);
  if (driver < 0) {
    const int error = errno;
    __android_log_print(ANDROID_LOG_WARN, kTag, "LpmSetup: Unable to open LPM driver (%s): %s",
                        kLpmDriver, ErrorText(error).c_str());
    close(lpm_fd);
    lpm_fd = -1;
    Record(79,
           Format("%s: Unable to open LPM driver, %s (%d)", "LpmSetup", strerror(error), error));
    return false;
  }
  const bool enabled = WriteByte(driver, '1');
  // Saved before close, which may overwrite errno.
  const int driver_error = errno;
  close(driver);
  if (!enabled) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "LpmSetup: Unable to enable LPM driver (%s): %s",
                        kLpmDriver, ErrorText(driver_error).c_str());
    // LpmTeardown closes lpm_fd and tries to write '0' to the driver, which undoes the
    // half-finished setup.
    LpmTeardown();
    return false;
  }
  // The same byte that LpmWakeUp writes, so a successful setup ends with the wake request
  // asserted.
  if (!WriteByte(lpm_fd, '1')) {
    const int error = errno;
    __android_log_print(ANDROID_LOG_ERROR, kTag, "LpmSetup: Unable to wake up LPM:%s",
                        ErrorText(error).c_str());
    Record(79, Format("%s: Unable to wake up LPM: %s (%d)", "LpmSetup", strerror(error), error));
    LpmTeardown();
    return false;
  }
  return true;
}

void BtHwControl::LpmTeardown() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "LpmTeardown: LPM disabling");
  Record(81, Format("%s: LPM disabling", "LpmTeardown"));
  // Closed before the driver is switched off, so from here on LpmSuspend and LpmWakeUp write
  // nothing. The driver is told to switch off even if no port was open.
  if (lpm_fd >= 0) close(lpm_fd);
  lpm_fd = -1;
  const int driver = vek::pathroot::Open(kLpmDriver, O_WRONLY);
  if (driver < 0) {
    const int error = errno;
    __android_log_print(ANDROID_LOG_WARN, kTag, "LpmTeardown: Unable to close LPM driver (%s): %s",
                        kLpmDriver, ErrorText(error).c_str());
    Record(82, Format("%s: Unable to close LPM driver, %s (%d)", "LpmTeardown", strerror(error),
                      error));
    return;
  }
  if (!WriteByte(driver, '0')) {
    const int error = errno;
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "LpmTeardown: Unable to disable LPM driver (%s): %s", kLpmDriver,
                        ErrorText(error).c_str());
  }
  close(driver);
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "LpmTeardown: LPM Disabled");
}

bool BtHwControl::LpmSuspend() {
  // Without an LPM port there is nothing to suspend, and that counts as success, so callers need
  // no separate check.
  if (lpm_fd < 0) return true;
  if (WriteByte(lpm_fd, '0')) {
    Record(77, Format("%s: Deassert", "LpmSuspend"));
    return true;
  }
  const int error = errno;
  __android_log_print(ANDROID_LOG_ERROR, kTag, "LpmSuspend: Unable to suspend LPM:%s",
                      ErrorText(error).c_str());
  Record(75, Format("%s: Unable to suspend LPM, %s (%d)", "LpmSuspend", strerror(error), error));
  return false;
}

bool BtHwControl::LpmWakeUp() {
  if (lpm_fd < 0) return true;
  if (WriteByte(lpm_fd, '1')) {
    // Blocks the caller for 10 ms after the assert, before success is reported. LpmSuspend has no
    // such wait.
    Pause(std::chrono::milliseconds(10));
    Record(76, Format("%s: Assert", "LpmWakeUp"));
    return true;
  }
  const int error = errno;
  __android_log_print(ANDROID_LOG_ERROR, kTag, "LpmWakeUp: Unable to wake up LPM:%s",
                      ErrorText(error).c_str());
  Record(75, Format("%s: Unable to wake up LPM, %s (%d)", "LpmWakeUp", strerror(error), error));
  return false;
}

void BtHwControl::SetBluetoothMode(int mode) {
  static constexpr const char* kTexts[] = {
      "Fervane: SetBluetoothMode: Non Passthrough Mode",
      "Fervane: SetBluetoothMode: Passthrough Mode",
      "Fervane: SetBluetoothMode: Passthrough Mode ON",
      "Fervane: SetBluetoothMode: Passthrough Mode OFF",
  };
  // This range protects the index into kTexts and also keeps the byte written below a single
  // digit.
  if (mode < 0 || mode > 3) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "SetBluetoothMode: unknown mode %d", mode);
    return;
  }
  const int fd = vek::pathroot::Open(kBtMode, O_WRONLY);
  if (fd < 0) {
    const int error = errno;
    __android_log_print(ANDROID_LOG_WARN, kTag, "SetBluetoothMode: Unable to open BtMode (%s): %s",
                        kBtMode, ErrorText(error).c_str());
    return;
  }
  // Recorded before the write, so a failed change leaves two records: this text and then the
  // failure.
  Record(107, kTexts[mode]);
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: %s", "SetBluetoothMode", kTexts[mode]);
  // The mode goes out as a character: mode 2 writes '2', not a byte of value 2.
  const bool written = WriteByte(fd, static_cast<char>('0' + mode));
  const int error = errno;
  close(fd);
  if (!written) {
    const std::string text = Format("Fervane: SetBluetoothMode failed: (file: %s): %s (%d)",
                                    kBtMode, strerror(error), error);
    Record(107, text);
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: %s", "SetBluetoothMode", text.c_str());
  }
}

// Has to be called on the thread whose id the node should receive, because gettid returns the id
// of the calling thread.
bool BtHwControl::UpdateHostWakeThreadId() {
  const int fd = vek::pathroot::Open(kBtPid, O_WRONLY);
  if (fd < 0) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "UpdateHostWakeThreadId: %s open failure", kBtPid);
    return false;
  }
  // Ten digits are enough for the largest positive int, and the eleventh byte holds the
  // terminator.
  char id[11] = {};
  snprintf(id, sizeof(id), "%d", static_cast<int>(syscall(SYS_gettid)));
  __android_log_print(ANDROID_LOG_INFO, kTag, "UpdateHostWakeThreadId: writing pid = %s to btpid",
                      id);
  ssize_t n;
  do {
    // Sends the whole buffer, padding included: id 4321 goes out as four digits and seven zero
    // bytes. Only a write of all eleven counts as success.
    n = write(fd, id, sizeof(id));
  } while (n < 0 && errno == EINTR);
  close(fd);
  return n == static_cast<ssize_t>(sizeof(id));
}

// Returns false only for a negative fd. A file that cannot be opened still produces its section,
// with a note in place of the content, so a larger dump can continue.
bool BtHwControl::GetFsDebugDump(int fd, const std::string& path) {
  if (fd < 0) return false;
  const std::string rule(45, '=');
  std::string text = rule + "\nDebugfs:" + path + "\n" + rule + "\n";
  std::FILE* file = vek::pathroot::FOpen(path.c_str(), "r");
  if (file == nullptr) {
    text += "Fail to read debugfs: " + path;
  } else {
    // The file is gathered in pieces of up to 4096 bytes and appended by length, so zero bytes in
    // it survive. Everything stays in memory until the single write at the end.
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
    fclose(file);
  }
  text += "\n\n";
  (void)!write(fd, text.data(), text.size());
  return true;
}

}  // namespace android::hardware::bluetooth::hwcontrol
