#pragma once

// The Apollo-class MCU's boot lines as the link driver's sysfs nodes expose
// them, the MCU UART's path, and the restartable watchdog timer that guards
// the boot sequence and the wired update protocol.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "pw_chrono_stl/time_source.h"
#include "pw_status/status.h"

namespace mcu_supervisord {

inline constexpr char kPellakCommsDirectory[] = "/sys/devices/virtual/pellak/pellak_comms/";
inline constexpr char kResetNode[] = "/sys/devices/virtual/pellak/pellak_comms/nreset";
inline constexpr char kBoot2Node[] = "/sys/devices/virtual/pellak/pellak_comms/boot2";
inline constexpr char kBlStatusNode[] = "/sys/devices/virtual/pellak/pellak_comms/blstatus";
inline constexpr char kUartPathProperty[] = "ro.vendor.mcu.uart.dev.path";

// Asserted writes "0" (reset held), released "1".
pw::Status SetApolloMcuResetLine(bool asserted);
// Forced writes "0" (the ROM waits for a wired update), released "1".
pw::Status SetApolloGpioOverride(bool forced);
// High only for exactly "1\n"; an unreadable node reads low.
bool GetApolloGpioBlStatus();
// Releases the reset line, then the force-update line; the second status.
pw::Status ResetApolloMcuPinsState();
// Asserts reset, 200 ms, releases, 100 ms.
void ResetMcu();
// Discards what is pending both ways on the UART.
void DrainUartStream(const std::string& uart_path);
// The UART's path from "ro.vendor.mcu.uart.dev.path", cached once not empty.
std::string GetMcuUartPath();

// Runs `callback` on its own thread when `timeout_ms` pass without a Pet.
// The first Pet starts the timer; each Pet restarts the full timeout. Timed
// on pw_chrono's clock (the virtual one in tests).
class Watchdog {
 public:
  Watchdog(int64_t timeout_ms, std::function<void()> callback);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void Pet();
  // Countdowns started so far (tests wait for a pet's restart with it).
  uint64_t countdowns_started() const { return countdowns_; }

 private:
  void WatchdogThread();

  std::atomic<bool> petted_{false};
  std::atomic<bool> running_{false};
  const int64_t timeout_ms_;
  std::function<void()> callback_;
  std::mutex mutex_;
  pw::chrono::stl::ConditionVariable cv_;
  std::thread thread_;
  std::atomic<uint64_t> countdowns_{0};
};

}  // namespace mcu_supervisord
