// Messages between nanoapps and the host, and the host endpoints, on a
// running loop with a host link that records what it is asked to write.

#include <cstring>
#include <string>
#include <vector>

#include "chre/core/host_comms_manager.h"
#include "chre/core/host_endpoint_manager.h"
#include "chre/event.h"
#include "chre_test/firmware_doubles.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace {

// What the host link double does with a message.
struct LinkDouble {
  // A refused message is not recorded, so written and wokeHost list only what the link accepted.
  bool fail = false;
  bool complete = true;  // false: hold the records, as a link mid-write would
  // These point at the manager's own records. While complete is true the record has already been
  // completed when the send returns, so tests then only count the entries and do not follow them.
  std::vector<chre::HostMessage*> written;
  std::vector<bool> wokeHost;
};
// Global because HostLink::sendMessage below has no path to the fixture. SetUp resets it for each
// test.
LinkDouble gLink;

// Lets lambdas without captures reach the fixture's manager.
chre::HostCommsManager* gManager = nullptr;

}  // namespace

namespace chre {

// Stands in for the platform's link. The downcast holds because HostCommsManager derives from
// HostLink and the object sending here is the fixture's manager.
bool HostLink::sendMessage(HostMessage* message) {
  if (gLink.fail) return false;
  gLink.written.push_back(message);
  // Copied before completion is reported, since the record must not be read after that.
  gLink.wokeHost.push_back(message->wokeHost);
  if (gLink.complete) static_cast<HostCommsManager*>(this)->onMessageToHostComplete(message);
  return true;
}

// Nothing to flush: the double either completes a message at once or holds it until the test
// completes it.
void HostLink::flushMessagesSentByNanoapp(uint64_t /*appId*/) {}

}  // namespace chre

namespace {

using chre_test::Runtime;

// A test nanoapp holding permissions.
class PermittedNanoapp : public vek::chre::StaticNanoapp {
 public:
  PermittedNanoapp(const char* name, uint64_t appId, uint32_t permissions)
      : StaticNanoapp(name, appId, /*version=*/1, permissions) {}

  bool DoStart() override { return true; }
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override {
    // The event carries a pointer to a function to run. Running it inside the handler makes this
    // nanoapp the current one, which Send relies on when it calls getCurrentNanoapp. Other events
    // go to handle_ if a test has set it.
    if (type == chre_test::kRunInNanoappEvent) {
      (*static_cast<const std::function<void()>*>(data))();
    } else if (handle_) {
      handle_(sender, type, data);
    }
  }

  chre_test::TestNanoapp::EventFunction handle_;
};

int gFrees = 0;
// Counts the call and releases nothing, because the payloads in these tests are static or stack
// buffers.
void CountFree(void* /*message*/, size_t /*size*/) { ++gFrees; }

// Uses its own HostCommsManager on a running loop, with the runtime supplying the nanoapp and the
// power control state. Messages to the host are sent from inside the nanoapp, and those from the
// host are handed to comms_ directly.
class HostCommsManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These globals outlive a test, so the link's behaviour, its records and the free count all
    // start afresh here.
    gLink = LinkDouble{};
    gFrees = 0;
    gManager = &comms_;
    runtime_.Start();
    app_ = runtime_.StartNanoapp(nanoapp_);
    ASSERT_NE(app_, 0);
  }
  // Lifts a main heap failure that a test may have left in force by ending early, so it cannot
  // spread to the next test.
  void TearDown() override { chre_test::AllowMainHeap(); }

  // Sends from the nanoapp, on its loop.
  bool Send(void* data, size_t size, uint16_t endpoint, uint32_t permissions = 0,
            bool reliable = false) {
    bool sent = false;
    runtime_.RunInNanoapp(app_, [&] {
      chre::Nanoapp* nanoapp = runtime_.loop().getCurrentNanoapp();
      // CountFree is the free callback, so gFrees shows whether the manager took ownership of the
      // payload and finished with it.
      sent = comms_.sendMessageToHostFromNanoapp(nanoapp, data, size, 0x99, endpoint, permissions,
                                                 CountFree, reliable, nullptr);
    });
    return sent;
  }

  Runtime runtime_;
  // With permissions 0x1, a message may require 0 or 0x1 but nothing beyond that.
  PermittedNanoapp nanoapp_{"comms", 0xC0, /*permissions=*/0x1};
  uint16_t app_ = 0;
  chre::HostCommsManager comms_;
  pw::log_host::ScopedCapture logs_;
};

