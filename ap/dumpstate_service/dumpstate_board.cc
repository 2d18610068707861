// The interface's three calls and the board dump sequence behind a valid
// dumpstateBoard request.

#include <pthread.h>

#include <cstdio>
#include <string>

#include "android-base/properties.h"
#include "android/log.h"
#include "dumpstate.h"
#include "dumpstateutil/dumpstate_util.h"
#include "vek_dumpstate.h"

namespace aidl::android::hardware::dumpstate {

using ::android::os::dumpstate::CommandOptions;
using ::android::os::dumpstate::DumpFileToFd;
using ::android::os::dumpstate::PropertiesHelper;
using ::android::os::dumpstate::RunCommandToFd;
using ::vek::dumpstateutil::WriteFully;

namespace {
constexpr uint32_t kModeCount = 8;
}  // namespace

::ndk::ScopedAStatus Dumpstate::dumpstateBoard(const std::vector<::ndk::ScopedFileDescriptor>& fds,
                                               IDumpstateDevice::DumpstateMode mode,
                                               int64_t /*timeoutMillis*/) {
  if (static_cast<uint32_t>(mode) >= kModeCount) {
    __android_log_print(ANDROID_LOG_ERROR, nullptr, "Invalid mode: %d\n", static_cast<int>(mode));
    return ::ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT, "Invalid mode");
  }
  if (fds.empty()) {
    return ::ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT,
                                                              "No file descriptor");
  }
  if (fds[0].get() < 0) {
    return ::ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT,
                                                              "Invalid file descriptor");
  }
  return dumpstateBoardImpl(fds);
}

::ndk::ScopedAStatus Dumpstate::getVerboseLoggingEnabled(bool* enabled) {
  *enabled = getVerboseLoggingEnabledImpl();
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus Dumpstate::setVerboseLoggingEnabled(bool enable) {
  if (!::android::base::SetProperty(kVerboseLoggingProperty, enable ? "true" : "false")) {
    __android_log_print(ANDROID_LOG_ERROR, nullptr, "Failed to set %s\n", kVerboseLoggingProperty);
    return ::ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(
        kErrorPropertyNotSet, "The verbose logging property could not be set");
  }
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus Dumpstate::dumpstateBoardImpl(
    const std::vector<::ndk::ScopedFileDescriptor>& fds) {
  const int fd = fds[0].get();
  const int fd_bin = fds.size() > 1 ? fds[1].get() : -1;
  const bool staging = fds.size() >= 2;

  // 1.
  char line[64];
  const int n = std::snprintf(line, sizeof(line), "verbose logging: %s\n",
                              getVerboseLoggingEnabledImpl() ? "enabled" : "disabled");
  WriteFully(fd, line, static_cast<size_t>(n));

  // 2 to 4.
  pthread_t modem_thread{};
  bool modem_thread_started = false;
  if (staging) {
    RunCommandToFd(fd, "RM DUMPSTATE BIN DIR", {"/vendor/bin/rm", "-r", kDumpstateLogDir},
                   CommandOptions::WithTimeout(2).Build());
    RunCommandToFd(fd, "MKDIR DUMPSTATE BIN DIR", {"/vendor/bin/mkdir", "-p", kDumpstateLogDir},
                   CommandOptions::WithTimeout(2).Build());
    if (getVerboseLoggingEnabledImpl()) {
      if (pthread_create(&modem_thread, nullptr, dumpModemThread, nullptr) == 0) {
        modem_thread_started = true;
      } else {
        __android_log_print(ANDROID_LOG_ERROR, nullptr, "could not create thread for dumpModem\n");
      }
    }
  }

  // 5 to 8.
  RunCommandToFd(fd, "VENDOR PROPERTIES", {"/vendor/bin/getprop"});
  dumpBluetooth(fd);
  vek::dumpstate::dump(fd);
  dumpRamoops(fd);

  // 9 to 12.
  if (fd_bin > 0) {
    RunCommandToFd(fd, "CP MCU LOG",
                   {"/vendor/bin/cp", "-r", vek::dumpstate::getMcuLogDataPath(), kDumpstateLogDir},
                   CommandOptions::WithTimeout(10).Build());
    if (!PropertiesHelper::IsUserBuild()) {
      RunCommandToFd(fd, "CP TZ LOG",
                     {"/vendor/bin/cp", "-r", "/data/vendor/log/tz", kDumpstateLogDir},
                     CommandOptions::WithTimeout(10).Build());
    }
  }
  if (modem_thread_started) pthread_join(modem_thread, nullptr);
  bool archive_written = true;
  if (fd_bin > 0) archive_written = createDumpstateBin(fd, fd_bin);

  // 13 to 23.
  dumpTouch(fd);
  dumpInterrupts(fd);
  dumpPowerSection(fd);
  dumpExtconStates(fd);
  dumpUstel(fd);
  dumpSleepStats(fd);
  dumpBldrLog(fd);
  RunCommandToFd(fd, "DUMP EMMC VENDOR",
                 {"/vendor/bin/cat", "/sys/class/mmc_host/mmc0/mmc0:0001/name"},
                 CommandOptions::WithTimeout(10).Build());
  RunCommandToFd(fd, "DUMP EMMC VERSION", {"/vendor/bin/cat", "/sys/block/mmcblk0/device/fwrev"},
                 CommandOptions::WithTimeout(10).Build());
  DumpFileToFd(fd, "WLAN FW Log Symbol Table", "/vendor/firmware/Data.msc");
  dumpModem(fd);

  // 24.
  if (!archive_written) {
    return ::ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(
        kErrorArchiveNotWritten, "The archive could not be written");
  }
  return ::ndk::ScopedAStatus::ok();
}

}  // namespace aidl::android::hardware::dumpstate
