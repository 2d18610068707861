// ifmx_vh_listen: a vendor-hook client of the data-services daemon on
// libifmx_vh. It registers once the daemon's socket exists (waiting up to
// 10 s), prints "registered" and then one line per event,
//   vh event <code> mask 0x<mask> link <link> device <name>
// until SIGTERM or SIGINT.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "dsi_ifmx/vh_ifmx.h"
#include "ifmx/ClientProtocol.h"
#include "pathroot/pathroot.h"

namespace {

void onEvent(int event, vh_ifmx_event_info* info) {
  char device[sizeof(info->device_name) + 1] = {};
  for (size_t i = 0; i < sizeof(info->device_name) && info->device_name[i] != '\0'; ++i) {
    device[i] = info->device_name[i];
  }
  std::printf("vh event %d mask 0x%x link %u device %s\n", event, info->field_mask, info->link,
              device);
  std::fflush(stdout);
}

}  // namespace

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  const std::string socket_path = vek::pathroot::Resolve(Ifmx::client::kClientSocketPath);
  struct stat info;
  for (int i = 0; i < 100 && stat(socket_path.c_str(), &info) != 0; ++i) {
    usleep(100 * 1000);
  }
  if (vhInitVhEventClient(reinterpret_cast<void*>(&onEvent)) != 0) {
    std::fprintf(stderr, "ifmx_vh_listen: cannot register with the daemon\n");
    return 1;
  }
  std::printf("registered\n");
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  vhDeInitVhEventClient();
  return 0;
}
