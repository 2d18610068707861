#include "vek/device/palvine/debug_uart_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "am_sim/sim.h"

namespace vek::device::palvine::host {
namespace {

constexpr uint32_t kDebugUart = 0;
constexpr size_t kReadChunkBytes = 256;
// How often a full backlog is looked at again.
constexpr std::chrono::milliseconds kBacklogPoll(1);

}  // namespace

size_t FeedUartFrom(int fd, uint32_t module, size_t backlog) {
  size_t copied = 0;
  uint8_t buffer[kReadChunkBytes];
  for (;;) {
    size_t pending;
    while ((pending = am_sim::UartPendingInput(module)) >= backlog) {
      std::this_thread::sleep_for(kBacklogPoll);
    }
    const size_t room = backlog - pending < sizeof(buffer) ? backlog - pending : sizeof(buffer);
    const ssize_t n = ::read(fd, buffer, room);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return copied;
    am_sim::UartReceive(module, std::vector<uint8_t>(buffer, buffer + n));
    copied += static_cast<size_t>(n);
  }
}

void StartDebugUartInput() {
  struct stat st;
  if (::fstat(STDIN_FILENO, &st) != 0) return;  // no standard input
  // Ends with the input; the process may end while it waits in a read.
  std::thread([] { FeedUartFrom(STDIN_FILENO, kDebugUart); }).detach();
}

}  // namespace vek::device::palvine::host
