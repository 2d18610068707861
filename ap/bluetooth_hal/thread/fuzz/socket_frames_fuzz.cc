// Frames from the Thread host's client into the socket processor. Byte 0
// chooses the mode (even: stream, odd: sequenced packets); in stream mode
// the rest is the byte stream as the client wrote it, in sequenced-packet
// mode it is a series of messages, each a 16-bit little-endian length and
// that many bytes (a length beyond the input takes what is left).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "bluetooth_hal/thread/socket_processor.h"

namespace {

using bluetooth_hal::thread::SocketMode;
using bluetooth_hal::thread::SocketProcessorImpl;

// A path no run creates: the processor's destructor unlinks it.
constexpr char kPath[] = "/nonexistent/thread_dispatcher_socket";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const SocketMode mode = data[0] % 2 == 0 ? SocketMode::kStream : SocketMode::kSequencedPacket;
  int fds[2];
  if (socketpair(AF_UNIX, static_cast<int>(mode) | SOCK_NONBLOCK, 0, fds) != 0) return 0;
  size_t frames = 0;
  SocketProcessorImpl processor(kPath, [&](const bluetooth_hal::hci::HalPacket& frame) {
    // No frame is empty, and none is longer than a message may be.
    if (frame.empty() || frame.size() > bluetooth_hal::thread::kMaxPacketSize) __builtin_trap();
    ++frames;
  });
  processor.SetSocketMode(mode);
  processor.SetClientSocket(fds[0]);
  size_t messages = 0;
  if (mode == SocketMode::kStream) {
    if (size > 1) (void)send(fds[1], data + 1, size - 1, MSG_NOSIGNAL);
  } else {
    size_t at = 1;
    while (at + 2 <= size && messages < 16) {
      size_t length = data[at] | (data[at + 1] << 8);
      at += 2;
      if (length > size - at) length = size - at;
      // An empty message would read as a closed peer: one zero byte instead.
      static constexpr uint8_t kZero = 0;
      if (length == 0) {
        (void)send(fds[1], &kZero, 1, MSG_NOSIGNAL);
      } else {
        (void)send(fds[1], data + at, length, MSG_NOSIGNAL);
      }
      at += length;
      ++messages;
    }
  }
  shutdown(fds[1], SHUT_WR);
  // Every call reads; a closed peer ends with false.
  for (size_t i = 0; i < size + 4 && processor.Recv(); ++i) {
  }
  if (mode == SocketMode::kSequencedPacket && frames > messages) __builtin_trap();
  processor.CloseClient();
  close(fds[1]);
  return 0;
}
