// vek_sensors_hal: the simulated watch's stand-in for the application
// processor's sensors HAL, the sensor framework's client outside the MCU.
// What it does here is the framework's time sync: a sync point once the
// framework is ready, again every 10 s, and anew after every MCU restart
// (sensors_hal/time_sync.h).
//
//   vek_sensors_hal [--channel N]
//
// --channel N: the framework's link channel "vudN" (1-15, default 14), node
// "/dev/pellak" or "/dev/pellak_vudN" under the path root (VEK_SIM_ROOT).
// Runs until SIGINT or SIGTERM.

#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "sensors_hal/time_sync.h"
#include "vud_client/channel_client.h"

namespace {

std::atomic<bool> g_stop{false};

void Stop(int) { g_stop = true; }

constexpr char kUsage[] =
    "usage: vek_sensors_hal [--channel N]\n"
    "  The sensor framework's time sync from the application processor: a sync\n"
    "  point once the framework is ready, every 10 s, and after each MCU restart.\n"
    "  --channel N  the framework's link channel (1-15, default 14)\n";

}  // namespace

int main(int argc, char** argv) {
  vek::sensors_hal::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--channel") == 0 && i + 1 < argc) {
      // The whole text a channel's number: "2x" or 4294967298 is none.
      const std::string_view text = argv[++i];
      int n = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
      const bool whole = !text.empty() && error == std::errc() && end == text.data() + text.size();
      options.node = vek::vud_client::ChannelNode(whole ? n : 0);
      if (!options.node.empty()) continue;
    }
    std::fputs(kUsage, stderr);
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = &Stop;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  vek::sensors_hal::RunTimeSync(options, g_stop);
  return 0;
}
