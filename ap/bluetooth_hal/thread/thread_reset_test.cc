// The Thread host's hardware-reset request (80 01 04) ends the process that
// runs the daemon, but only from a peer whose socket credentials name root
// or the configured Thread host. Each case forks a service running the
// daemon; its packets to the controller come back to the test on a pipe.
// This program starts no thread of its own, so the forked service is
// whole.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth_hal/thread/thread_daemon.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::thread {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uid_t kHostUid = 1234;
constexpr uid_t kOtherUid = 65534;

struct Service {
  pid_t pid = -1;
  int packets = -1;  // the service's packets to the controller
  int stop = -1;     // closing it ends the service
};

class ThreadResetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char scratch[] = "/tmp/thrXXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    root_ = scratch;
    // Other uids reach the socket through the scratch directories.
    chmod(root_.c_str(), 0755);
    scoped_root_.emplace(root_);
    ASSERT_TRUE(vek::pathroot::MakeParentDirs(kThreadSocketPath));
  }
  void TearDown() override {
    scoped_root_.reset();
    std::filesystem::remove_all(root_);
  }

  // Forks the service with `host_uid` as the Thread host setting.
  Service StartService(const std::string& host_uid) {
    int packets[2];
    int stop[2];
    if (pipe(packets) != 0 || pipe(stop) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
      close(packets[0]);
      close(stop[1]);
      util::ClearPropertiesForTesting();
      if (!host_uid.empty()) util::SetPropertyForTesting(kThreadHostUidProperty, host_uid);
      const int out = packets[1];
      ThreadDaemon daemon(HalPacketCallback([out](const hci::HalPacket& packet) {
        const uint8_t size = static_cast<uint8_t>(packet.size());
        (void)!write(out, &size, 1);
        (void)!write(out, packet.data(), packet.size());
      }));
      if (!daemon.Start()) _exit(3);
      char byte;
      while (read(stop[0], &byte, 1) > 0) {
      }
      daemon.Stop();
      _exit(0);
    }
    close(packets[1]);
    close(stop[0]);
    return {pid, packets[0], stop[1]};
  }

  // The next packet the service sent to the controller (empty: none).
  static Bytes NextPacket(const Service& service) {
    pollfd p{service.packets, POLLIN, 0};
    uint8_t size = 0;
    if (poll(&p, 1, 10000) != 1 || read(service.packets, &size, 1) != 1) return {};
    Bytes packet(size);
    size_t got = 0;
    while (got < size) {
      const ssize_t n = read(service.packets, packet.data() + got, size - got);
      if (n <= 0) return {};
      got += static_cast<size_t>(n);
    }
    return packet;
  }

  // A client process running as `uid` sends each frame (sequenced
  // packets), then waits until the service closes the connection.
  pid_t StartClient(uid_t uid, const std::vector<Bytes>& frames, const Service& service) {
    const pid_t pid = fork();
    if (pid == 0) {
      // The service's pipes stay the test's alone.
      close(service.stop);
      close(service.packets);
      if (uid != geteuid() && setuid(uid) != 0) _exit(4);
      const std::string path = vek::pathroot::Resolve(kThreadSocketPath);
      int fd = -1;
      for (int attempt = 0; attempt < 500 && fd < 0; ++attempt) {
        fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
          close(fd);
          fd = -1;
          usleep(10000);
        }
      }
      if (fd < 0) _exit(5);
      for (const Bytes& frame : frames) {
        if (send(fd, frame.data(), frame.size(), 0) != static_cast<ssize_t>(frame.size())) _exit(6);
      }
      char byte;
      (void)!recv(fd, &byte, 1, 0);  // until the service closes the connection
      _exit(0);
    }
    return pid;
  }

  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  std::string root_;
  std::optional<vek::pathroot::ScopedRoot> scoped_root_;
};

TEST_F(ThreadResetTest, OnlyRootOrTheThreadHostEndsTheService) {
  struct Case {
    const char* name;
    std::string host_uid;
    uid_t client;
    bool ends;
  };
  std::vector<Case> cases;
  if (geteuid() == 0) {
    cases = {{"root", "", 0, true},
             {"the Thread host", std::to_string(kHostUid), kHostUid, true},
             {"another uid, no host set", "", kOtherUid, false},
             {"another uid than the host", std::to_string(kHostUid), kOtherUid, false}};
  } else {
    cases = {{"the Thread host", std::to_string(getuid()), getuid(), true},
             {"another uid, no host set", "", getuid(), false}};
  }
  const Bytes reset = {0x80, 0x01, 0x04};
  const Bytes after = {0xDE, 0xAD};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service service = StartService(c.host_uid);
    ASSERT_GT(service.pid, 0);
    const pid_t client = StartClient(c.client, {reset, after}, service);
    if (c.ends) {
      const int status = Wait(service.pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      EXPECT_TRUE(NextPacket(service).empty());  // nothing was forwarded
      EXPECT_FALSE(std::filesystem::exists(vek::pathroot::Resolve(kThreadSocketPath)));
    } else {
      // Refused and not forwarded: the next frame is the first packet.
      EXPECT_EQ(NextPacket(service), (Bytes{0x70, 0x00, 0x00, 0x02, 0x00, 0xDE, 0xAD}));
      close(service.stop);
      service.stop = -1;
      const int status = Wait(service.pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    if (service.stop >= 0) close(service.stop);
    close(service.packets);
    const int client_status = Wait(client);
    EXPECT_TRUE(WIFEXITED(client_status) && WEXITSTATUS(client_status) == 0) << client_status;
  }
}

}  // namespace
}  // namespace bluetooth_hal::thread
