// tolvek_simd: the simulated co-processor (control device, ZLINK channels,
// loader and platform files, power events) under the path root
// ($VEK_SIM_ROOT) until it is told to stop (SIGTERM or SIGINT). SIGUSR1
// power-cycles it (power-down event, channels hung up, power-up event).
//   tolvek_simd [--boot-mode host|flash] [--apps-version TEXT] [--no-flash]
//               [--restart-after N] [--cancel-after N] [--flash-write-fails]
// --no-flash: a variant without flash (host boot, misc data, dump region).
// --flash-write-fails: its flash takes no write, so an update's session end
// leaves the firmware it runs.
// --restart-after / --cancel-after: restart, or cancel the update, after N
// fragments of a firmware update. The environment's VEK_TOLVEK_SIM_OPTIONS
// (words separated by blanks) is read before the command line.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tolvek_sim/tolvek_sim.h"

namespace {

bool Number(const std::string& text, int& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || parsed < 0 || parsed > 1000000) return false;
  value = static_cast<int>(parsed);
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: tolvek_simd [--boot-mode host|flash] [--apps-version TEXT] [--no-flash]\n"
               "                   [--restart-after N] [--cancel-after N] [--flash-write-fails]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  if (const char* env = std::getenv("VEK_TOLVEK_SIM_OPTIONS")) {
    std::istringstream words(env);
    std::string word;
    while (words >> word) args.push_back(word);
  }
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  tolvek_sim::Options options;
  bool mode_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "--boot-mode" && has_value) {
      const std::string mode = args[++i];
      if (mode != "host" && mode != "flash") {
        std::fprintf(stderr, "tolvek_simd: boot mode must be host or flash, not %s\n",
                     mode.c_str());
        return 2;
      }
      options.boot_mode = mode == "host" ? HOST : FLASH;
      mode_given = true;
    } else if (arg == "--apps-version" && has_value) {
      options.apps_version = args[++i];
    } else if (arg == "--no-flash") {
      options.no_flash = true;
    } else if (arg == "--flash-write-fails") {
      options.flash_write_fails = true;
    } else if (arg == "--restart-after" && has_value) {
      if (!Number(args[++i], options.restart_after_fragments)) return Usage();
    } else if (arg == "--cancel-after" && has_value) {
      if (!Number(args[++i], options.cancel_after_fragments)) return Usage();
    } else {
      return Usage();
    }
  }
  // A variant without flash boots from the host.
  if (options.no_flash && !mode_given) options.boot_mode = HOST;
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  tolvek_sim::Simulator simulator(options);
  if (!simulator.Start().ok()) {
    std::fprintf(stderr, "tolvek_simd: cannot lay out the co-processor's nodes: %s\n",
                 std::strerror(errno));
    return 1;
  }
  std::printf("tolvek_simd: ready\n");
  std::fflush(stdout);
  for (;;) {
    int signal = 0;
    sigwait(&signals, &signal);
    if (signal != SIGUSR1) break;
    simulator.PowerCycle();
  }
  simulator.Stop();
  return 0;
}
