// The side button and the touch panel for the JVM face host: natives of
// `ApInput` on the link driver's channel nodes under the simulation root.
//
//   static native boolean open()
//       hands the touch bus to the MCU (arbitration channel: {1, 3, u32 0}),
//       waits at most 2 s for the MCU's answer there, then enables the side
//       button's offload ({1, 2, 0, 0, u16 3, u16 4}: its two sensitivities)
//       and the touch panel's ({1, 2}); true when every channel took its
//       request
//   static native int poll()
//       the side button's motions ({1, 1, ...}) and touch reports
//       ({1, 4, ...}) the MCU sent since the last call, without waiting;
//       other messages are passed over
#include <jni.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "pathroot/pathroot.h"

namespace {

constexpr uint8_t kVersion = 1;
constexpr uint8_t kRsbMotion = 1;
constexpr uint8_t kTouchReport = 4;
constexpr int kAnswerWaitMs = 2000;
// Messages read in one poll: the button and the panel report a few a
// second, so this bounds a call, not what is seen.
constexpr int kMaxReadsPerPoll = 256;

int g_arbitration = -1;
int g_rsb = -1;
int g_touch = -1;

int Connect(const char* node) {
  const std::string path = vek::pathroot::Resolve(node);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    ::close(fd);
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  const timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  return fd;
}

bool Send(int fd, std::initializer_list<uint8_t> bytes) {
  const std::vector<uint8_t> message(bytes);
  return ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(message.size());
}

void CloseAll() {
  for (int* fd : {&g_arbitration, &g_rsb, &g_touch}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// The messages waiting on `fd` that begin with {kVersion, command}.
int Drain(int fd, uint8_t command) {
  int count = 0;
  uint8_t message[512];
  for (int i = 0; i < kMaxReadsPerPoll; ++i) {
    const ssize_t n = ::recv(fd, message, sizeof(message), MSG_DONTWAIT);
    if (n <= 0) break;
    if (n >= 2 && message[0] == kVersion && message[1] == command) ++count;
  }
  return count;
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_ApInput_open(JNIEnv*, jclass) {
  CloseAll();
  g_arbitration = Connect("/dev/pellak_rsb_touch_arbitration");
  g_rsb = Connect("/dev/pellak_rsb");
  g_touch = Connect("/dev/pellak_touch");
  if (g_arbitration < 0 || g_rsb < 0 || g_touch < 0 ||
      !Send(g_arbitration, {kVersion, 3, 0, 0, 0, 0})) {
    CloseAll();
    return JNI_FALSE;
  }
  // The bus is the MCU's once it answers (or the wait ran out: the
  // offloads are asked for all the same, and refused if it is not).
  pollfd answer{g_arbitration, POLLIN, 0};
  if (::poll(&answer, 1, kAnswerWaitMs) > 0) Drain(g_arbitration, 0);
  if (!Send(g_rsb, {kVersion, 2, 0, 0, 3, 0, 4, 0}) || !Send(g_touch, {kVersion, 2})) {
    CloseAll();
    return JNI_FALSE;
  }
  return JNI_TRUE;
}

JNIEXPORT jint JNICALL Java_ApInput_poll(JNIEnv*, jclass) {
  if (g_rsb < 0 || g_touch < 0) return 0;
  Drain(g_arbitration, 0);
  return Drain(g_rsb, kRsbMotion) + Drain(g_touch, kTouchReport);
}

}  // extern "C"
