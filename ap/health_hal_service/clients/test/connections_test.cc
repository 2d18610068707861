// The connections manager against the daemon stand-in: the nanoapp list on
// connection, the host id to the health nanoapps only, routing by app id,
// loss and re-connection, and the host message's bytes as the schema
// compiler reads them.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "road_fixture.h"

namespace vendor::norvale_hathwick::healthservices::implementation::test {
namespace {

// Records its connection events and messages; several may share an app id.
class ProbeClient : public NanoappSensorClient {
 public:
  ProbeClient(GlobalLock& lock, uint64_t app_id, std::mutex& mutex, std::vector<std::string>& log,
              std::string tag)
      : NanoappSensorClient(tag, lock, app_id), mutex_(mutex), log_(log), tag_(std::move(tag)) {}
  void OnNanoappConnected() override {
    Add("connected");
    NanoappSensorClient::OnNanoappConnected();
  }
  void OnNanoappDisconnected() override {
    Add("disconnected");
    NanoappSensorClient::OnNanoappDisconnected();
  }
  void HandleSensorData(const void* message) override {
    const auto& m = *static_cast<const ::chre::fbs::NanoappMessageT*>(message);
    Add("message " + std::to_string(m.message_type));
  }

 private:
  void Add(const std::string& what) {
    std::lock_guard lock(mutex_);
    log_.push_back(tag_ + " " + what);
  }
  std::mutex& mutex_;
  std::vector<std::string>& log_;
  std::string tag_;
};

// The hub's nanoapp list holding one enabled nanoapp, as the hub sends it.
Bytes NanoappListOf(uint64_t app_id) {
  flatbuffers::FlatBufferBuilder builder(256);
  auto entry = ::chre::fbs::CreateNanoappListEntry(builder, app_id, 1, true);
  auto response = ::chre::fbs::CreateNanoappListResponse(
      builder, builder.CreateVector(std::vector<decltype(entry)>{entry}));
  ::chre::HostProtocolCommon::finalize(builder, ::chre::fbs::ChreMessage::NanoappListResponse,
                                       response.Union(), 0);
  return Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

class ConnectionsTest : public RoadFixture {
 protected:
  size_t LogSize() {
    std::lock_guard lock(mutex_);
    return log_.size();
  }
  std::mutex mutex_;
  std::vector<std::string> log_;
};

TEST_F(ConnectionsTest, HostIdGoesToTheEnabledHealthNanoappsEachFollowedByItsClients) {
  const uint64_t disabled = kNorv | 0x6C000303u;
  const uint64_t outside = 0x0123456789ABCDEFu;
  AddNanoapp(kHealthAppA);
  AddNanoapp(disabled, /*enabled=*/false);
  AddNanoapp(outside);
  AddNanoapp(kHealthAppB);
  auto manager = MakeManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(MakeManager(), nullptr);  // one per process
  ProbeClient a1(lock_, kHealthAppA, mutex_, log_, "a1");
  ProbeClient a2(lock_, kHealthAppA, mutex_, log_, "a2");
  ProbeClient b(lock_, kHealthAppB, mutex_, log_, "b");
  ProbeClient off(lock_, disabled, mutex_, log_, "off");
  for (ProbeClient* c : {&a1, &a2, &b, &off}) manager->Register(c);
  Connect();

  std::vector<Received> received = mailbox_.WaitFor(2);
  ASSERT_TRUE(Eventually([&] { return LogSize() >= 3; }));
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].app_id, kHealthAppA);
  EXPECT_EQ(received[1].app_id, kHealthAppB);
  for (const Received& r : received) {
    EXPECT_EQ(r.type, kSetHostIdMessageType);
    EXPECT_EQ(r.endpoint, kHealthHostEndpoint);
    EXPECT_TRUE(r.payload.empty());
  }
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(log_, (std::vector<std::string>{"a1 connected", "a2 connected", "b connected"}));
    log_.clear();
  }
  EXPECT_TRUE(a1.connected());
  EXPECT_FALSE(off.connected());

  // Messages go to every client of the sender, in registration order; one of
  // an app id without clients reaches none.
  daemon().SendFromNanoapp(kHealthAppA, 16, {1, 2});
  daemon().SendFromNanoapp(outside, 16, {});
  daemon().SendFromNanoapp(kHealthAppB, 8, {});
  ASSERT_TRUE(Eventually([&] { return LogSize() >= 3; }));
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(log_, (std::vector<std::string>{"a1 message 16", "a2 message 16", "b message 8"}));
    log_.clear();
  }

  // A loss tells every client; the re-connection repeats the list exchange.
  mailbox_.Take();
  daemon().DropClients();
  ASSERT_TRUE(Eventually([&] { return LogSize() >= 4 + 3; }));
  EXPECT_EQ(mailbox_.WaitFor(2).size(), 2u);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(std::vector<std::string>(log_.begin(), log_.begin() + 4),
            (std::vector<std::string>{"a1 disconnected", "a2 disconnected", "b disconnected",
                                      "off disconnected"}));
  for (ProbeClient* c : {&a1, &a2, &b, &off}) manager->Unregister(c);
}

