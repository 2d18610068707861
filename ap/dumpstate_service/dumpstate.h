#pragma once

// The board's share of a bug report: the service object whose members write
// the board's text sections into the report descriptor and pack the collected
// log files into the binary archive of the second descriptor.
//
// The object holds no state: the verbose-logging switch is a persistent
// property and the collected files live in the staging directory below.

#include <vector>

#include "aidl/android/hardware/dumpstate/BnDumpstateDevice.h"

namespace aidl::android::hardware::dumpstate {

// The working directory, the staging directory packed into the archive and
// the archive file made while packing.
inline constexpr char kDumpstateDir[] = "/data/vendor/log/dumpstate";
inline constexpr char kDumpstateLogDir[] = "/data/vendor/log/dumpstate/log";
inline constexpr char kDumpstateArchive[] = "/data/vendor/log/dumpstate/combined.tar";
inline constexpr char kVerboseLoggingProperty[] = "persist.vendor.verbose_logging_enabled";

// The modem log thread (a pthread entry; the argument is unused, the result
// null): copies the modem's, the radio's and the diagnostic logger's files
// into the staging directory, pausing and restarting the logger through its
// properties. Its commands report to standard output, never to the report.
void* dumpModemThread(void* data);

// Service-specific errors of the interface's calls.
inline constexpr int32_t kErrorArchiveNotWritten = 1;  // dumpstateBoard: the archive
inline constexpr int32_t kErrorPropertyNotSet = 2;     // setVerboseLoggingEnabled

class Dumpstate : public BnDumpstateDevice {
 public:
  // Checks the request (mode, then descriptors) and runs the board dump.
  ::ndk::ScopedAStatus dumpstateBoard(const std::vector<::ndk::ScopedFileDescriptor>& fds,
                                      IDumpstateDevice::DumpstateMode mode,
                                      int64_t timeoutMillis) override;
  ::ndk::ScopedAStatus getVerboseLoggingEnabled(bool* enabled) override;
  // An error when the property could not be set.
  ::ndk::ScopedAStatus setVerboseLoggingEnabled(bool enable) override;

  // The 24 steps of the board dump. Success, or kErrorArchiveNotWritten
  // when the archive did not reach the second descriptor whole (every
  // section is written either way).
  ::ndk::ScopedAStatus dumpstateBoardImpl(const std::vector<::ndk::ScopedFileDescriptor>& fds);

  // "persist.vendor.verbose_logging_enabled"; false when missing or not a
  // boolean.
  static bool getVerboseLoggingEnabledImpl();

  // Packs the staging directory into an archive, streams it into fdBin in
  // chunks of 64 KiB and removes the working directory. The commands' sections
  // go into fd. Returns false when the archive did not reach fdBin whole
  // (it could not be opened or read, or fdBin refused a write); the clean-up
  // runs either way.
  bool createDumpstateBin(int fd, int fdBin);

  // Sections of the text report, each into the report descriptor fd.
  void dumpModem(int fd);
  void dumpBluetooth(int fd);
  void dumpRamoops(int fd);
  void dumpTouch(int fd);
  void dumpInterrupts(int fd);
  void dumpBldrLog(int fd);
  void dumpPowerSection(int fd);
  void dumpExtconStates(int fd);
  void dumpUstel(int fd);
  void dumpSleepStats(int fd);
};

}  // namespace aidl::android::hardware::dumpstate
