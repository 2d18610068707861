/*
 * Groups the daemon's process-wide actions: wake lock, state property, MCU presence check, console
 * commands and exit. Stopping the daemon logs the reason, asks init to stop the service and leaves
 * through ExitProcess, where an atomic flag picks the one thread that runs the exit handlers.
 */
#include "mcu_supervisord/base/process_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "android-base/properties.h"
#include "hardware_legacy/power.h"
#include "mcu_supervisord/base/file_utils.h"
#include "mcu_supervisord/base/log.h"
#include "pathroot/pathroot.h"
#include "vek/deviceinfo/deviceinfo.h"

namespace mcu_supervisord {

void AcquireWakeLock() { acquire_wake_lock(PARTIAL_WAKE_LOCK, kWakeLockName); }

void ReleaseWakeLock() { release_wake_lock(kWakeLockName); }

void ReportVekState(VekState state) {
  android::base::SetProperty(kVekStateProperty, state == kVekStateBooting ? "booting" : "running");
}

bool isMcuAvailable() {
  if (vek::deviceinfo::GetMcuType() == 1) return true;
  struct stat info {};
  return stat(vek::pathroot::Resolve(kMcuPresenceDirectory).c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode);
}

void ExitProcess(int status) {
  static std::atomic<bool> exiting{false};
  static thread_local bool exits_here = false;
  if (!exiting.exchange(true)) {
    exits_here = true;
    std::exit(status);
  }
  // True only if an exit handler on the exiting thread came back here; pausing would then hang the
  // process for good.
  if (exits_here) std::_Exit(status);
  while (true) ::pause();
}

void stopMcuDaemon(const char* reason) {
  SUP_LOG(ERROR, "Stopping MCU Management Daemon: %s", reason);
  // A service stopped through init is not restarted when its process exits.
  android::base::SetProperty("ctl.stop", "mcu_supervisord");
  ExitProcess(1);
}

bool SendSablenRpc(const std::string& command) {
  if (WriteStringToExistingFile(command + "\n", kMcuConsoleNode, false)) return true;
  SUP_LOG(WARN, "SendSablenRpc returned false: %s", command.c_str());
  return false;
}

}  // namespace mcu_supervisord
