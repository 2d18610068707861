#include <android/log_capture.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "android-base/properties.h"
#include "mcu_supervisord/base/process_utils.h"
#include "mcu_supervisord/sockets/control_sockets.h"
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
  ControlSocketsTest() : uart_(nullptr, "/dev/null", B115200) { root_.Write(kMcuConsoleNode, ""); }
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
  loop_.PollOnce();                 // the answers are written on the client's loop
  EXPECT_EQ(ReadNow(client), ack);  // only its types come back
  close(client);
  loop_.PollOnce();
  EXPECT_TRUE(log_.Contains("disconnected"));
  uart_.HandleBytes(ack.data(), ack.size());  // no longer registered
}

// The console node as the link driver serves it: a listening socket of one
// datagram per message, read here.
class ConsoleNode {
 public:
  explicit ConsoleNode(const std::string& path) {
    std::filesystem::remove(path);
    listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(listen(listen_fd_, 4), 0);
  }
  ~ConsoleNode() {
    for (int fd : {listen_fd_, peer_}) {
      if (fd >= 0) close(fd);
    }
  }
  // Takes the program's connection; false when there is none.
  bool Accept() {
    if (peer_ >= 0) return true;
    peer_ = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return peer_ >= 0;
  }
  bool AnotherWaits() {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
  }
  // The datagrams that are there, each checked against the link's limit.
  std::string Take(bool* closed = nullptr) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(peer_, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (closed != nullptr) *closed = n == 0;
      if (n <= 0) return bytes;
      EXPECT_LE(n, 255) << "a console message the link refuses";
      bytes.append(buffer, static_cast<size_t>(n));
    }
  }
  void LimitRoom() {
    const int size = 4096;
    setsockopt(peer_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  }

 private:
  int listen_fd_ = -1;
  int peer_ = -1;
};

// Asks `done` until it holds while the bridge runs on its own loop thread;
// the bound only ends a broken run.
template <typename Done>
bool WaitUntil(Done done) {
  for (int i = 0; i < 20000 && !done(); ++i) usleep(500);
  return done();
}

// The shell bridge on a loop thread of its own, the console node served
// here.
struct RunningBridge {
  RunningBridge(const testing::TestRoot& root, McuUart& uart,
                std::chrono::milliseconds release_delay = kConsoleReleaseDelay)
      : console(root.Host(kMcuConsoleNode)),
        handed("mcu_xrb_rpc"),
        server(loop.loop(), uart, release_delay) {
    EXPECT_TRUE(server.Init());
  }
  // A client, once the bridge has opened the console for it.
  int ConnectFirst() {
    const int fd = handed.Connect();
    EXPECT_TRUE(WaitUntil([&] { return console.Accept(); }));
    return fd;
  }

  ConsoleNode console;
  HandedSocket handed;
  ThreadedIoLoop loop;
  RpcServer server;
};

// The bridge cuts input into link messages and keeps it while the console
// is full. (Test names stay short: the root's path holds the node's socket.)
TEST_F(ControlSocketsTest, ShellBridgeLosesNothing) {
  RunningBridge bridge(root_, uart_);
  ConsoleNode& console = bridge.console;
  const int client = bridge.ConnectFirst();
  console.LimitRoom();

  // A long line, a paste of lines and bytes that are no text, all in order.
  std::string input(1600, 'x');
  input += "\r\n";
  for (int i = 0; i < 50; ++i) input += "GpioRead " + std::to_string(i) + "\r\n";
  for (int i = 0; i < 4096; ++i) input.push_back(static_cast<char>((i * 37) & 0xff));
  input += "\nhelp\n";
  size_t sent = 0;
  std::string received;
  // The console is read slowly: the bridge waits for room and loses nothing.
  EXPECT_TRUE(WaitUntil([&] {
    if (sent < input.size()) {
      const ssize_t n = send(client, input.data() + sent, input.size() - sent, MSG_DONTWAIT);
      if (n > 0) sent += static_cast<size_t>(n);
    }
    received += console.Take();
    return received.size() >= input.size();
  }));
  EXPECT_TRUE(received == input) << "bytes lost or reordered: " << received.size() << " of "
                                 << input.size();
  close(client);
}

// A client that reads more slowly than the shell answers gets every answer,
// in order, and the UART's side never waits for it.
TEST_F(ControlSocketsTest, SlowShellClientGetsEveryAnswer) {
  RunningBridge bridge(root_, uart_);
  const int client = bridge.ConnectFirst();
  // Registered with the UART once accepted: the first answer reaches it.
  const std::string first = Frame(R"({"type":"ack","name":"first"})");
  std::string received;
  ASSERT_TRUE(WaitUntil([&] {
    uart_.HandleBytes(first.data(), first.size());
    received += ReadNow(client);
    return !received.empty();
  }));
  received.clear();
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string answer = Frame(R"({"type":"ack","name":")" + std::to_string(i) + R"("})");
    uart_.HandleBytes(answer.data(), answer.size());
    expected += answer;
  }
  EXPECT_TRUE(WaitUntil([&] {
    received += ReadNow(client);
    return received.size() >= expected.size();
  }));
  // Answers to the first that came late are not counted.
  const size_t start = received.find(Frame(R"({"type":"ack","name":"0"})"));
  ASSERT_NE(start, std::string::npos);
  EXPECT_TRUE(received.substr(start) == expected) << "answers lost or reordered";
  close(client);
}

// The clients share one console; a client's unfinished line is discarded.
TEST_F(ControlSocketsTest, ShellClientsShareOneConsole) {
  RunningBridge bridge(root_, uart_, std::chrono::milliseconds(0));
  ConsoleNode& console = bridge.console;
  const int first = bridge.ConnectFirst();
  const int second = bridge.handed.Connect();

  // A client that goes in the middle of a line: the shell discards it
  // (Ctrl-C), so the next command is not joined to it.
  ASSERT_EQ(write(first, "SablenBui", 9), 9);
  std::string received;
  ASSERT_TRUE(WaitUntil([&] { return (received += console.Take()).size() >= 9; }));
  close(first);
  ASSERT_TRUE(WaitUntil([&] { return (received += console.Take()).size() >= 10; }));
  EXPECT_EQ(received, "SablenBui\x03");
  EXPECT_FALSE(console.AnotherWaits()) << "one console descriptor for all clients";

  // The last client's whole line reaches the shell, its unfinished one is
  // discarded, and the console node is closed once it has gone (here without
  // the release delay).
  ASSERT_EQ(write(second, "help\r\nGpio", 10), 10);
  close(second);
  bool closed = false;
  received.clear();
  ASSERT_TRUE(WaitUntil([&] {
    received += console.Take(&closed);
    return closed;
  })) << "the console stays open after the last client";
  EXPECT_EQ(received, "help\r\nGpio\x03");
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
  loop_.PollOnce();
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
