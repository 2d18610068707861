// dumpstate_tool: a person's client of dumpstate_service.
//   dumpstate_tool REPORT [ARCHIVE]   takes the board dump: its text into
//                                     REPORT and, when named, its archive
//                                     into ARCHIVE (both made anew, owner only)
//   dumpstate_tool verbose [on|off]   shows or sets the verbose-logging switch
// The service is looked for for up to 30 s (it is started again after it
// ends). Exit status 0 on success, 1 on a failed call, 2 on bad usage.
// --help prints the usage without reaching the service; any other argument
// that starts with '-' is bad usage, not a file name (./-name is one).

#include <android/binder_manager.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "aidl/android/hardware/dumpstate/IDumpstateDevice.h"

namespace {

using ::aidl::android::hardware::dumpstate::IDumpstateDevice;

int Usage(FILE* out = stderr, int status = 2) {
  std::fprintf(out,
               "usage: dumpstate_tool REPORT [ARCHIVE]\n"
               "       dumpstate_tool verbose [on|off]\n");
  return status;
}

std::shared_ptr<IDumpstateDevice> Service() {
  const std::string name = std::string(IDumpstateDevice::descriptor) + "/default";
  for (int attempt = 0; attempt < 300; ++attempt) {
    ::ndk::SpAIBinder binder(AServiceManager_checkService(name.c_str()));
    if (binder.get() != nullptr) return IDumpstateDevice::fromBinder(binder);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

int Failed(const char* what, const ::ndk::ScopedAStatus& status) {
  std::fprintf(stderr, "%s failed: %s\n", what, status.getDescription().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    return Usage(stdout, 0);
  }
  if (argc < 2 || argc > 3) return Usage();
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') return Usage();
  }
  const bool verbose = std::strcmp(argv[1], "verbose") == 0;
  if (verbose && argc == 3 && std::strcmp(argv[2], "on") != 0 && std::strcmp(argv[2], "off") != 0) {
    return Usage();
  }
  std::vector<::ndk::ScopedFileDescriptor> fds;
  if (!verbose) {
    for (int i = 1; i < argc; ++i) {
      const int fd = ::open(argv[i], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[i], std::strerror(errno));
        return 1;
      }
      fds.emplace_back(fd);
    }
  }
  std::shared_ptr<IDumpstateDevice> service = Service();
  if (service == nullptr) {
    std::fprintf(stderr, "no dumpstate service\n");
    return 1;
  }
  if (verbose) {
    if (argc == 3) {
      ::ndk::ScopedAStatus status =
          service->setVerboseLoggingEnabled(std::strcmp(argv[2], "on") == 0);
      if (!status.isOk()) return Failed("setVerboseLoggingEnabled", status);
    }
    bool enabled = false;
    ::ndk::ScopedAStatus status = service->getVerboseLoggingEnabled(&enabled);
    if (!status.isOk()) return Failed("getVerboseLoggingEnabled", status);
    std::printf("verbose logging: %s\n", enabled ? "on" : "off");
    return 0;
  }
  ::ndk::ScopedAStatus status =
      service->dumpstateBoard(fds, IDumpstateDevice::DumpstateMode::DEFAULT, 0);
  if (!status.isOk()) return Failed("dumpstateBoard", status);
  std::printf("board dump written to %s%s%s\n", argv[1], argc == 3 ? " and " : "",
              argc == 3 ? argv[2] : "");
  return 0;
}
