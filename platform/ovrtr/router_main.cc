// ovrtr_router: the OVRTR router of the simulated SoC.
//
// Usage: ovrtr_router [--probe-ms N]
// Binds "/dev/socket/ovrtr/router" under the path root (VEK_SIM_ROOT) and
// serves until SIGTERM or SIGINT. Prints "ready" on standard output once
// bound. --probe-ms sets how often it checks that sockets still have an
// owner (default 100).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ovrtr/router.h"

namespace {
ovrtr::Router* running = nullptr;
void OnSignal(int) {
  if (running != nullptr) running->Stop();
}
}  // namespace

int main(int argc, char** argv) {
  long probe_ms = 100;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--probe-ms") == 0 && i + 1 < argc) {
      probe_ms = strtol(argv[++i], nullptr, 10);
    } else {
      fprintf(stderr, "usage: ovrtr_router [--probe-ms N]\n");
      return 2;
    }
  }
  if (probe_ms <= 0) probe_ms = 100;
  ovrtr::Router router{std::chrono::milliseconds(probe_ms)};
  if (!router.Bind()) {
    perror("ovrtr_router: bind");
    return 1;
  }
  running = &router;
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  printf("ready\n");
  fflush(stdout);
  router.Run();
  return 0;
}
