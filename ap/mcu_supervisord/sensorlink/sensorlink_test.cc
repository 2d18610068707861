// The channel transports against a stand-in of the link driver's node: like
// the driver, it serves one connection at a time and closes a second one at
// once. The "MCU" behind it answers get-server, echo and registry-set
// requests and can drop the channel with its disconnect notice.

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "android-base/properties.h"
#include "flatbuffers/flatbuffers.h"
#include "gtest/gtest.h"
#include "pathroot/pathroot.h"
#include "vud/sensorlink.h"
#include "vud/vud_msg.h"
#include "vud_tool/channel_client.h"

namespace vud {
namespace {

constexpr int32_t kTestServerHandle = 7;

class FakeNode {
 public:
  // A node at `node` under `root` (a new directory when empty).
  explicit FakeNode(const std::string& node = kVudDefaultNode, const std::string& root = "") {
    owns_root_ = root.empty();
    if (owns_root_) {
      char dir[] = "/tmp/sensorlink_test.XXXXXX";
      root_ = mkdtemp(dir);
      mkdir((root_ + "/dev").c_str(), 0755);
    } else {
      root_ = root;
    }
    path_ = root_ + node;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    listen_fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(listen_fd_, 4), 0);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeNode() {
    stop_ = true;
    thread_.join();
    if (client_fd_ >= 0) ::close(client_fd_);
    ::close(listen_fd_);
    ::unlink(path_.c_str());
    if (owns_root_) {
      ::rmdir((root_ + "/dev").c_str());
      ::rmdir(root_.c_str());
    }
  }
  const std::string& root() const { return root_; }
  int accepted() const { return accepted_; }
  int refused() const { return refused_; }
  bool open() const { return open_; }
  void DropChannel() { drop_ = true; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {client_fd_, POLLIN, 0}};
      if (::poll(fds, client_fd_ >= 0 ? 2 : 1, 10) < 0) return;
      if (drop_.exchange(false) && client_fd_ >= 0) {
        const uint8_t notice[4] = {0xff, 0xff, 0xff, 0xff};
        ::send(client_fd_, notice, sizeof(notice), MSG_NOSIGNAL);
      }
      // A hang-up first: the next connection is then served.
      if (client_fd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
        uint8_t buffer[256];
        const ssize_t n = ::recv(client_fd_, buffer, sizeof(buffer), 0);
        if (n <= 0) {
          ::close(client_fd_);
          client_fd_ = -1;
          open_ = false;
        } else {
          Answer(buffer, static_cast<size_t>(n));
        }
      }
      if (fds[0].revents & POLLIN) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client_fd_ >= 0) {
          ::close(fd);  // one program at a time
          ++refused_;
        } else {
          client_fd_ = fd;
          ++accepted_;
          open_ = true;
        }
      }
    }
  }

  void Answer(const uint8_t* bytes, size_t size) {
    const std::vector<uint8_t> copy(bytes, bytes + size);
    const VudMsg* msg = nullptr;
    const VudMsgReq* req = nullptr;
    if (VudMsgGet(copy.data(), copy.size(), &msg) != kErrNone ||
        msg->msg_type() != VudMsgType::Req || VudMsgGet(msg->data(), &req) != kErrNone) {
      return;
    }
    flatbuffers::FlatBufferBuilder payload;
    if (req->req_type() == kVudReqGetServer) {
      payload.Finish(CreateVudMsgGetServerResp(payload, kTestServerHandle));
    } else if (req->req_type() == kVudReqEcho) {
      const VudMsgEchoReq* echo = nullptr;
      if (VudMsgGet(req->data(), &echo) != kErrNone || echo->data() == nullptr) return;
      payload.Finish(CreateVudMsgEchoResp(
          payload, payload.CreateVector(echo->data()->data(), echo->data()->size())));
    } else {
      payload.Finish(CreateVudMsgEchoResp(payload));  // any table: the error decides
    }
    flatbuffers::FlatBufferBuilder resp;
    resp.Finish(CreateVudMsgResp(resp, req->req_type(), req->req_id(), VudMsgReqErr::None,
                                 resp.CreateVector(payload.GetBufferPointer(), payload.GetSize())));
    flatbuffers::FlatBufferBuilder out;
    out.Finish(CreateVudMsg(out, VudMsgType::Resp,
                            out.CreateVector(resp.GetBufferPointer(), resp.GetSize())));
    ::send(client_fd_, out.GetBufferPointer(), out.GetSize(), MSG_NOSIGNAL);
  }

  bool owns_root_ = true;
  std::string root_;
  std::string path_;
  int listen_fd_ = -1;
  int client_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> drop_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> refused_{0};
  std::atomic<bool> open_{false};
  std::thread thread_;
};