TEST_F(HostCommsManagerTest, RefusesMalformedMessagesToTheHost) {
  // One byte over the limit of 4000, so the size check is tested at its edge.
  static uint8_t payload[4001];
  struct Case {
    void* data;
    size_t size;
    uint16_t endpoint;
    // Must be a subset of the nanoapp's own 0x1. The case with 0x3 adds bit 0x2, which the nanoapp
    // lacks.
    uint32_t permissions;
    bool reliable;
    const char* log;
  };
  const Case cases[] = {
      {nullptr, 4, 0x10, 0, false, "Rejecting malformed message (null data but non-zero size)"},
      {payload, 4001, 0x10, 0, false, "Rejecting message of size 4001 bytes (max 4000)"},
      {payload, 4, CHRE_HOST_ENDPOINT_UNSPECIFIED, 0, false,
       "Rejecting message to invalid host endpoint"},
      {payload, 4, CHRE_HOST_ENDPOINT_BROADCAST, 0, true,
       "Rejecting reliable message to broadcast endpoint"},
      {payload, 4, 0x10, 0x3, false, "Message perms 3 not subset of napp perms 1"},
      {payload, 4, 0x10, 0, true, ""},  // reliable delivery is not offered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    EXPECT_FALSE(Send(c.data, c.size, c.endpoint, c.permissions, c.reliable));
    if (c.log[0] != '\0') {
      EXPECT_TRUE(logs_.Contains(c.log));
    }
  }
  EXPECT_TRUE(gLink.written.empty());
  EXPECT_EQ(gFrees, 0);  // the caller frees a refused message
  // A refusal must not keep a record; a leak here would shrink the pool with every bad message.
  EXPECT_EQ(comms_.getFreeMessageRecordCount(), chre::HostCommsManager::kMaxOutstandingMessages);
}

TEST_F(HostCommsManagerTest, SentMessagesAreFreedOnceAfterTheWrite) {
  // Exactly the largest size accepted.
  static uint8_t payload[4000];
  EXPECT_TRUE(Send(payload, sizeof(payload), 0x10, 0x1));
  // Null data is valid when the size is zero, and broadcast is a valid target as long as the
  // message is not reliable.
  EXPECT_TRUE(Send(nullptr, 0, CHRE_HOST_ENDPOINT_BROADCAST));
  ASSERT_EQ(gLink.written.size(), 2u);
  // The callback runs for the empty message too, so a sender can count on one call for each
  // accepted message.
  EXPECT_EQ(gFrees, 2);
  EXPECT_EQ(comms_.getFreeMessageRecordCount(), chre::HostCommsManager::kMaxOutstandingMessages);
  EXPECT_EQ(runtime_.loop().findNanoappByInstanceId(app_)->getNumMessagesSentSinceCreation(), 2u);

  gLink.fail = true;
  EXPECT_FALSE(Send(payload, 8, 0x10));
  // When the link refuses, the count stays at 2: the payload still belongs to the caller, and the
  // record goes back to the pool.
  EXPECT_EQ(gFrees, 2);
  EXPECT_EQ(comms_.getFreeMessageRecordCount(), chre::HostCommsManager::kMaxOutstandingMessages);
}