TEST_F(ConnectionsTest, SendingNeedsAConnectionAndAnInstance) {
  NanoappSensorClient orphan("Orphan", lock_, kHealthAppA);
  EXPECT_FALSE(orphan.SendMessageToNanoApp(1, nullptr, 0));  // no manager
  EXPECT_FALSE(NanoappConnectionsManager::ConnectToChre());
  auto manager = MakeManager();
  EXPECT_FALSE(manager->SendMessageToNanoApp(kHealthAppA, 1, nullptr, 0));  // not connected
  EXPECT_EQ(NanoappSensorClient::PrintOpaqueData(std::string("\x00\xab\x0f", 3)), "00 ab 0f ");
}

TEST_F(ConnectionsTest, HostMessageBytesAsTheSchemaCompilerReadsThem) {
  std::vector<Bytes> messages;
  std::mutex mutex;
  daemon().SetObserver([&](const Bytes& m) {
    std::lock_guard lock(mutex);
    messages.push_back(m);
  });
  AddNanoapp(kHealthAppA);
  auto manager = MakeManager();
  Connect();
  mailbox_.WaitFor(1);
  const uint8_t payload[] = {0x08, 0x01};
  ASSERT_TRUE(manager->SendMessageToNanoApp(kHealthAppA, 1, payload, sizeof(payload)));
  ASSERT_EQ(mailbox_.WaitFor(2).size(), 2u);
  Bytes last;
  {
    std::lock_guard lock(mutex);
    last = messages.back();
  }
  const std::string file = root_ + "/message.bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(last.data()), static_cast<std::streamsize>(last.size()));
  const std::string command = std::string(VEK_FLATC_PATH) +
                              " --json --raw-binary --strict-json -o " + root_ + " " +
                              CHRE_HOST_MESSAGES_SCHEMA_PATH + " -- " + file;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream json(root_ + "/message.json");
  std::string text((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"host_endpoint\": 36902"), std::string::npos) << text;  // 0x9026
  EXPECT_NE(text.find("\"permissions\": 4294967295"), std::string::npos) << text;
  EXPECT_NE(text.find("\"message_permissions\": 4294967295"), std::string::npos) << text;
  EXPECT_NE(text.find("\"message_type\": 1"), std::string::npos) << text;
}

TEST_F(ConnectionsTest, RelayCarriesClientMessagesToTheHubAndTheHubsBack) {
  std::mutex mutex;
  std::vector<Bytes> to_hub;
  daemon().SetRelay([&](const Bytes& m) {
    std::lock_guard lock(mutex);
    to_hub.push_back(m);
    return true;
  });
  auto manager = MakeManager();
  ProbeClient a(lock_, kHealthAppA, mutex_, log_, "a");
  manager->Register(&a);
  Connect();
  auto hub_types = [&] {
    std::lock_guard lock(mutex);
    std::vector<::chre::fbs::ChreMessage> types;
    for (const Bytes& m : to_hub)
      types.push_back(::chre::fbs::GetMessageContainer(m.data())->message_type());
    return types;
  };
  ASSERT_TRUE(Eventually([&] { return hub_types().size() == 1; }));
  EXPECT_EQ(hub_types()[0], ::chre::fbs::ChreMessage::NanoappListRequest);

  daemon().BroadcastFromHub(NanoappListOf(kHealthAppA));
  ASSERT_TRUE(Eventually([&] { return hub_types().size() == 2 && LogSize() == 1; }));
  EXPECT_EQ(hub_types()[1], ::chre::fbs::ChreMessage::NanoappMessage);
  EXPECT_TRUE(mailbox_.Take().empty());  // nothing hosted
  manager->Unregister(&a);
}

// The context-hub daemon's restart event (vek_chre_daemon after the MCU
// restarted): the restarted hub's nanoapp list, unasked, while the socket
// stays connected. The restarted nanoapps get their host id again, and the
// clients of a listed nanoapp see it go and come back, so they set it up
// again (a client re-sends its tracking when its nanoapp connects).
TEST_F(ConnectionsTest, TheHubsRestartEventResendsTheHostIdAndSetsTheNanoappsUpAgain) {
  AddNanoapp(kHealthAppA);
  AddNanoapp(kHealthAppB);
  auto manager = MakeManager();
  ASSERT_NE(manager, nullptr);
  ProbeClient a(lock_, kHealthAppA, mutex_, log_, "a");
  ProbeClient b(lock_, kHealthAppB, mutex_, log_, "b");
  manager->Register(&a);
  manager->Register(&b);
  Connect();
  ASSERT_EQ(mailbox_.WaitFor(2).size(), 2u);
  ASSERT_TRUE(Eventually([&] { return LogSize() >= 2; }));
  mailbox_.Take();
  {
    std::lock_guard lock(mutex_);
    log_.clear();
  }

  // The restarted hub runs nanoapp A only (so far).
  daemon().BroadcastFromHub(NanoappListOf(kHealthAppA));

  ASSERT_EQ(mailbox_.WaitFor(1).size(), 1u);
  ASSERT_TRUE(Eventually([&] { return LogSize() >= 2; }));
  const std::vector<Received> received = mailbox_.Take();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].app_id, kHealthAppA);
  EXPECT_EQ(received[0].type, kSetHostIdMessageType);
  EXPECT_EQ(received[0].endpoint, kHealthHostEndpoint);
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(log_, (std::vector<std::string>{"a disconnected", "a connected"}));
  }
  EXPECT_TRUE(a.connected());
  EXPECT_TRUE(b.connected());  // not restarted: left as it was

  manager->Unregister(&a);
  manager->Unregister(&b);
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation::test
