// flowprid_service: the flow-priority service's stand-in in the simulated
// watch (see flowprid/flowprid_server.h). It serves until SIGTERM or SIGINT.

#include <signal.h>

#include <cstdio>

#include "flowprid/flowprid_server.h"

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  flowprid::Server server;
  if (!server.start()) {
    return 1;
  }
  std::printf("flowprid: ready\n");
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  server.stop();
  return 0;
}
