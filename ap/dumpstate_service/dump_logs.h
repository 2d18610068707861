#pragma once

// Copies of log files that other programs keep on the device into a
// directory of the dump's staging area.

#include <string>

namespace aidl::android::hardware::dumpstate {

// Copies the newest entries of srcDir whose names begin with logPrefix
// (newest: greatest in name order) into destDir, at most maxFileNum of them
// (-1: all), one "/vendor/bin/cp" each under the section "CP LOG" into fd.
// Every entry visited is logged as found; matching ones over the limit as
// skipped. A directory that cannot be read copies nothing.
void dumpLogs(int fd, std::string srcDir, std::string destDir, int maxFileNum,
              const char* logPrefix);

// Copies the radio and net-manager log files into destDir, sections "RIL Logs".
void dumpRilLogs(int fd, std::string destDir);

}  // namespace aidl::android::hardware::dumpstate
