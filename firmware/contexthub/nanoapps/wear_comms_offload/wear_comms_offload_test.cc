// The wear-comms bridge on the nanoapp harness, with a service double that
// records what it is handed and sends to the host from the test's thread.

#include <string>
#include <vector>

#include "chre.h"
#include "chre/platform/memory.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "pw_log/host_sink.h"
#include "wear_comms_offload/wear_comms_offload_app.h"

namespace {

namespace wc = vek::mf_services::wear_comms_offload;
namespace bridge = chre::wear_comms_offload;
using nanoapp_test::Harness;
using nanoapp_test::RecordingNanoapp;

// Stands in for the service on both sides of the bridge: it stores what the nanoapp delegates and
// exposes the registered sender so that a test can call it directly.
class FakeService : public wc::WearCommsOffloadInterface {
 public:
  void DelegateApMessage(pw::ConstByteSpan message) override {
    const auto* data = reinterpret_cast<const uint8_t*>(message.data());
    // Copies the bytes, since the span refers to the host message, which need not outlive the
    // call.
    delegated.emplace_back(data, data + message.size());
  }
  void SetApMessageSender(wc::ApMessageSender* to) override { sender = to; }

  std::vector<std::vector<uint8_t>> delegated;
  wc::ApMessageSender* sender = nullptr;
};

class WearCommsOffloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
    // Starting the nanoapp constructs the manager, whose constructor registers the sender, so a
    // null here means the start did not get that far.
    ASSERT_NE(service_.sender, nullptr);
  }

  void FromHost(uint16_t endpoint, const std::vector<uint8_t>& bytes) {
    harness_.SendFromHost(bridge::kAppId, 9, endpoint, bytes);
  }
  // The service sends to the host from its own thread (here: the test's).
  void FromService(const std::vector<uint8_t>& bytes, uint32_t type) {
    service_.sender->SendMessagetoAp(bytes.data(), bytes.size(), type);
    // SendMessagetoAp just posts an event. Advancing by zero lets the harness handle it without
    // moving the clock, so callers can check the result at once.
    harness_.AdvanceBy(std::chrono::nanoseconds(0));
  }

  Harness harness_;
  FakeService service_;
  // Declared after service_, because it takes a reference to it.
  bridge::WearCommsOffloadApp app_{service_};
  uint16_t instance_ = 0;
};

TEST_F(WearCommsOffloadTest, HostMessagesGoToTheServiceAndItsAnswersToTheLastSender) {
  pw::log_host::ScopedCapture log;
  FromService({1, 2}, 4);  // before any host message: dropped
  EXPECT_TRUE(log.Contains("Unknown host endpoint, dropping the message to AP"));
  EXPECT_TRUE(harness_.host_messages().empty());

  FromHost(0x0021, {0xAA, 0xBB});
  ASSERT_EQ(service_.delegated.size(), 1u);
  EXPECT_EQ(service_.delegated[0], (std::vector<uint8_t>{0xAA, 0xBB}));
  EXPECT_EQ(bridge::WearCommsOffloadApp::manager()->host_endpoint(), 0x0021);

  // The utility's endpoint is answered by a log line only.
  FromHost(bridge::kCliHostEndpoint, {0x01});
  EXPECT_TRUE(log.Contains("CLI commands not implemented"));
  EXPECT_EQ(service_.delegated.size(), 1u);
  EXPECT_EQ(bridge::WearCommsOffloadApp::manager()->host_endpoint(), 0x0021);

  // Sent after the utility's message, yet expected at 0x0021: the utility's branch returns before
  // the endpoint is stored.
  FromService({7, 8, 9}, 12);
  ASSERT_EQ(harness_.host_messages().size(), 1u);
  EXPECT_EQ(harness_.host_messages()[0].host_endpoint, 0x0021);
  EXPECT_EQ(harness_.host_messages()[0].message_type, 12u);
  EXPECT_EQ(harness_.host_messages()[0].bytes, (std::vector<uint8_t>{7, 8, 9}));
}

TEST_F(WearCommsOffloadTest, HostMessagesFromANanoappAreRefused) {
  RecordingNanoapp other("other", 0x4E6F72766C009999);
  const uint16_t other_id = harness_.Start(other);
  pw::log_host::ScopedCapture log;
  // Running inside the other nanoapp makes its instance id the event's sender, where a genuine
  // host message carries the system instance.
  harness_.RunIn(other_id, [&] {
    // Static because the event is handled after the lambda has returned, and the null free
    // callback below leaves nothing to release.
    static chreMessageFromHostData message{1, 0, nullptr, 5};
    chreSendEvent(CHRE_EVENT_MESSAGE_FROM_HOST, &message, nullptr, instance_);
  });
  EXPECT_TRUE(log.Contains("Incorrect sender instance id"));
  EXPECT_TRUE(service_.delegated.empty());
}

TEST(WearCommsOffloadEventTest, AnUnhandledRecordReleasesItsCopy) {
  // Under the sanitizers a leak of either block fails the test.
  auto* record = static_cast<bridge::MessageToApChreEvent*>(
      chre::memoryAlloc(sizeof(bridge::MessageToApChreEvent)));
  *record = {1, 4, chre::memoryAlloc(4)};
  bridge::FreeApMessageChreEvent(bridge::kMessageToApEvent, record);
  // The right type with null data passes the type check and returns without freeing anything.
  bridge::FreeApMessageChreEvent(bridge::kMessageToApEvent, nullptr);
}

TEST(WearCommsOffloadDeathTest, FreeingAnotherEventTypeIsFatal) {
  // 0x7012 is one above kMessageToApEvent (0x7011). The null data shows that the type is checked
  // before the early return.
  EXPECT_DEATH(bridge::FreeApMessageChreEvent(0x7012, nullptr), "");
}

}  // namespace
