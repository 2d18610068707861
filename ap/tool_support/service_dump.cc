// service_dump: prints the dump of a running service of the watch (its
// Binder dump), for a person reading what a daemon counted.
//
//   service_dump SERVICE   the dump of SERVICE: a registered instance name
//                          ("<interface>/<instance>") or one of the short
//                          names below
//   service_dump --list    the short names and their instances
//   service_dump --help    this usage, without reaching the watch
//
// Short names: mcu_supervisord (the MCU supervisor: what its data links and
// binders refused), bluetooth (the Bluetooth HAL: its debug log, then its
// refusals), display_offload (display offload: its sessions and refusals).
// Run against the watch's root as the other tools are
// (VEK_SIM_ROOT=build/sim-root). Exits 0 with the dump written, 1 when the
// service does not come within 30 s or its dump fails, 2 on a usage error.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tool_support/wait_for_service.h"

namespace {

constexpr char kUsage[] =
    "usage: service_dump SERVICE\n"
    "         prints the dump of SERVICE (an instance \"<interface>/<instance>\" or a short name)\n"
    "       service_dump --list\n"
    "         prints the short names and their instances\n";

constexpr struct {
  const char* name;
  const char* instance;
} kShortNames[] = {
    {"mcu_supervisord",
     "com.norvale.android.wearable.zandrel.vek.aidl.IVekManagementService/default"},
    {"bluetooth", "android.hardware.bluetooth.IBluetoothHci/default"},
    {"display_offload", "vendor.norvale_hathwick.displayoffload3.IDisplayOffload/default"},
};

// An instance name: printable, no blank, an interface and an instance.
bool IsInstance(const std::string& name) {
  if (name.empty() || name.size() > 256 || name.find('/') == std::string::npos) return false;
  for (const char c : name) {
    if (c <= ' ' || c > '~') return false;
  }
  return name.front() != '/' && name.back() != '/';
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const auto& entry : kShortNames) std::printf("%s %s\n", entry.name, entry.instance);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string instance = argv[1];
  for (const auto& entry : kShortNames) {
    if (instance == entry.name) instance = entry.instance;
  }
  if (!IsInstance(instance)) {
    std::fprintf(stderr, "service_dump: \"%s\" is no service name\n", argv[1]);
    std::fputs(kUsage, stderr);
    return 2;
  }
  ABinderProcess_startThreadPool();
  ndk::SpAIBinder binder = tool_support::WaitForService(instance);
  if (binder.get() == nullptr) {
    std::fprintf(stderr, "service_dump: no %s (is the watch running?)\n", instance.c_str());
    return 1;
  }
  std::fflush(stdout);
  const binder_status_t status = AIBinder_dump(binder.get(), STDOUT_FILENO, nullptr, 0);
  if (status != STATUS_OK) {
    std::fprintf(stderr, "service_dump: the dump of %s failed: status %d\n", instance.c_str(),
                 static_cast<int>(status));
    return 1;
  }
  return 0;
}
