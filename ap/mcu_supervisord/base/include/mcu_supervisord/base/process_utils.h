#pragma once

// Process-level operations that start-up, boot, the crash reporter and the
// watchdog share.

#include <cstdint>
#include <string>

namespace mcu_supervisord {

inline constexpr char kWakeLockName[] = "mcu_supervisord";
inline constexpr char kVekStateProperty[] = "vendor.vek.state";
inline constexpr char kMcuPresenceDirectory[] = "/proc/device-tree/mcu/";
inline constexpr char kMcuConsoleNode[] = "/dev/pellak_console";

// 0 booting; any other value running (the daemon uses 1).
using VekState = int32_t;
inline constexpr VekState kVekStateBooting = 0;
inline constexpr VekState kVekStateRunning = 1;

void AcquireWakeLock();
void ReleaseWakeLock();
// "vendor.vek.state": "booting" for 0, "running" otherwise.
void ReportVekState(VekState state);
// The MCU type is 1, or the MCU's device-tree folder exists.
bool isMcuAvailable();
// Ends the process with `status` (std::exit) from any thread. Threads of
// the daemon end it on their own when their node goes away, often several
// at once; exit's handlers run once, on the first caller, while a later
// caller waits for the process to end under it (on the exiting thread
// itself, from a handler, it ends at once).
[[noreturn]] void ExitProcess(int status);
// Logs the reason, stops the daemon's own service and ends with status 1.
[[noreturn]] void stopMcuDaemon(const char* reason);
// Writes `command` and a newline to the MCU console node (never created).
bool SendSablenRpc(const std::string& command);

}  // namespace mcu_supervisord