std::shared_ptr<VudTransportClient> Connected() {
  VudErr err = kErrFailure;
  std::shared_ptr<VudTransportClient> client = VudTransportClient::Create(kVudDefaultNode, &err);
  EXPECT_EQ(err, kErrNone);
  EXPECT_EQ(client->Connect(), kErrNone);
  return client;
}

VudErr Echo(VudTransportClient& client, const std::string& text, std::string* answer = nullptr) {
  VudReqSyncCallback callback;
  const VudErr sent = client.SendRequest(
      kTestServerHandle, VudEchoRequest{std::vector<uint8_t>(text.begin(), text.end())}, callback);
  if (sent != kErrNone) return sent;
  EXPECT_TRUE(callback.Wait(std::chrono::seconds(5)));
  const std::vector<uint8_t> data = callback.data();
  if (answer != nullptr) answer->assign(data.begin(), data.end());
  return callback.err();
}

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The watchdog holds its transport while one-shot registry sets come and go
// from other threads: all are answered over one connection of the process.
TEST(SensorlinkTest, TransportsOfOneProcessShareTheNode) {
  FakeNode node;
  vek::pathroot::ScopedRoot root(node.root());
  std::shared_ptr<VudTransportClient> watchdog = Connected();
  uint32_t handle = 0;
  ASSERT_EQ(VudClientGetServer(*watchdog, kVudTestServerUuid, &handle), kErrNone);
  EXPECT_EQ(handle, static_cast<uint32_t>(kTestServerHandle));

  std::atomic<int> failures{0};
  std::vector<std::thread> setters;
  for (int t = 0; t < 3; ++t) {
    setters.emplace_back([&failures] {
      for (int i = 0; i < 5; ++i) {
        std::shared_ptr<VudTransportClient> client = Connected();
        uint32_t registry = 0;
        VudReqSyncCallback callback;
        if (VudClientGetServer(*client, kVudRegistryServerUuid, &registry) != kErrNone ||
            client->SendRequest(registry, VudRegistrySetRequest{"/settings", "zen_mode", "1"},
                                callback) != kErrNone ||
            !callback.Wait(std::chrono::seconds(5)) || callback.err() != kErrNone) {
          ++failures;
        }
        client->Disconnect();
      }
    });
  }
  std::string answer;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Echo(*watchdog, "Watchdog", &answer), kErrNone);
    EXPECT_EQ(answer, "Watchdog");
  }
  for (std::thread& setter : setters) setter.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(node.accepted(), 1);
  EXPECT_EQ(node.refused(), 0);

  // The node is closed when the last transport on it disconnects, and a
  // later connect opens it again.
  watchdog->Disconnect();
  EXPECT_TRUE(WaitFor([&] { return !node.open(); }));
  EXPECT_EQ(Echo(*Connected(), "again"), kErrNone);
  EXPECT_EQ(node.accepted(), 2);
}

// The last client lets go of a channel just as its loss is being told: the
// channel is never destroyed on its own reader thread (which would join
// itself and end the process).
TEST(SensorlinkTest, AClientGoneAsItsLossIsToldEndsCleanly) {
  FakeNode node;
  vek::pathroot::ScopedRoot root(node.root());
  for (int i = 0; i < 200; ++i) {
    std::shared_ptr<VudTransportClient> client = Connected();
    auto lost = std::make_shared<std::atomic<bool>>(false);
    int id = 0;
    ASSERT_EQ(client->AddConnectionListener(
                  [lost](const VudConnectionEvent& event) {
                    if (event.connection_lost) *lost = true;
                  },
                  &id),
              kErrNone);
    ASSERT_EQ(Echo(*client, "x"), kErrNone);
    node.DropChannel();
    ASSERT_TRUE(WaitFor([&] { return lost->load(); }));
    client.reset();
    ASSERT_TRUE(WaitFor([&] { return !node.open(); }));
  }
}

