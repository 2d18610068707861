// pellak_link_driverd: the application processor's MCU link driver as a
// program. It connects to the wire that the firmware's host image serves,
// runs the link and serves the channel nodes under the path root until it
// is told to stop (SIGINT, SIGTERM). When the firmware restarts, the driver
// joins its wire again and the link comes back up.
//
// It also lays out its sysfs folder (pellak/comms_sysfs.h) and serves the
// MCU's crash line as the GPIO chip "/dev/gpiochipwake0" (pellak/
// crash_line.h), both of which outlive the MCU's restarts; --firmware-name
// sets the name it reports for the MCU image. By default the nodes appear
// once the firmware serves its wire; with --nodes-at-start they are served
// from the start, as a kernel driver's nodes exist from its loading, and the
// link comes up once the wire is served (while the MCU is in its boot ROM
// or bootloaders, programs that open a node wait for the MCU's answer).
// With --suspend-after N the application processor autosleeps
// (pellak/ap_autosleep.h): the driver drives its suspend-state line to the
// MCU high once it runs, lets it fall N seconds (of the wall clock) after
// the application processor last woke, and raises it again when the MCU
// raises its signal or the driver starts a transaction. Without it the line
// is not driven.
//
//   pellak_link_driverd [--bus <socket path>] [--firmware-name <name>] [--nodes-at-start]
//                       [--suspend-after <seconds>]

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "hostsim/clock.h"
#include "pellak/ap_autosleep.h"
#include "pellak/channel_nodes.h"
#include "pellak/comms_sysfs.h"
#include "pellak/crash_line.h"
#include "pellak/link_driver.h"
#include "pellak/socket_bus.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  std::string bus = pellak::DefaultBusPath();
  std::string firmware_name;
  bool nodes_at_start = false;
  int suspend_after_s = 0;  // 0: no autosleep
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bus") == 0 && i + 1 < argc) {
      bus = argv[++i];
    } else if (std::strcmp(argv[i], "--firmware-name") == 0 && i + 1 < argc) {
      firmware_name = argv[++i];
    } else if (std::strcmp(argv[i], "--nodes-at-start") == 0) {
      nodes_at_start = true;
    } else if (std::strcmp(argv[i], "--suspend-after") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const long seconds = std::strtol(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || seconds < 1 || seconds > 86400) {
        std::fprintf(stderr, "%s: --suspend-after takes 1 to 86400 seconds\n", argv[0]);
        return 2;
      }
      suspend_after_s = static_cast<int>(seconds);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--bus <socket path>] [--firmware-name <name>] [--nodes-at-start] "
                   "[--suspend-after <seconds>]\n",
                   argv[0]);
      return 2;
    }
  }
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  // The handshake's time-outs run on this process's clock, at wall speed.
  hostsim::VirtualClock::Get().StartRealTime();

  if (!pellak::CreateCommsSysfsNodes(firmware_name)) {
    std::fprintf(stderr, "pellak: cannot lay out %s\n", pellak::kCommsSysfsDirectory);
    return 1;
  }
  pellak::CrashLine crash_line;
  if (!crash_line.Start()) {
    std::fprintf(stderr, "pellak: cannot serve the MCU's crash line at %s\n",
                 pellak::kCrashGpioChip);
  }
  pellak::SocketInitiatorPort port;
  // The firmware may still be starting, or the MCU is still in its boot
  // ROM or bootloaders, which serve no link: wait until the wire is served.
  if (nodes_at_start) {
    port.Join(bus);
  } else {
    for (int attempt = 0; !port.Connect(bus); ++attempt) {
      if (g_stop) return 1;
      if (attempt == 300) std::fprintf(stderr, "pellak: still no MCU wire at %s\n", bus.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  pellak::AutosleepPort autosleep(port, std::chrono::seconds(suspend_after_s));
  pellak::InitiatorPort& wire =
      suspend_after_s > 0 ? static_cast<pellak::InitiatorPort&>(autosleep) : port;
  if (suspend_after_s > 0) autosleep.Start(pellak::AutosleepPort::Clock::now());
  pellak::LinkDriver driver(wire, {});
  pellak::ChannelNodes nodes(driver);
  driver.Start();
  if (!nodes.Start()) return 1;
  if (nodes_at_start) {
    std::fprintf(stderr, "pellak: nodes served, link on %s\n", bus.c_str());
  } else {
    std::fprintf(stderr, "pellak: link up on %s\n", bus.c_str());
  }
  bool awake = true;
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (suspend_after_s == 0) continue;
    const bool now_awake = autosleep.Tick(pellak::AutosleepPort::Clock::now());
    if (now_awake != awake) {
      std::fprintf(stderr, "pellak: the application processor %s\n",
                   now_awake ? "resumed" : "suspends");
      awake = now_awake;
    }
  }
  nodes.Stop();
  driver.Stop();
  port.Close();
  crash_line.Stop();
  return 0;
}
