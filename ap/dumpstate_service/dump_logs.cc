#include "dump_logs.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>

#include "android/log.h"
#include "dumpstateutil/dumpstate_util.h"
#include "pathroot/pathroot.h"

namespace aidl::android::hardware::dumpstate {

using ::android::os::dumpstate::CommandOptions;
using ::android::os::dumpstate::RunCommandToFd;

void dumpLogs(int fd, std::string srcDir, std::string destDir, int maxFileNum,
              const char* logPrefix) {
  struct dirent** entries = nullptr;
  const int count = scandir(vek::pathroot::Resolve(srcDir).c_str(), &entries, nullptr, alphasort);
  if (count <= 0) {
    free(entries);
    return;
  }
  const size_t prefix_length = strlen(logPrefix);
  int copied = 0;
  for (int i = count - 1; i >= 0; --i) {
    const char* name = entries[i]->d_name;
    __android_log_print(ANDROID_LOG_DEBUG, nullptr, "Found %s\n", name);
    if (strncmp(name, logPrefix, prefix_length) != 0) continue;
    if (maxFileNum != -1 && copied >= maxFileNum) {
      __android_log_print(ANDROID_LOG_DEBUG, nullptr, "Skipped %s\n", name);
      continue;
    }
    const std::string source = srcDir + "/" + name;
    const std::string destination = destDir + "/" + name;
    __android_log_print(ANDROID_LOG_DEBUG, nullptr, "Copying %s to %s\n", source.c_str(),
                        destination.c_str());
    RunCommandToFd(fd, "CP LOG", {"/vendor/bin/cp", source, destination},
                   CommandOptions::WithTimeout(5).Build());
    ++copied;
  }
  for (int i = 0; i < count; ++i) free(entries[i]);
  free(entries);
}

void dumpRilLogs(int fd, std::string destDir) {
  static constexpr const char* kRilLogs[] = {
      "/data/vendor/radio/ril_log0",    "/data/vendor/radio/ril_log0_old",
      "/data/vendor/radio/ovmi_fw_log", "/data/vendor/radio/ovmi_fw_log_old",
      "/data/vendor/netmgr/netmgr_log", "/data/vendor/netmgr/netmgr_log_old",
  };
  for (const char* path : kRilLogs) {
    RunCommandToFd(fd, "RIL Logs", {"/vendor/bin/cp", "-r", path, destDir},
                   CommandOptions::WithTimeout(5).Build());
  }
}

}  // namespace aidl::android::hardware::dumpstate
