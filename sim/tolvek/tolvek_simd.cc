// tolvek_simd: the simulated co-processor (control device, ZLINK channels,
// loader and platform files) under the path root ($VEK_SIM_ROOT) until it
// is told to stop (SIGTERM or SIGINT).
//   tolvek_simd [--boot-mode host|flash] [--apps-version TEXT]
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tolvek_sim/tolvek_sim.h"

int main(int argc, char** argv) {
  tolvek_sim::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--boot-mode" && i + 1 < argc) {
      const std::string mode = argv[++i];
      if (mode != "host" && mode != "flash") {
        std::fprintf(stderr, "tolvek_simd: boot mode must be host or flash, not %s\n",
                     mode.c_str());
        return 2;
      }
      options.boot_mode = mode == "host" ? HOST : FLASH;
    } else if (arg == "--apps-version" && i + 1 < argc) {
      options.apps_version = argv[++i];
    } else {
      std::fprintf(stderr, "usage: tolvek_simd [--boot-mode host|flash] [--apps-version TEXT]\n");
      return 2;
    }
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  tolvek_sim::Simulator simulator(options);
  if (!simulator.Start().ok()) {
    std::fprintf(stderr, "tolvek_simd: cannot lay out the co-processor's nodes: %s\n",
                 std::strerror(errno));
    return 1;
  }
  std::printf("tolvek_simd: ready\n");
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  simulator.Stop();
  return 0;
}
