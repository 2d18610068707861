// The data link over a local stream socket, against a server on a socket of
// the reserved directory under a temporary path root, on virtual time.
#include "mcu_supervisord/data_link/ap_socket_data_link.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "android/log_capture.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"

namespace vek::shared::data_link {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr char kName[] = "test_rpc";

// What the link told its client.
class RecordingClient : public DataLink::Client {
 public:
  void HandleConnectionStatus(bool connected) override {
    std::lock_guard lock(mutex_);
    statuses.push_back(connected);
  }
  void HandleReadResult(pw::Result<pw::ByteSpan> result) override {
    std::lock_guard lock(mutex_);
    if (result.ok()) {
      const auto* p = reinterpret_cast<const uint8_t*>(result->data());
      reads.emplace_back(p, p + result->size());
    } else {
      read_errors.push_back(result.status());
    }
  }
  void HandleWriteResult(pw::Status status) override {
    std::lock_guard lock(mutex_);
    writes.push_back(status);
  }
  template <typename T>
  T Get(T RecordingClient::*field) {
    std::lock_guard lock(mutex_);
    return this->*field;
  }
  std::vector<bool> statuses;
  std::vector<Bytes> reads;
  std::vector<pw::Status> read_errors;
  std::vector<pw::Status> writes;

 private:
  std::mutex mutex_;
};

// A listening socket served by the test's own thread between two moves
// of virtual time (Serve), so that no connection waits for a thread of its
// own while time moves: `policy(n)` decides for the n-th accepted
// connection (from 1) whether it is kept or closed at once.
class Server {
 public:
  using Policy = std::function<bool(int n)>;
  explicit Server(Policy policy) : policy_(std::move(policy)) {
    const std::string name = std::string(kReservedSocketDir) + kName;
    pathroot::MakeParentDirs(name);
    const std::string path = pathroot::Resolve(name);
    ::unlink(path.c_str());
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(listen_fd_, 4), 0);
  }
  ~Server() {
    ::close(listen_fd_);
    if (kept_fd_ >= 0) ::close(kept_fd_);
    ::unlink(pathroot::Resolve(std::string(kReservedSocketDir) + kName).c_str());
  }
  void Serve() {
    for (;;) {
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      accept_times_.push_back(pw::chrono::SystemClock::now());
      if (policy_(static_cast<int>(accept_times_.size()))) {
        if (kept_fd_ >= 0) ::close(kept_fd_);
        kept_fd_ = fd;
      } else {
        ::close(fd);
      }
    }
  }
  int Kept() const { return kept_fd_; }
  const std::vector<pw::chrono::SystemClock::time_point>& AcceptTimes() const {
    return accept_times_;
  }

 private:
  Policy policy_;
  int listen_fd_ = -1;
  int kept_fd_ = -1;
  std::vector<pw::chrono::SystemClock::time_point> accept_times_;
};

class SocketLinkTest : public ::testing::Test {
 protected:
  SocketLinkTest() : link_(transport_, pw::ByteSpan(buffer_), 256, 256) {}
  ~SocketLinkTest() override {
    server_ = nullptr;
    link_.Close();
    Until([&] { return Closed(); });
  }
  bool Closed() {
    const std::vector<bool> s = client_.Get(&RecordingClient::statuses);
    return !s.empty() && !s.back();
  }
  // Moves virtual time to the next deadline a thread of the link waits
  // for, while it waits, until `condition` holds.
  bool Until(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      if (server_ != nullptr) server_->Serve();
      if (condition()) break;
      if (pw::chrono::stl::WaitForVirtualWaiters(1, std::chrono::milliseconds(5))) {
        if (server_ != nullptr) server_->Serve();  // a connection made before the wait
        hostsim::VirtualClock::Get().AdvanceToNextAlarm();
      }
    }
    return true;
  }
  bool Opened() {
    const std::vector<bool> s = client_.Get(&RecordingClient::statuses);
    return !s.empty() && s.front();
  }
  static void Send(int fd, const Bytes& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  Server* server_ = nullptr;
  pw::chrono::stl::ScopedVirtualClock virtual_clock_;
  pathroot::TempRoot root_{"socket_link_test"};
  android_log::ScopedCapture log_;
  std::byte buffer_[300];
  std::byte read_buffer_[16];
  ApSocketTransport transport_{kName};
  ApSocketDataLink link_;
  RecordingClient client_;
};

