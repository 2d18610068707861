#include <cstdint>

#include "android-base/properties.h"
#include "android/log.h"
#include "dump_logs.h"
#include "dumpstate.h"
#include "dumpstateutil/dumpstate_util.h"
#include "pw_chrono_stl/time_source.h"

namespace aidl::android::hardware::dumpstate {

using ::android::base::GetBoolProperty;
using ::android::base::GetIntProperty;
using ::android::base::SetProperty;
using ::android::base::WaitForProperty;
using ::android::os::dumpstate::CommandOptions;
using ::android::os::dumpstate::DumpFileToFd;
using ::android::os::dumpstate::PropertiesHelper;
using ::android::os::dumpstate::RunCommandToFd;

namespace {

constexpr char kEfsDumpProperty[] = "vendor.sys.modem.diag.efsdump";
constexpr char kMdlogEnabledProperty[] = "persist.vendor.sys.modem.diag.mdlog";
constexpr char kMdlogRunningProperty[] = "vendor.sys.modem.diag.mdlog_on";
constexpr char kMdlogSwitchProperty[] = "vendor.sys.modem.diag.mdlog";
constexpr char kMdlogFileCountProperty[] = "persist.vendor.sys.modem.diag.mdlog_br_num";

void Sleep(int seconds) { pw::chrono::stl::SleepFor(std::chrono::seconds(seconds)); }

void CopyToStaging(const char* title, const char* path) {
  RunCommandToFd(1, title, {"/vendor/bin/cp", "-r", path, kDumpstateLogDir},
                 CommandOptions::WithTimeout(5).Build());
}

}  // namespace

void* dumpModemThread(void* /*data*/) {
  __android_log_print(ANDROID_LOG_DEBUG, nullptr, "dumpModemThread started\n");
  if (!PropertiesHelper::IsUserBuild()) {
    dumpLogs(1, "/data/vendor/radio/extended_logs", kDumpstateLogDir, 100, "extended_log_");
    CopyToStaging("CP DIAG TRACE", "/data/vendor/radio/diag_logs/diag_trace.txt");
    SetProperty(kEfsDumpProperty, "true");
    Sleep(2);
    CopyToStaging("CP MODEM EFS", "/data/vendor/rfs/mpss/modem_efs");
    SetProperty(kEfsDumpProperty, "false");
    dumpRilLogs(1, kDumpstateLogDir);
  }

  const bool enabled = GetBoolProperty(kMdlogEnabledProperty, false);
  const bool running = GetBoolProperty(kMdlogRunningProperty, false);
  if (enabled) {
    if (running) {
      SetProperty(kMdlogSwitchProperty, "false");
      __android_log_print(ANDROID_LOG_DEBUG, nullptr, "Stopping diag_mdlog...\n");
      if (WaitForProperty(kMdlogRunningProperty, "false", std::chrono::milliseconds(10000))) {
        __android_log_print(ANDROID_LOG_DEBUG, nullptr, "diag_mdlog exited");
      } else {
        __android_log_print(ANDROID_LOG_ERROR, nullptr, "Waited mdlog timeout after 10 second");
      }
    } else {
      __android_log_print(ANDROID_LOG_DEBUG, nullptr, "diag_mdlog is not running\n");
    }
  }
  Sleep(1);
  __android_log_print(ANDROID_LOG_DEBUG, nullptr, "Waited modem for 1 second to flush logs");

  if (enabled) {
    const int limit =
        static_cast<int>(GetIntProperty(kMdlogFileCountProperty, 100, INT32_MIN, INT32_MAX));
    dumpLogs(1, "/data/vendor/radio/diag_logs/logs", kDumpstateLogDir, limit, "diag_log_");
    if (running) {
      __android_log_print(ANDROID_LOG_DEBUG, nullptr, "Restarting diag_mdlog...\n");
      SetProperty(kMdlogSwitchProperty, "true");
    }
  }
  CopyToStaging("CP DIAG POWERON LOG", "/data/vendor/radio/diag_logs/logs/diag_poweron_log.ovmdl");
  __android_log_print(ANDROID_LOG_DEBUG, nullptr, "dumpModemThread finished\n");
  return nullptr;
}

void Dumpstate::dumpModem(int fd) {
  DumpFileToFd(fd, "Modem Stat", "/data/vendor/modem_stat/debug.txt");
  // The glob's own matches, so a name with blanks or wildcards reads as itself.
  RunCommandToFd(fd, "Modem SSR history",
                 {"/vendor/bin/sh", "-c",
                  "for f in /data/vendor/ssrlog/ssr_log*; do [ -e \"$f\" ] || continue; "
                  "echo \"$f\" ; cat \"$f\" ; done"},
                 CommandOptions::WithTimeout(2).Build());
}

}  // namespace aidl::android::hardware::dumpstate
