// The offload controller of one stream against a recording client: start
// with the link up or later, acknowledgements that succeed or not, retries,
// opt-out while starting or active, link loss, stop acknowledgements.

#include "vek/gnss/offload_controller.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace vek::gnss::offload {
namespace {

using Signal = OffloadController::Signal;
using State = OffloadController::State;
using Response = OffloadController::ResponseData;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Writes each request, timer call and drop notice into one list, so the tests can check their
// order as well as their presence. Any request type other than 1 is recorded as "stop".
class RecordingClient final : public OffloadController::Client {
 public:
  void SendRequest(uint8_t type) override { calls.push_back(type == 1 ? "start" : "stop"); }
  void StartTimer() override { calls.push_back("timer"); }
  void StopTimer() override { calls.push_back("cancel"); }
  std::string_view ClientName() override { return "Location"; }
  bool OffloadOptOut() override { return opt_out; }
  void NotifySubscriptionDropped() override { calls.push_back("dropped"); }

  std::vector<std::string> calls;
  bool opt_out = false;
};

class ControllerFixture : public ::testing::Test {
 protected:
  // Connects the link first, so kStreamStart passes through Primed into Starting within one Step.
  // The recorded "start" and "timer" are then cleared, leaving only what the test itself causes. A
  // failed ASSERT_EQ ends this helper, not the calling test.
  void IntoStarting() {
    controller_.Step(Signal::kLinkConnected);
    controller_.Step(Signal::kStreamStart);
    ASSERT_EQ(controller_.state(), State::kStarting);
    client_.calls.clear();
  }
  RecordingClient client_;
  OffloadController controller_{client_};
};

TEST_F(ControllerFixture, StartWithTheLinkUpSendsAStartAndArmsTheTimer) {
  IntoStarting();
  // The pair is request type, then status: 1 is the start request and 1 is success.
  controller_.Step(Signal::kResponseReceived, Response{1, 1});
  EXPECT_EQ(controller_.state(), State::kActive);
  EXPECT_THAT(client_.calls, ElementsAre("cancel"));
}

TEST_F(ControllerFixture, AFailedAcknowledgementStaysStartingAndRetries) {
  IntoStarting();
  // Three answers that must not count: a start with status 2, a success for request type 2, and a
  // signal with no response at all. None touches the timer, so the list stays empty until the
  // expiry resends.
  controller_.Step(Signal::kResponseReceived, Response{1, 2});
  controller_.Step(Signal::kResponseReceived, Response{2, 1});
  controller_.Step(Signal::kResponseReceived);
  EXPECT_EQ(controller_.state(), State::kStarting);
  EXPECT_THAT(client_.calls, IsEmpty());
  controller_.Step(Signal::kTimerExpired);
  EXPECT_THAT(client_.calls, ElementsAre("start", "timer"));
}

TEST_F(ControllerFixture, AnOptInWithTheLinkDownStartsOnConnection) {
  // The client reports opt-out when the stream starts, so Primed would hold back even with a link.
  // The opt-in lifts one condition and the connection the other.
  client_.opt_out = true;
  controller_.Step(Signal::kStreamStart);
  EXPECT_EQ(controller_.state(), State::kPrimed);
  controller_.Step(Signal::kOffloadOptIn);
  EXPECT_FALSE(controller_.opted_out());
  EXPECT_THAT(client_.calls, IsEmpty());
  controller_.Step(Signal::kLinkConnected);
  EXPECT_EQ(controller_.state(), State::kStarting);
  EXPECT_THAT(client_.calls, ElementsAre("start", "timer"));
}

TEST_F(ControllerFixture, OptOutPausesAndLinkLossDrops) {
  IntoStarting();
  controller_.Step(Signal::kOffloadOptOut);
  EXPECT_EQ(controller_.state(), State::kPrimed);
  // Opting out of Starting cancels the pending timer before the stop; the same signal from Active,
  // further down, gives only "stop".
  EXPECT_THAT(client_.calls, ElementsAre("cancel", "stop"));
  client_.calls.clear();
  controller_.Step(Signal::kOffloadOptIn);
  controller_.Step(Signal::kResponseReceived, Response{1, 1});
  ASSERT_EQ(controller_.state(), State::kActive);
  client_.calls.clear();
  controller_.Step(Signal::kOffloadOptOut);
  EXPECT_THAT(client_.calls, ElementsAre("stop"));
  // The link is still up, so this opt-in goes straight back to Starting, and the disconnection is
  // met there: "start", "timer", "cancel", then "dropped".
  controller_.Step(Signal::kOffloadOptIn);
  controller_.Step(Signal::kLinkDisconnected);
  EXPECT_EQ(controller_.state(), State::kPrimed);
  EXPECT_FALSE(controller_.link_connected());
  EXPECT_EQ(client_.calls.back(), "dropped");
}

TEST_F(ControllerFixture, StopWaitsForItsAcknowledgement) {
  IntoStarting();
  controller_.Step(Signal::kStreamStop);
  EXPECT_EQ(controller_.state(), State::kInactive);
  EXPECT_THAT(client_.calls, ElementsAre("cancel", "stop"));
  // A start while waiting is lost.
  controller_.Step(Signal::kStreamStart);
  // Status 0 is no success, so the controller keeps waiting; only type 2 with status 1 releases
  // it.
  controller_.Step(Signal::kResponseReceived, Response{2, 0});
  EXPECT_EQ(controller_.state(), State::kInactive);
  controller_.Step(Signal::kResponseReceived, Response{2, 1});
  EXPECT_EQ(controller_.state(), State::kUnknown);
}

TEST(OffloadControllerTextTest, Texts) {
  // Values cast from plain numbers that match no enumerator must reach the fallback texts.
  EXPECT_STREQ(OffloadController::StateString(static_cast<State>(5)), "InvalidState");
  EXPECT_STREQ(OffloadController::SignalString(static_cast<Signal>(10)), "InvalidSignal");
}

}  // namespace
}  // namespace vek::gnss::offload
