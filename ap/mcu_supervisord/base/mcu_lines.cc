/*
 * Drives the MCU's reset and force-update lines through sysfs nodes, reads its status line,
 * flushes its UART and provides a watchdog timer. The line functions keep no state and use the
 * existing-file helpers, so a missing node gives an error and not a new file. The watchdog's
 * thread is started by the first Pet and stopped by the destructor; they signal it through two
 * flags, a mutex and a condition variable.
 */
#include "mcu_supervisord/base/mcu_lines.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "android-base/properties.h"
#include "mcu_supervisord/base/file_utils.h"
#include "mcu_supervisord/base/log.h"
#include "pathroot/pathroot.h"

namespace mcu_supervisord {

pw::Status SetApolloMcuResetLine(bool asserted) {
  if (!WriteStringToExistingFile(asserted ? "0" : "1", kResetNode, false)) {
    SUP_LOG(ERROR, "Failed to %s the reset pin", asserted ? "set" : "clear");
    return pw::Status::Internal();
  }
  return pw::OkStatus();
}

pw::Status SetApolloGpioOverride(bool forced) {
  if (!WriteStringToExistingFile(forced ? "0" : "1", kBoot2Node, false)) {
    SUP_LOG(ERROR, "Failed to %s the force update pin", forced ? "set" : "clear");
    return pw::Status::Internal();
  }
  return pw::OkStatus();
}

bool GetApolloGpioBlStatus() {
  std::string value;
  if (!ReadStringFromExistingFile(&value, kBlStatusNode, false)) {
    SUP_LOG(ERROR, "Failed to read the bootloader status pin");
    return false;
  }
  return value == "1\n";
}

pw::Status ResetApolloMcuPinsState() {
  // A failure is logged by the callee and passed over, so the second line is released even when
  // the first could not be.
  SetApolloMcuResetLine(false).IgnoreError();
  return SetApolloGpioOverride(false);
}

void ResetMcu() {
  // The sequence goes on after a failed write, so the release is attempted in any case.
  SetApolloMcuResetLine(true).IgnoreError();
  pw::chrono::stl::SleepFor(std::chrono::milliseconds(200));
  SetApolloMcuResetLine(false).IgnoreError();
  pw::chrono::stl::SleepFor(std::chrono::milliseconds(100));
}

void DrainUartStream(const std::string& uart_path) {
  // O_NOCTTY keeps the UART from becoming the process's controlling terminal.
  const int fd = vek::pathroot::Open(uart_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    SUP_LOG(ERROR, "Unable to open UART");
    return;
  }
  if (tcflush(fd, TCIOFLUSH) != 0) SUP_LOG(ERROR, "Unable to flush UART");
  close(fd);
}

std::string GetMcuUartPath() {
  static std::mutex mutex;
  // Never destroyed: other threads may still ask while the process exits.
  static std::string* const cached = new std::string();
  std::lock_guard<std::mutex> lock(mutex);
  // Once a value is cached, a later change of the property goes unnoticed until the process
  // restarts.
  if (cached->empty()) *cached = android::base::GetProperty(kUartPathProperty, "");
  return *cached;
}

Watchdog::Watchdog(int64_t timeout_ms, std::function<void()> callback)
    : timeout_ms_(timeout_ms), callback_(std::move(callback)) {}

Watchdog::~Watchdog() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (running_) {
    running_ = false;
    // The thread needs the mutex to see running_ turn false, so joining with it held would
    // deadlock. The join also waits for a callback in progress, so the callback must not destroy
    // its own watchdog.
    lock.unlock();
    cv_.notify_all();
    thread_.join();
  }
}

void Watchdog::Pet() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (running_) {
    petted_ = true;
    lock.unlock();
    cv_.notify_all();
    return;
  }
  running_ = true;
  petted_ = false;
  if (thread_.joinable()) thread_.join();  // never: the thread ends only when stopped
  thread_ = std::thread([this] { WatchdogThread(); });
}

void Watchdog::WatchdogThread() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    ++countdowns_;
    const auto deadline = pw::chrono::SystemClock::now() + std::chrono::milliseconds(timeout_ms_);
    // The predicate makes spurious wake-ups harmless: the result is false only when the deadline
    // passed with neither flag set.
    const bool woken = cv_.wait_until(lock, deadline, [this] { return !running_ || petted_; });
    if (!woken) {
      SUP_LOG(DEBUG, "Watchdog event triggered, executing callback...");
      if (callback_) {
        // Released so that the callback, or another thread during it, can call Pet without
        // blocking.
        lock.unlock();
        callback_();
        lock.lock();
      }
    }
    // Read again after the callback, since the destructor may have run meanwhile. Otherwise a new
    // countdown begins, so without pets the callback repeats after each timeout.
    if (!running_) return;
    petted_ = false;
  }
}

}  // namespace mcu_supervisord