TEST_F(SocketLinkTest, PacketsBothWays) {
  Server server([](int) { return true; });
  server_ = &server;
  EXPECT_FALSE(link_.GetWriteBuffer(3).has_value());  // closed
  link_.Open(client_);
  ASSERT_TRUE(Until([&] { return Opened() && server.Kept() >= 0; }));
  // A packet that arrives before any read is posted waits in the socket.
  Send(server.Kept(), {0x02, 0x00, 0xAB, 0xCD});
  ASSERT_EQ(link_.Read(pw::ByteSpan(read_buffer_)), pw::OkStatus());
  ASSERT_TRUE(Until([&] { return client_.Get(&RecordingClient::reads).size() == 1; }));
  EXPECT_EQ(client_.Get(&RecordingClient::reads)[0], (Bytes{0xAB, 0xCD}));

  std::optional<pw::multibuf::MultiBuf> out = link_.GetWriteBuffer(3);
  ASSERT_TRUE(out.has_value());
  std::memcpy(out->ContiguousSpan()->data(), "abc", 3);
  ASSERT_EQ(link_.Write(std::move(*out)), pw::OkStatus());
  ASSERT_TRUE(Until([&] { return client_.Get(&RecordingClient::writes).size() == 1; }));
  uint8_t got[5] = {};
  ASSERT_EQ(::read(server.Kept(), got, sizeof(got)), 5);
  EXPECT_EQ(Bytes(got, got + 5), (Bytes{0x03, 0x00, 'a', 'b', 'c'}));
  EXPECT_TRUE(log_.Contains("Opening link (channel test_rpc)"));
}

TEST_F(SocketLinkTest, ARefusedConnectionIsTriedAgainLaterEachTimeUpToOneSecond) {
  constexpr int kRefusals = 12;
  Server server([](int n) { return n > kRefusals; });
  server_ = &server;
  link_.Open(client_);
  ASSERT_TRUE(Until([&] { return Opened(); }));
  const auto times = server.AcceptTimes();
  ASSERT_EQ(times.size(), static_cast<size_t>(kRefusals + 1));
  // Between two connections: the refusal seen (a few of the link's 10 ms
  // turns of its rejection wait: the test's thread moves virtual time and
  // may move it a turn or two before the server's hang-up reaches the
  // link), then the delay 10, 110, ... 910, 1000, 1000 ms.
  for (int i = 1; i <= kRefusals; ++i) {
    const int64_t delay = std::min(10 + 100 * (i - 1), 1000);
    const auto gap =
        std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]).count();
    EXPECT_GE(gap, delay) << i;
    EXPECT_LT(gap, delay + 100) << i;
  }
  EXPECT_EQ(client_.Get(&RecordingClient::statuses), std::vector<bool>{true});
}

TEST_F(SocketLinkTest, AMissingSocketFailsAtOnce) {
  link_.Open(client_);
  ASSERT_TRUE(Until([&] { return Closed(); }));
  EXPECT_EQ(client_.Get(&RecordingClient::statuses), std::vector<bool>{false});
  EXPECT_TRUE(log_.Contains("Socket test_rpc does not exist"));
  EXPECT_FALSE(log_.Contains("retrying"));
}

TEST_F(SocketLinkTest, BadFramingClosesTheLink) {
  struct Case {
    Bytes bytes;
    bool hang_up;
    const char* line;
  };
  const Case cases[] = {
      {{0x00, 0x00}, false, "Link test_rpc invalid payload size 0"},
      {{0x11, 0x00}, false, "Link test_rpc invalid payload size 17"},  // buffer of 16
      {{0x05}, true, "Link test_rpc could not read header. Bytes read 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    log_.Clear();
    RecordingClient client;
    Server server([](int) { return true; });
    server_ = &server;
    link_.Open(client);
    ASSERT_TRUE(Until([&] {
      const auto s = client.Get(&RecordingClient::statuses);
      return !s.empty() && s.front() && server.Kept() >= 0;
    }));
    ASSERT_EQ(link_.Read(pw::ByteSpan(read_buffer_)), pw::OkStatus());
    Send(server.Kept(), c.bytes);
    if (c.hang_up) ::shutdown(server.Kept(), SHUT_WR);
    ASSERT_TRUE(Until([&] { return client.Get(&RecordingClient::statuses).size() == 2; }));
    EXPECT_EQ(client.Get(&RecordingClient::statuses), (std::vector<bool>{true, false}));
    EXPECT_EQ(client.Get(&RecordingClient::read_errors),
              std::vector<pw::Status>{pw::Status::Aborted()});
    EXPECT_TRUE(log_.Contains(c.line));
    EXPECT_EQ(link_.Read(pw::ByteSpan(read_buffer_)), pw::Status::Unavailable());
    server_ = nullptr;
  }
  client_.HandleConnectionStatus(false);  // the fixture's client never opened
}

}  // namespace
}  // namespace vek::shared::data_link
