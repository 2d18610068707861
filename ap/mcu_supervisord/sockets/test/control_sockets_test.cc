#include <android/log_capture.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "android-base/properties.h"
#include "mcu_supervisord/control_sockets.h"
#include "mcu_supervisord/process_utils.h"
#include "supervisor_test_root.h"

namespace mcu_supervisord {
namespace {

// A control socket as the service manager hands it over: bound, not yet
// listening, named in the environment.
class HandedSocket {
 public:
  explicit HandedSocket(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("sup_" + std::to_string(getpid()) + "_" + name)) {
    std::filesystem::remove(path_);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    env_ = "ANDROID_SOCKET_" + name;
    setenv(env_.c_str(), std::to_string(fd_).c_str(), 1);
  }
  ~HandedSocket() {
    unsetenv(env_.c_str());
    close(fd_);
    std::filesystem::remove(path_);
  }
  int Connect() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    return fd;
  }

 private:
  std::filesystem::path path_;
  std::string env_;
  int fd_ = -1;
};

// Reads what is there without waiting; "" at the end of the stream.
std::string ReadNow(int fd, bool* ended = nullptr) {
  char buffer[4096];
  const ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
  if (ended != nullptr) *ended = n == 0;
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

std::string Frame(const std::string& json) { return "\x02" + json + "\r\n\x03"; }

class ControlSocketsTest : public ::testing::Test {
 protected:
  ControlSocketsTest() : uart_(nullptr, "/dev/null", B115200) {
    root_.Write(kMcuConsoleNode, "");
  }
  testing::TestRoot root_;
  vek::android_log::ScopedCapture log_;
  IoLoop loop_;
  McuUart uart_;
};

TEST_F(ControlSocketsTest, ShellBridgeCarriesCommandsAndFramedAnswers) {
  HandedSocket handed("mcu_xrb_rpc");
  RpcServer server(loop_, uart_);
  ASSERT_TRUE(server.Init());
  const int client = handed.Connect();
  loop_.PollOnce();
  ASSERT_TRUE(log_.Contains("Accepted incoming RPC connection"));
  const std::string command(1500, 'c');
  ASSERT_EQ(write(client, command.data(), command.size()), 1500);
  loop_.PollOnce();
  loop_.PollOnce();
  EXPECT_EQ(root_.Read(kMcuConsoleNode), command);  // in reads of at most 1024

  const std::string ack = Frame(R"({"type":"ack","id":1})");
  const std::string event = Frame(R"({"type":"event","name":"BOOT"})");
  uart_.HandleBytes(ack.data(), ack.size());
  uart_.HandleBytes(event.data(), event.size());
  EXPECT_EQ(ReadNow(client), ack);  // only its types come back
  close(client);
  loop_.PollOnce();
  EXPECT_TRUE(log_.Contains("disconnected"));
  uart_.HandleBytes(ack.data(), ack.size());  // no longer registered
}

TEST_F(ControlSocketsTest, FourthShellClientPurgesTheOthers) {
  HandedSocket handed("mcu_xrb_rpc");
  RpcServer server(loop_, uart_);
  ASSERT_TRUE(server.Init());
  std::vector<int> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(handed.Connect());
    loop_.PollOnce();
  }
  EXPECT_TRUE(log_.Contains("Max clients reached on RPC socket, purging all clients"));
  for (int i = 0; i < 3; ++i) {
    bool ended = false;
    ReadNow(clients[i], &ended);
    EXPECT_TRUE(ended) << i;
  }
  const std::string ack = Frame(R"({"type":"rpc","x":2})");
  uart_.HandleBytes(ack.data(), ack.size());
  EXPECT_EQ(ReadNow(clients[3]), ack);
  for (int fd : clients) close(fd);
}

TEST_F(ControlSocketsTest, ClientWithoutConsoleIsClosed) {
  std::filesystem::remove(root_.Host(kMcuConsoleNode));
  HandedSocket handed("mcu_xrb_rpc");
  RpcServer server(loop_, uart_);
  ASSERT_TRUE(server.Init());
  const int client = handed.Connect();
  loop_.PollOnce();
  EXPECT_TRUE(log_.Contains("Rejecting incoming RPC connection: failed to initialize client"));
  bool ended = false;
  ReadNow(client, &ended);
  EXPECT_TRUE(ended);
  close(client);
}

TEST_F(ControlSocketsTest, MissingSocketFailsInit) {
  RpcServer server(loop_, uart_);
  EXPECT_FALSE(server.Init());
  EventServer events(loop_);
  EXPECT_FALSE(events.Init());
}

TEST_F(ControlSocketsTest, EventsReachEveryClientAndFollowRestarts) {
  HandedSocket handed("mcu_event");
  EventServer server(loop_);
  ASSERT_TRUE(server.Init());
  const int a = handed.Connect();
  loop_.PollOnce();
  const int b = handed.Connect();
  loop_.PollOnce();
  EventDistributer distributer(server);
  SideLoadHandler side_load;
  uart_.addHandler("event", &distributer);
  uart_.addHandler("event", &side_load);
  ReportVekState(kVekStateRunning);

  const std::string boot = Frame(R"({"type":"event","name":"BOOT"})");
  uart_.HandleBytes(boot.data(), boot.size());
  EXPECT_EQ(android::base::GetProperty(kVekStateProperty, ""), "running");
  uart_.HandleBytes(boot.data(), boot.size());
  EXPECT_EQ(android::base::GetProperty(kVekStateProperty, ""), "booting");
  const std::string up = Frame(R"({"type":"event","name":"PostSchedulerInit"})");
  uart_.HandleBytes(up.data(), up.size());
  EXPECT_EQ(android::base::GetProperty(kVekStateProperty, ""), "running");
  const std::string nameless = Frame(R"({"type":"event"})");
  uart_.HandleBytes(nameless.data(), nameless.size());
  EXPECT_EQ(log_.Texts("mcu_supervisord").size() > 0, true);
  EXPECT_TRUE(log_.Contains("Ignoring MCU event without a 'name' field"));

  EXPECT_EQ(ReadNow(a), "BOOTBOOTPostSchedulerInit");
  EXPECT_EQ(ReadNow(b), "BOOTBOOTPostSchedulerInit");
  close(a);
  loop_.PollOnce();
  EXPECT_TRUE(log_.Contains("Event client"));
  close(b);
  uart_.removeHandler(&distributer);
  uart_.removeHandler(&side_load);
}

}  // namespace
}  // namespace mcu_supervisord
