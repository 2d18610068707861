// hmo_scripted_chre_daemon: the context-hub daemon stand-in as a program. Serves
// "/dev/socket/chre" under the path root (VEK_SIM_ROOT) and hosts the
// scripted health-metrics-offload nanoapp, or with "--watch" the scripted
// health nanoapps of the watch (scripted_watch_nanoapps.h); prints "ready"
// once it listens and runs until its standard input closes.

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "chre_host/chre_daemon.h"
#include "scripted_hmo_nanoapp.h"
#include "scripted_watch_nanoapps.h"

int main(int argc, char** argv) {
  android::chre::ChreDaemon daemon;
  if (argc > 1 && std::string(argv[1]) == "--watch") {
    for (auto& nanoapp : vek::health_e2e::MakeWatchNanoapps()) {
      daemon.AddNanoapp(std::move(nanoapp));
    }
  } else {
    daemon.AddNanoapp(std::make_unique<vek::health_e2e::ScriptedHmoNanoapp>());
  }
  if (!daemon.Start()) {
    std::printf("cannot listen\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char c;
  while (read(STDIN_FILENO, &c, 1) > 0) {
  }
  daemon.Stop();
  return 0;
}
