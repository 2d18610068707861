// Fuzz target: bytes from the controller on the UART, read by
// `H4Protocol::OnDataReady` and cut into packets by its `HciPacketizer`.
// Input: one byte giving the size of each read (1 to 256), then the
// controller's bytes, which arrive in reads of that size. An unrecognised
// packet type is a transport exception, after which the shim builds a new
// reader; so does this target.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bluetooth_hal/legacy/uart/h4_protocol.h"

namespace {

using android::hardware::bluetooth::hci::H4Protocol;

size_t delivered = 0;

std::unique_ptr<H4Protocol> NewReader(int fd, bool& failed) {
  auto count = [](const std::vector<uint8_t>& packet) { delivered += packet.size(); };
  return std::make_unique<H4Protocol>(
      fd, count, count, count, count,
      H4Protocol::Hooks{[] { return true; },
                        [&failed](uint8_t, const std::string&) { failed = true; }});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = static_cast<size_t>(data[0]) + 1;
  ++data;
  --size;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  bool failed = false;
  std::unique_ptr<H4Protocol> reader = NewReader(fds[0], failed);
  for (size_t at = 0; at < size; at += chunk) {
    const size_t n = size - at < chunk ? size - at : chunk;
    if (write(fds[1], data + at, n) != static_cast<ssize_t>(n)) break;
    reader->OnDataReady(fds[0]);
    if (failed) {
      failed = false;
      reader = NewReader(fds[0], failed);
      // What the exception left unread belongs to the torn-down reader.
      uint8_t drain[512];
      while (recv(fds[0], drain, sizeof(drain), MSG_DONTWAIT) > 0) {
      }
    }
  }
  reader.reset();
  close(fds[0]);
  close(fds[1]);
  return 0;
}