TEST_F(HostCommsManagerTest, OnlyTheFirstMessageWhileTheHostSleepsWokeIt) {
  uint8_t byte = 1;
  EXPECT_TRUE(Send(&byte, 1, 0x10));
  runtime_.manager().getPowerControlManager().setHostAwake(false);
  EXPECT_TRUE(Send(&byte, 1, 0x10));
  EXPECT_TRUE(Send(&byte, 1, 0x10));
  // Clears the blame, so the next message counts as a new wakeup although the host has not been
  // awake in between.
  comms_.resetBlameForNanoappHostWakeup();
  EXPECT_TRUE(Send(&byte, 1, 0x10));
  runtime_.manager().getPowerControlManager().setHostAwake(true);
  // In order: sent while awake, first while asleep, second while asleep, first after the reset.
  // Two of them are true, which matches the wakeup count below.
  EXPECT_EQ(gLink.wokeHost, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(runtime_.loop().findNanoappByInstanceId(app_)->getNumWakeupsSinceCreation(), 2u);
}

TEST_F(HostCommsManagerTest, AThirtyThirdMessageFailsInEitherDirection) {
  // The link now keeps each message, so records stay taken until the test completes them.
  gLink.complete = false;
  uint8_t byte = 1;
  for (size_t i = 0; i < chre::HostCommsManager::kMaxOutstandingMessages; ++i) {
    ASSERT_TRUE(Send(&byte, 1, 0x10));
  }
  EXPECT_FALSE(Send(&byte, 1, 0x10));
  // Both directions draw on one pool, so records held by messages to the host also block a message
  // from it.
  comms_.sendMessageToNanoappFromHost(0xC0, 1, 0x10, &byte, 1, false, 0);
  EXPECT_TRUE(logs_.Contains("Out of memory - rejecting message to app ID 0x00000000000000c0"));

  // Completing one message frees one payload and one record, which is just enough for the send
  // that follows.
  runtime_.RunOnLoop([] { gManager->onMessageToHostComplete(gLink.written.front()); });
  EXPECT_EQ(gFrees, 1);
  EXPECT_TRUE(Send(&byte, 1, 0x10));
  runtime_.RunOnLoop([] {
    // Starts at 1 because entry 0 was completed above, and each message must be completed only
    // once.
    for (size_t i = 1; i < gLink.written.size(); ++i) {
      gManager->onMessageToHostComplete(gLink.written[i]);
    }
  });
  EXPECT_EQ(comms_.getFreeMessageRecordCount(), chre::HostCommsManager::kMaxOutstandingMessages);
}

TEST_F(HostCommsManagerTest, MessagesFromTheHostReachOnlyTheirNanoapp) {
  std::vector<std::string> received;
  nanoapp_.handle_ = [&](uint32_t, uint16_t type, const void* data) {
    // handle_ sees every event except the one that runs functions, so other types have to be
    // skipped.
    if (type != CHRE_EVENT_MESSAGE_FROM_HOST) return;
    const auto* message = static_cast<const chreMessageFromHostData*>(data);
    // The length comes from messageSize, so the text need not end in a null byte.
    received.emplace_back(static_cast<const char*>(message->message), message->messageSize);
    EXPECT_EQ(message->hostEndpoint, 0x10);
    EXPECT_EQ(message->messageType, 7u);
  };
  // Taken before any message is sent, so the last check shows that delivered and dropped messages
  // alike leave nothing on the main heap.
  const auto heapBefore = chre_test::MainHeapStats().live;
  comms_.sendMessageToNanoappFromHost(0xC0, 7, 0x10, "hello", 5, false, 0);
  // No nanoapp has this ID, so the message is logged and dropped. The next one is dropped because
  // broadcast is not a valid sender.
  comms_.sendMessageToNanoappFromHost(0xDEAD, 7, 0x10, "lost", 4, false, 0);
  comms_.sendMessageToNanoappFromHost(0xC0, 7, CHRE_HOST_ENDPOINT_BROADCAST, "bcast", 5, false, 0);
  Runtime::Settle();
  EXPECT_EQ(received, std::vector<std::string>{"hello"});
  EXPECT_TRUE(logs_.Contains("App ID 0x000000000000dead not found on any event loop"));
  EXPECT_TRUE(logs_.Contains("Received invalid message from host from broadcast endpoint"));
  EXPECT_EQ(comms_.getFreeMessageRecordCount(), chre::HostCommsManager::kMaxOutstandingMessages);
  EXPECT_EQ(chre_test::MainHeapStats().live, heapBefore);
}

TEST_F(HostCommsManagerTest, PayloadCopyOutOfMemoryDropsTheMessage) {
  // Makes the very next main heap allocation fail. It is lifted straight after the call so that
  // nothing else is affected.
  chre_test::FailMainHeapAfter(0);
  comms_.sendMessageToNanoappFromHost(0xC0, 7, 0x10, "hello", 5, false, 0);
  chre_test::AllowMainHeap();
  EXPECT_TRUE(logs_.Contains("Couldn't allocate 5 bytes for message data from host"));
  // The failed payload copy must not leave a record taken.
  EXPECT_EQ(comms_.getFreeMessageRecordCount(), chre::HostCommsManager::kMaxOutstandingMessages);
}

class HostEndpointManagerTest : public HostCommsManagerTest {
 protected:
  chreHostEndpointInfo Info(uint16_t id, const char* name) {
    chreHostEndpointInfo info{};
    info.hostEndpointId = id;
    info.isNameValid = 1;
    // Copies at most one byte less than the array holds. The zeroed struct supplies the ending
    // null, even for a name that is cut short.
    std::strncpy(info.endpointName, name, sizeof(info.endpointName) - 1);
    return info;
  }
  chre::HostEndpointManager endpoints_;
};

TEST_F(HostEndpointManagerTest, DisconnectNotifiesOnlyRegisteredNanoapps) {
  std::vector<chreHostEndpointNotification> notified;
  nanoapp_.handle_ = [&](uint32_t, uint16_t type, const void* data) {
    if (type == CHRE_EVENT_HOST_ENDPOINT_NOTIFICATION) {
      // Copied by value, because the event data is only valid while the handler runs.
      notified.push_back(*static_cast<const chreHostEndpointNotification*>(data));
    }
  };
  endpoints_.postHostEndpointConnected(Info(0x21, "one"));
  // A second connect with a known ID is logged and ignored, so the name stays "one" and the count
  // below is 2, not 3.
  endpoints_.postHostEndpointConnected(Info(0x21, "again"));
  endpoints_.postHostEndpointConnected(Info(0x22, "two"));
  endpoints_.postHostEndpointDisconnected(0x99);
  Runtime::Settle();
  EXPECT_TRUE(logs_.Contains("Got connected event for an existing host endpoint ID 0x21"));
  EXPECT_TRUE(logs_.Contains("Got disconnected event for nonexistent host endpoint ID 0x99"));

  bool disableUnknown = false;
  runtime_.RunInNanoapp(app_, [&] {
    EXPECT_EQ(endpoints_.getConnectedCount(), 2u);
    chreHostEndpointInfo info{};
    EXPECT_TRUE(endpoints_.getHostEndpointInfo(0x21, &info));
    EXPECT_STREQ(info.endpointName, "one");
    chre::Nanoapp& nanoapp = *runtime_.loop().getCurrentNanoapp();
    EXPECT_TRUE(chre::HostEndpointManager::configureHostEndpointNotifications(nanoapp, 0x21, true));
    // Turning off notifications that were never turned on still succeeds.
    disableUnknown =
        chre::HostEndpointManager::configureHostEndpointNotifications(nanoapp, 0x55, false);
  });
  EXPECT_TRUE(disableUnknown);

  endpoints_.postHostEndpointDisconnected(0x22);  // not registered: no event
  endpoints_.postHostEndpointDisconnected(0x21);
  Runtime::Settle();
  // Both endpoints are gone by now, but only 0x21 was registered, so a single notification
  // arrives.
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0].hostEndpointId, 0x21);
  EXPECT_EQ(notified[0].notificationType, HOST_ENDPOINT_NOTIFICATION_TYPE_DISCONNECT);
  runtime_.RunOnLoop([&] {
    chreHostEndpointInfo info{};
    EXPECT_FALSE(endpoints_.getHostEndpointInfo(0x21, &info));
  });
}

}  // namespace