// The MCU drops the channel: the transports on it learn it once, and a new
// connect opens a fresh connection although an old transport still holds
// the dropped one.
TEST(SensorlinkTest, ADroppedChannelIsReportedAndOpenedAgain) {
  FakeNode node;
  vek::pathroot::ScopedRoot root(node.root());
  std::shared_ptr<VudTransportClient> held = Connected();
  std::atomic<int> lost{0};
  int id = 0;
  ASSERT_EQ(held->AddConnectionListener(
                [&lost](const VudConnectionEvent& event) { lost += event.connection_lost; }, &id),
            kErrNone);
  ASSERT_EQ(Echo(*held, "before"), kErrNone);

  node.DropChannel();
  EXPECT_TRUE(WaitFor([&] { return Echo(*held, "x") == kErrUnavailable; }));
  EXPECT_EQ(Echo(*held, "y"), kErrUnavailable);
  EXPECT_TRUE(WaitFor([&] { return lost == 1; }));

  std::shared_ptr<VudTransportClient> fresh = Connected();
  EXPECT_EQ(Echo(*fresh, "after"), kErrNone);
  EXPECT_EQ(Echo(*held, "z"), kErrUnavailable);  // still the dropped connection
  EXPECT_EQ(node.accepted(), 2);
  EXPECT_EQ(node.refused(), 0);
  held->RemoveConnectionListener(id);
}

struct SeenEvents {
  std::mutex mutex;
  std::vector<std::pair<bool, std::thread::id>> events;  // connected, on which thread
  size_t size() {
    std::lock_guard lock(mutex);
    return events.size();
  }
};
void CountEvent(void* context, const VudConnectionEvent& event) {
  auto* seen = static_cast<SeenEvents*>(context);
  std::lock_guard lock(seen->mutex);
  seen->events.emplace_back(event.connected, std::this_thread::get_id());
}

// The vendor record takes the first channel of 4-14 that another program
// does not hold (the driver closes the second connection of a node at
// once); a process's transports share it.
TEST(SensorlinkTest, TheVendorRecordTakesTheFirstFreeChannel) {
  FakeNode first("/dev/pellak_vud4");
  FakeNode second("/dev/pellak_vud5", first.root());
  vek::pathroot::ScopedRoot root(first.root());
  // Another program holds channel 4.
  std::unique_ptr<vek::vud_tool::ChannelClient> other;
  {
    std::string error;
    other = vek::vud_tool::ChannelClient::Open("/dev/pellak_vud4", &error);
    ASSERT_NE(other, nullptr) << error;
    ASSERT_TRUE(WaitFor([&] { return first.accepted() == 1; }));
  }
  VudErr err = kErrFailure;
  std::shared_ptr<VudTransportClient> client =
      VudTransportClient::Create(kVudVendorTransportParams, &err);
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->Connect(), kErrNone);
  EXPECT_EQ(first.refused(), 1);
  EXPECT_EQ(second.accepted(), 1);
  EXPECT_EQ(Echo(*client, "vendor"), kErrNone);
  std::shared_ptr<VudTransportClient> again =
      VudTransportClient::Create(kVudVendorTransportParams, &err);
  ASSERT_EQ(again->Connect(), kErrNone);
  EXPECT_EQ(Echo(*again, "shared"), kErrNone);
  EXPECT_EQ(second.accepted(), 1);

  // Records the library does not know are refused.
  for (const VudTransportParams& params :
       {VudTransportParams{1, 0, 14, 1}, VudTransportParams{0, 0, 3, 1},
        VudTransportParams{0, 0, 16, 1}, VudTransportParams{0, 0, 14, 2}}) {
    err = kErrNone;
    EXPECT_EQ(VudTransportClient::Create(params, &err), nullptr);
    EXPECT_EQ(err, kErrInvalidArg);
  }
}

// Every channel of the range held by others: the connect fails.
TEST(SensorlinkTest, NoFreeChannelFailsTheConnect) {
  FakeNode only("/dev/pellak_vud4");
  vek::pathroot::ScopedRoot root(only.root());
  std::string error;
  std::unique_ptr<vek::vud_tool::ChannelClient> other =
      vek::vud_tool::ChannelClient::Open("/dev/pellak_vud4", &error);
  ASSERT_NE(other, nullptr) << error;
  ASSERT_TRUE(WaitFor([&] { return only.accepted() == 1; }));
  VudErr err = kErrFailure;
  std::shared_ptr<VudTransportClient> client =
      VudTransportClient::Create(VudTransportParams{0, 0, 4, 1}, &err);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->Connect(), kErrUnavailable);
}

