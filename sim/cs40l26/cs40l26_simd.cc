// cs40l26_simd: the CS40L26 haptics chip's kernel driver, simulated, under
// the path root (VEK_SIM_ROOT): the force-feedback input device
// "cs40l26_input" as the socket node "/dev/input/eventN", its sysfs tree and
// the module versions (the chip model of platform/sim_devices/cs40l26, its
// README row in platform/sim_devices/README.md). Each request it takes is
// printed as a line ("cs40l26_simd: upload 0: 3 words, 50 ms").
//   cs40l26_simd [--index N] [--driver-version TEXT] [--dsp-version TEXT]
//     --index N             the input device's number (default: the lowest
//                           free one)
//     --driver-version TEXT "/sys/module/cs40l26_core/version" (16.4.0)
//     --dsp-version TEXT    "/sys/module/cl_dsp_core/version" (3.1.5)
// Runs until SIGTERM or SIGINT, then removes its node.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cs40l26_sim/chip.h"
#include "cs40l26_sim/ff_socket_wire.h"
#include "pathroot/pathroot.h"

namespace {

// Serves one chip model to any number of clients from a single poll loop over a Unix socket. Each
// datagram goes to the chip's Handle, and the reply returns to the client that sent it. Between
// requests the loop wakes at the chip's next deadline, so that Tick can move timed work on without
// traffic. Signals merely set this flag; the loop tests it on each pass, and the clean-up follows
// after the loop.
volatile sig_atomic_t stop_requested = 0;
// Stores the flag and no more, since printing or removing files is not async-signal-safe.
void OnSignal(int) { stop_requested = 1; }

int Usage() {
  std::fprintf(stderr,
               "usage: cs40l26_simd [--index N] [--driver-version TEXT] [--dsp-version TEXT]\n");
  return 2;
}

void PrintRecords(cs40l26_sim::Chip& chip) {
  for (const std::string& line : chip.TakeNewRecords())
    std::printf("cs40l26_simd: %s\n", line.c_str());
  // Output to a file or pipe is block-buffered; without the flush a reader of the log would see
  // records late.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  cs40l26_sim::Versions versions;
  long index = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every option takes a value, so a lone last word, even --help, ends in the usage text.
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (arg == "--index") {
      char* end = nullptr;
      index = std::strtol(value, &end, 10);
      // An end pointer short of the terminator means trailing text: "7x" stops at the x and is
      // refused. Negative numbers are refused too, as -1 marks an index not given.
      if (*value == '\0' || *end != '\0' || index < 0 || index > 1023) return Usage();
    } else if (arg == "--driver-version") {
      versions.haptics_driver = value;
    } else if (arg == "--dsp-version") {
      versions.dsp_driver = value;
    } else {
      return Usage();
    }
  }
  const unsigned n = index >= 0 ? static_cast<unsigned>(index) : cs40l26_sim::Chip::FreeIndex();
  // Comes before the socket exists, so a client that finds the node can open its sysfs folder at
  // once.
  if (!cs40l26_sim::Chip::LayOut(n, versions)) {
    std::fprintf(stderr, "cs40l26_simd: could not lay out the sysfs tree: %s\n",
                 std::strerror(errno));
    return 1;
  }
  const std::string node = cs40l26_sim::Chip::NodePath(n);
  vek::pathroot::MakeParentDirs(node);
  const std::string host = vek::pathroot::Resolve(node);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equal size is refused too, because the copy below includes the terminating NUL.
  if (host.size() >= sizeof(address.sun_path)) {
    std::fprintf(stderr, "cs40l26_simd: node path too long: %s\n", host.c_str());
    return 1;
  }
  std::memcpy(address.sun_path, host.c_str(), host.size() + 1);
  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  ::unlink(host.c_str());
  // A socket file left by an earlier run would make bind fail with EADDRINUSE, hence the unlink
  // just before.
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 8) != 0) {
    std::fprintf(stderr, "cs40l26_simd: cannot serve %s: %s\n", host.c_str(), std::strerror(errno));
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::printf("cs40l26_simd: %s serves \"%s\"; sysfs %s\n", node.c_str(), cs40l26_sim::kDeviceName,
              cs40l26_sim::kChipDir);
  std::fflush(stdout);

  cs40l26_sim::Chip chip;
  std::vector<int> clients;
  // One byte over the limit: recv cuts a datagram to the buffer, so an oversized one would
  // otherwise look like one of exactly the largest size.
  std::vector<uint8_t> buffer(cs40l26_sim::ff_socket::kMaxDatagram + 1);
  using Clock = cs40l26_sim::Chip::Clock;
  while (!stop_requested) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (int client : clients) fds.push_back({client, POLLIN, 0});
    int timeout = -1;
    if (auto deadline = chip.NextDeadline()) {
      // Rounded up, as 0.4 ms cut to 0 would make poll spin until the deadline. A deadline already
      // past gives a negative count, raised to 0 because poll takes a negative timeout as no
      // limit.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) break;
    // Runs before the requests are read, so work already due is settled before a new request
    // changes the chip.
    chip.Tick(Clock::now());
    if (ready > 0) {
      if (fds[0].revents & POLLIN) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) clients.push_back(client);
      }
      // Walks the list as polled: a client accepted just above waits for the next pass, and
      // erasing from clients does not shift these indexes.
      for (size_t i = 1; i < fds.size(); ++i) {
        // Hang-ups and errors go on to recv as well, whose result of 0 or less closes the client.
        if (fds[i].revents == 0) continue;
        const ssize_t got = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
          ::close(fds[i].fd);
          clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
          continue;
        }
        const std::vector<uint8_t> reply =
            chip.Handle(buffer.data(), static_cast<size_t>(got), Clock::now());
        ::send(fds[i].fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
    // Outside the ready branch, so records made by Tick alone are printed too.
    PrintRecords(chip);
  }
  for (int client : clients) ::close(client);
  ::close(listener);
  ::unlink(host.c_str());
  cs40l26_sim::Chip::Remove(n);
  std::printf("cs40l26_simd: stopped\n");
  return 0;
}
