// The daemon's client socket answers clients of its own user and root, and
// closes on a client of another user before reading a byte from it.

#include "ifmx/ClientServer.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ifmx/ClientProtocol.h"
#include "pathroot/pathroot.h"

namespace Ifmx {
namespace {

using namespace client;

class ClientServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/ifmx_client_server_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    // The socket's folder must be reachable for the other user too.
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    vek::pathroot::SetRoot(root_);
  }
  void TearDown() override {
    vek::pathroot::SetRoot("");
    std::string command = "rm -rf '" + root_ + "'";
    (void)!std::system(command.c_str());
  }

  // Sends one client command and returns the reply's length (0: closed
  // without an answer, its unread request reset or not; -1: could not
  // connect; -2: another error).
  static int Ask(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      return -1;
    }
    uint8_t message[sizeof(ClientMessageHeader) + kRequestSize] = {};
    const ClientMessageHeader header{kKindClientCommand, 4};
    std::memcpy(message, &header, sizeof(header));
    (void)send(fd, message, sizeof(message), MSG_NOSIGNAL);
    uint8_t reply[kResponseSize];
    const ssize_t got = recv(fd, reply, sizeof(reply), 0);
    const int error = errno;
    close(fd);
    if (got < 0) return error == ECONNRESET ? 0 : -2;
    return static_cast<int>(got);
  }

  std::string root_;
};

TEST_F(ClientServerTest, AClientOfAnotherUserIsClosedUnanswered) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  std::atomic<int> commands{0};
  ClientServer server([&](uint32_t, const uint8_t*, uint8_t*) { ++commands; },
                      [](const uint8_t*, uint8_t*) {});
  ASSERT_TRUE(server.start());

  // The daemon's own user gets the 928-byte answer.
  const std::string path = vek::pathroot::Resolve(kClientSocketPath);
  EXPECT_EQ(Ask(path), static_cast<int>(kResponseSize));
  EXPECT_EQ(commands.load(), 1);

  // A client of the socket's group (so the file's 0660 lets it connect) but
  // of another user is refused by the server itself.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const gid_t groups[] = {0};
    if (setgroups(1, groups) != 0 || setgid(0) != 0 || setuid(65534) != 0) _exit(100);
    const int got = Ask(path);
    _exit(got == -1 ? 101 : got == -2 ? 102 : got == 0 ? 0 : 103);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "100: could not change user, 101: could not connect, 102: failed, 103: answered";
  EXPECT_EQ(commands.load(), 1);

  // The server goes on answering its own user.
  EXPECT_EQ(Ask(path), static_cast<int>(kResponseSize));
  server.stop();
}

}  // namespace
}  // namespace Ifmx