// A dropped channel is told to the connection event type's listeners on
// their worker as it happens, with no request made; a removed listener and
// a stopped worker hear nothing.
TEST(SensorlinkTest, ALossIsReportedOnTheWorkerWhenItHappens) {
  FakeNode node("/dev/pellak_vud4");
  vek::pathroot::ScopedRoot root(node.root());
  std::shared_ptr<VudWorker> worker;
  ASSERT_EQ(VudWorkMgr::CreateWorker("TestWorker", 1, &worker), kErrNone);
  std::shared_ptr<VudWorker> unused;
  EXPECT_EQ(VudWorkMgr::CreateWorker("TestWorker", 2, &unused), kErrNotSupported);

  VudErr err = kErrFailure;
  std::shared_ptr<VudTransportClient> client =
      VudTransportClient::Create(kVudVendorTransportParams, &err);
  ASSERT_EQ(client->Connect(), kErrNone);
  SeenEvents seen;
  std::thread::id worker_thread;
  VudEventType::Listener* listener = nullptr;
  VudEventType::Listener* removed = nullptr;
  int removed_calls = 0;
  ASSERT_EQ(client->GetConnectionEventType().AddListener(worker, CountEvent, &seen, &listener),
            kErrNone);
  ASSERT_EQ(client->GetConnectionEventType().AddListener(
                worker, [](void* c, const VudConnectionEvent&) { ++*static_cast<int*>(c); },
                &removed_calls, &removed),
            kErrNone);
  EXPECT_EQ(client->GetConnectionEventType().RemoveListener(removed), kErrNone);
  EXPECT_EQ(client->GetConnectionEventType().RemoveListener(removed), kErrNotFound);
  std::atomic<bool> posted{false};
  ASSERT_TRUE(worker->Post([&] {
    worker_thread = std::this_thread::get_id();
    posted = true;
  }));
  ASSERT_TRUE(WaitFor([&] { return posted.load(); }));

  node.DropChannel();
  ASSERT_TRUE(WaitFor([&] { return seen.size() == 1; }));
  worker->Stop();
  EXPECT_FALSE(seen.events[0].first);
  EXPECT_EQ(seen.events[0].second, worker_thread);
  EXPECT_EQ(removed_calls, 0);
  EXPECT_FALSE(worker->Post([] {}));
  EXPECT_EQ(Echo(*client, "after"), kErrUnavailable);  // reported once only
  EXPECT_EQ(seen.size(), 1u);
}

// The MCU restarts (its supervisor reports "booting" again): the driver
// keeps the node's connection open, but the framework end of it is gone.
// The loss is reported at once and the next connect opens the node again.
TEST(SensorlinkTest, AnMcuRestartIsReportedAsALoss) {
  FakeNode node("/dev/pellak_vud4");
  vek::pathroot::ScopedRoot root(node.root());
  ASSERT_TRUE(android::base::SetProperty(kVudMcuStateProperty, "running"));
  std::shared_ptr<VudWorker> worker;
  ASSERT_EQ(VudWorkMgr::CreateWorker("TestWorker", 1, &worker), kErrNone);
  VudErr err = kErrFailure;
  std::shared_ptr<VudTransportClient> client =
      VudTransportClient::Create(kVudVendorTransportParams, &err);
  ASSERT_EQ(client->Connect(), kErrNone);
  SeenEvents seen;
  VudEventType::Listener* listener = nullptr;
  ASSERT_EQ(client->GetConnectionEventType().AddListener(worker, CountEvent, &seen, &listener),
            kErrNone);
  ASSERT_EQ(Echo(*client, "before"), kErrNone);

  ASSERT_TRUE(android::base::SetProperty(kVudMcuStateProperty, "booting"));
  ASSERT_TRUE(WaitFor([&] { return seen.size() == 1; }));
  EXPECT_EQ(Echo(*client, "stale"), kErrUnavailable);
  ASSERT_TRUE(android::base::SetProperty(kVudMcuStateProperty, "running"));
  ASSERT_EQ(client->Connect(), kErrNone);
  EXPECT_EQ(Echo(*client, "after"), kErrNone);
  EXPECT_TRUE(WaitFor([&] { return node.accepted() == 2; }));
  EXPECT_EQ(seen.size(), 1u);
  worker->Stop();
}

}  // namespace
}  // namespace vud
