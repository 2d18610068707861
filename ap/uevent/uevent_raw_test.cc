// The uevent socket against real netlink sockets: a datagram another program
// sends is refused and leaves no byte behind; a real kernel event parses.

#include "uevent/uevent_raw.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "uevent/uevent.h"

namespace uevent_raw {
namespace {

constexpr int kReceiveBufferSize = 64 * 1024;
// sizeof counts the embedded zeros and the literal's closing one, so all 55 bytes go out and the
// last text is terminated too.
constexpr char kMessage[] = "add@/devices/x\0ACTION=add\0DEVPATH=/devices/x\0SEQNUM=42";

// Plays a foreign program on the same protocol. Its socket is never bound by hand, so the kernel
// gives it a nonzero port on the first send, and that port is what the receiver's pid check sees.
class UserSpaceSender {
 public:
  UserSpaceSender()
      : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT)) {}
  ~UserSpaceSender() { close(fd_); }

  // Sends the message to the port of `listener`.
  void SendTo(int listener) {
    sockaddr_nl own{};
    socklen_t length = sizeof(own);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&own), &length), 0);
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    // The listener was bound with pid 0, so the kernel chose its port and getsockname has to tell
    // it. nl_groups stays 0, which makes this a unicast message.
    to.nl_pid = own.nl_pid;
    ASSERT_EQ(
        sendto(fd_, kMessage, sizeof(kMessage), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
        static_cast<ssize_t>(sizeof(kMessage)))
        << strerror(errno);
  }

 private:
  int fd_;
};

// Holds a bound listening socket for one scope, so each case below has a receive queue of its own.
struct OpenSocket {
  explicit OpenSocket(bool pass_credentials) {
    ErrnoResult<int> opened = uevent_open_socket(kReceiveBufferSize, pass_credentials);
    EXPECT_TRUE(opened.ok()) << strerror(opened.error());
    fd = opened.value();
  }
  ~OpenSocket() { close(fd); }
  int fd = -1;
};

bool AllZero(const std::vector<uint8_t>& buffer) {
  return std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; });
}

TEST(UeventRaw, DatagramFromUserSpaceIsRefusedAndCleared) {
  struct Case {
    const char* name;
    bool pass_credentials;
    bool packet_info;  // a second control message, which the credentials' room cannot hold
    int receive;       // 0: kernel_recv, 1: kernel_recv with group, 2: multicast, 3: multicast uid
    int error;
  };
  const Case cases[] = {
      {"sender pid not 0", true, false, 0, EIO},
      {"sender pid not 0, group required", true, false, 1, EIO},
      {"multicast", true, false, 2, EIO},
      {"multicast with uid", true, false, 3, EIO},
      {"no credentials", false, false, 0, EIO},
      {"truncated control data", true, true, 0, ENOBUFS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenSocket listener(c.pass_credentials);
    if (c.packet_info) {
      int on = 1;
      ASSERT_EQ(setsockopt(listener.fd, SOL_NETLINK, NETLINK_PKTINFO, &on, sizeof(on)), 0);
    }
    UserSpaceSender sender;
    sender.SendTo(listener.fd);
    // The nonzero fill makes clearing visible. The message takes 55 of the 256 bytes, so the 201
    // behind it must be cleared as well.
    std::vector<uint8_t> buffer(256, 0xA5);
    int error = 0;
    // The pid check comes before the group check, so the unicast message fails on its sender
    // whether or not a group is required.
    switch (c.receive) {
      case 0:
        error = uevent_kernel_recv(listener.fd, buffer, false).error();
        break;
      case 1:
        error = uevent_kernel_recv(listener.fd, buffer, true).error();
        break;
      case 2:
        error = uevent_kernel_multicast_recv(listener.fd, buffer).error();
        break;
      default:
        error = uevent_kernel_multicast_uid_recv(listener.fd, buffer).error();
        break;
    }
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(AllZero(buffer));
  }
}

TEST(UeventRaw, ReceiveFailureClearsBuffer) {
  OpenSocket listener(true);
  // Without O_NONBLOCK the receive would wait on the empty queue instead of failing with EAGAIN.
  ASSERT_EQ(fcntl(listener.fd, F_SETFL, O_NONBLOCK), 0);
  std::vector<uint8_t> buffer(64, 0xA5);
  EXPECT_EQ(uevent_kernel_recv(listener.fd, buffer, true).error(), EAGAIN);
  EXPECT_TRUE(AllZero(buffer));
}

TEST(UeventRaw, ReceiveBufferSmallerThanAskedIsRefused) {
  int most = 0;
  std::ifstream("/proc/sys/net/core/rmem_max") >> most;
  ASSERT_GT(most, 0);
  // Keeps most * 4 below 2^30, so the int cannot overflow.
  ASSERT_LT(most, 1 << 28);
  // Linux silently caps the request at rmem_max and reports twice the cap: 2 * most is below 4 *
  // most, hence ENOMEM. Asking for most itself passes.
  EXPECT_EQ(uevent_create_socket(most * 4, true).error(), ENOMEM);
  ErrnoResult<int> granted = uevent_create_socket(most, true);
  ASSERT_TRUE(granted.ok()) << strerror(granted.error());
  close(granted.value());
}

TEST(UeventListener, UserSpaceDatagramIsNotAnEvent) {
  auto started = uevent::UeventListener::start(kReceiveBufferSize, 1024);
  ASSERT_TRUE(started.ok()) << strerror(started.error());
  // Refers into the optional inside started, which must outlive it.
  uevent::UeventListener& listener = *started.value();
  UserSpaceSender sender;
  sender.SendTo(listener.socket());
  EXPECT_EQ(listener.wait_for_uevent().error(), EIO);
}

// Asks the kernel to announce the loopback device anew and waits for the
// announcement.
TEST(UeventListener, KernelChangeEventParses) {
  constexpr char kDevice[] = "/devices/virtual/net/lo";
  // The listener has to exist before the trigger: a multicast sent while nobody is bound is not
  // kept for later.
  auto started = uevent::UeventListener::start(kReceiveBufferSize, 8192);
  ASSERT_TRUE(started.ok()) << strerror(started.error());
  uevent::UeventListener& listener = *started.value();
  {
    std::ofstream trigger(std::string("/sys") + kDevice + "/uevent");
    // The flush forces the write now, so a refused one shows in the stream's state, as does a
    // failed open.
    trigger << "change" << std::flush;
    if (!trigger) {
      GTEST_SKIP() << "skipped: /sys" << kDevice << "/uevent is not writable here";
    }
  }
  // A real kernel event has no clock a test could drive: a generous bound.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // wait_for_uevent would block without limit; polling for one second at a time lets the loop
    // look at the deadline again.
    pollfd ready{listener.socket(), POLLIN, 0};
    if (poll(&ready, 1, 1000) <= 0) {
      continue;
    }
    auto event = listener.wait_for_uevent();
    ASSERT_TRUE(event.ok()) << strerror(event.error());
    if (event.value().devpath() != kDevice) {
      continue;  // another device's event
    }
    EXPECT_EQ(event.value().action(), uevent::UeventAction::Change);
    EXPECT_EQ(event.value().get_data("SUBSYSTEM"), "net");
    EXPECT_EQ(event.value().get_data("INTERFACE"), "lo");
    // seqnum gives 0 for a missing or malformed number, so nonzero shows that it was parsed.
    EXPECT_NE(event.value().seqnum(), 0u);
    return;
  }
  GTEST_SKIP() << "skipped: the kernel's event for " << kDevice
               << " did not reach this network namespace";
}

}  // namespace
}  // namespace uevent_raw
