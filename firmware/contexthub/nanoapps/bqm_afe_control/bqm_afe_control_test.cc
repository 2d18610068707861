// The breathing AFE control nanoapp on the runtime: who may register, when
// it follows the sleep nanoapp, and when the state reaches the subscribers
// (only on a change; from sleep classifications, the desk or charger event
// and the command-line override).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bqm_afe_control/bqm_afe_control_app.h"
#include "chre.h"
#include "nanoapp_cli_util.pb.h"
#include "nanoapp_test/harness.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"
#include "sleep/sleep_types.h"

namespace chre::bqm_afe_control {
namespace {

using chre::sleep_nanoapp::SemanticGroupData;
using nanoapp_test::Harness;
using nanoapp_test::RecordingNanoapp;

constexpr uint64_t kPeriodNs = 30'000'000'000ull;

// Runs once the runtime is done with the event, releasing the block that Classify allocated.
void FreeEvent(uint16_t /*type*/, void* data) { chreHeapFree(data); }

// GatingRegistration is a plain function pointer and can carry no state, so the fake records its
// call in a global. The assignment also yields the return value: enabling reports success.
bool gGatingRegistered = false;
bool RegisterGating(bool enable) { return gGatingRegistered = enable; }

// Each value travels with its own presence flag, so a test can leave a field out as opposed to
// sending false.
std::vector<uint8_t> Override(bool has_override, bool override_on, bool has_state, bool state) {
  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_apnea_afe_controller_nanoapp_request_tag;
  auto& command = request.request.apnea_afe_controller_nanoapp_request;
  command.which_command = nanoapp_cli_util_ApneaAfeControllerNanoappRequest_aacs_override_tag;
  command.command.aacs_override = {has_override, override_on, has_state, state};
  std::vector<uint8_t> bytes(32);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&stream, nanoapp_cli_util_Request_fields, &request));
  bytes.resize(stream.bytes_written);
  return bytes;
}

class BqmAfeControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The nanoapp under test starts first; instance_ is the target of the events the helpers send.
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
    EXPECT_TRUE(gGatingRegistered);
    sleep_id_ = harness_.Start(sleep_);
    bqm_id_ = harness_.Start(bqm_);
    tirrak_id_ = harness_.Start(tirrak_);
    other_id_ = harness_.Start(other_);
  }
  BqmAfeControlAppManager& manager() { return *BqmAfeControlApp::manager(); }
  void From(uint16_t sender, uint16_t type) {
    // Sending from inside the peer's context makes the peer's instance id the sender, which is
    // what the manager checks.
    harness_.RunIn(sender, [&] { chreSendEvent(type, nullptr, nullptr, instance_); });
  }
  // One classification from the sleep nanoapp: the slots (grouping order)
  // in `high` are high, the others low.
  void Classify(std::initializer_list<size_t> high) {
    harness_.RunIn(sleep_id_, [&] {
      auto* data = static_cast<SemanticGroupData*>(chreHeapAlloc(sizeof(SemanticGroupData)));
      // Time moves 30 s per call, starting at 30 s, so the predictor sees an evenly spaced series:
      // the seventh call is stamped 210 s.
      data->timestamp_ns = next_ns_;
      for (size_t i = 0; i < 7; ++i) {
        data->groups[i] = {chre::sleep_nanoapp::kSemanticGroupMasks[i], chre::sleep_nanoapp::kLow};
      }
      for (size_t i : high) data->groups[i].bucket = chre::sleep_nanoapp::kHigh;
      // On sending, the block passes to the runtime, which hands it to FreeEvent.
      ASSERT_TRUE(chreSendEvent(chre::sleep_nanoapp::kEventSleepClassification, data, FreeEvent,
                                instance_));
    });
    next_ns_ += kPeriodNs;
  }
  void Resting(int n) {
    for (int i = 0; i < n; ++i) Classify({6});
  }
  void OutOfBed(int n) {
    for (int i = 0; i < n; ++i) Classify({3, 5});
  }
  // The states the subscriber received, in order.
  static std::vector<uint8_t> States(const RecordingNanoapp& app) {
    std::vector<uint8_t> states;
    for (const auto& e : app.events) {
      if (e.event_type == kEventBqmAfeState && !e.data.empty()) states.push_back(e.data[0]);
    }
    return states;
  }
  static size_t Count(const RecordingNanoapp& app, uint16_t type) {
    size_t n = 0;
    for (const auto& e : app.events) n += e.event_type == type;
    return n;
  }
  void Utility(const std::vector<uint8_t>& bytes, uint16_t endpoint = kUtilityEndpoint) {
    // The message type is a plain 1, since HandleHostMessage looks only at the endpoint.
    harness_.SendFromHost(kBqmAfeControlAppId, 1, endpoint, bytes);
  }

  Harness harness_;
  BqmAfeControlApp app_{RegisterGating};
  RecordingNanoapp sleep_{"Sleep", kSleepAppId};
  RecordingNanoapp bqm_{"Bqm", kBqmAppId, 1};
  RecordingNanoapp tirrak_{"Tirrak", kTirrakAppId, 1};
  // This id is not in the accepted list, so its registrations must be refused.
  RecordingNanoapp other_{"Other", 0x4E6F72766C001099, 1};
  uint16_t instance_ = 0, sleep_id_ = 0, bqm_id_ = 0, tirrak_id_ = 0, other_id_ = 0;
  uint64_t next_ns_ = kPeriodNs;
};

// Counts the messages the sleep nanoapp receives: one subscribe for the first accepted
// registration, one unsubscribe after the last one leaves, and nothing in between.
TEST_F(BqmAfeControlTest, FirstRegistrationFollowsSleepAndLastUnregistrationLeavesIt) {
  pw::log_host::ScopedCapture logs;
  From(other_id_, kEventSubscribe);
  EXPECT_TRUE(logs.Contains("is not an accepted Apnea AFE Control subscriber."));
  // A refused sender must not cause the sleep nanoapp to be followed either.
  EXPECT_EQ(Count(sleep_, kEventSubscribe), 0u);

  From(bqm_id_, kEventSubscribe);
  From(tirrak_id_, kEventSubscribe);
  EXPECT_EQ(Count(sleep_, kEventSubscribe), 1u);
  EXPECT_TRUE(manager().subscribed_to_sleep_state());

  From(bqm_id_, kEventUnsubscribe);
  // The other subscriber is still registered, so the sleep nanoapp has to be kept.
  EXPECT_EQ(Count(sleep_, kEventUnsubscribe), 0u);
  From(tirrak_id_, kEventUnsubscribe);
  EXPECT_EQ(Count(sleep_, kEventUnsubscribe), 1u);
  EXPECT_FALSE(manager().subscribed_to_sleep_state());
}

TEST_F(BqmAfeControlTest, RestingEnablesOutOfBedDisablesAndOnlyChangesArePublished) {
  From(bqm_id_, kEventSubscribe);
  From(tirrak_id_, kEventSubscribe);
  From(other_id_, kEventSubscribe);  // refused: it hears nothing
  // 200 s at 60 % high: 7 entries, the seventh decides.
  Resting(6);
  // Six entries span 180 s, short of the 200 s the medium resting rule asks for.
  EXPECT_TRUE(States(bqm_).empty());
  Resting(1);
  EXPECT_EQ(States(bqm_), std::vector<uint8_t>{1});
  EXPECT_EQ(States(tirrak_), std::vector<uint8_t>{1});
  Resting(30);  // still enabled: nothing new
  EXPECT_EQ(States(bqm_), std::vector<uint8_t>{1});
  // 400 s at 90 %: 14 entries.
  OutOfBed(14);
  // Fourteen entries span 420 s and meet the 400 s rule. The 1,000 s rule covers 34 entries, of
  // which 14 are only 41 %, below its 70 %.
  EXPECT_EQ(States(bqm_), (std::vector<uint8_t>{1, 0}));
  EXPECT_TRUE(States(other_).empty());
}

TEST_F(BqmAfeControlTest, DeskOrChargerDisables) {
  From(bqm_id_, kEventSubscribe);
  Resting(7);
  // Without an enabled state first, switching off would be no change and nothing would be
  // published.
  ASSERT_EQ(manager().state(), kEnabled);
  pw::log_host::ScopedCapture logs;
  harness_.PostEvent(instance_, kEventGatingOff, {});
  EXPECT_TRUE(logs.Contains("On Desk or Charger event received. Disabling BQM Algorithm!"));
  EXPECT_EQ(States(bqm_), (std::vector<uint8_t>{1, 0}));
}

// Walks through the override's life: it sets the state, shields it from the predictor, ignores a
// repeated request, and on release disables at once.
TEST_F(BqmAfeControlTest, OverrideHoldsTheStateUntilTurnedOff) {
  From(bqm_id_, kEventSubscribe);
  Utility(Override(true, true, true, true));
  EXPECT_EQ(States(bqm_), std::vector<uint8_t>{1});
  pw::log_host::ScopedCapture logs;
  OutOfBed(14);  // the predictor disables; the override ignores it
  EXPECT_TRUE(logs.Contains("CLI Override is enabled. Ignoring sleep state event."));
  EXPECT_EQ(States(bqm_), std::vector<uint8_t>{1});
  // The flag is absent and the state equals the stored one, so the manager finds nothing changed
  // and returns before any update.
  Utility(Override(false, false, true, true));  // no change: no update
  EXPECT_EQ(States(bqm_), std::vector<uint8_t>{1});
  // The stored state is still true, yet the flag alone decides: with it off the result is
  // disabled.
  Utility(Override(true, false, false, false));  // off: disabled at once
  EXPECT_EQ(States(bqm_), (std::vector<uint8_t>{1, 0}));
  Resting(7);  // the next prediction may enable again
  EXPECT_EQ(States(bqm_), (std::vector<uint8_t>{1, 0, 1}));
}

// Takes three refused inputs through separate checks: another nanoapp's request, bytes that do not
// decode, and a valid override from the wrong endpoint.
TEST_F(BqmAfeControlTest, ForeignRequestsAndEndpointsAreRefused) {
  pw::log_host::ScopedCapture logs;
  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_spo2_nanoapp_request_tag;
  request.request.spo2_nanoapp_request.which_command =
      nanoapp_cli_util_SpO2NanoappRequest_enable_tag;
  std::vector<uint8_t> bytes(16);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  ASSERT_TRUE(pb_encode(&stream, nanoapp_cli_util_Request_fields, &request));
  bytes.resize(stream.bytes_written);
  Utility(bytes);
  EXPECT_TRUE(logs.Contains("Unknown request type"));
  Utility({0x82, 0x01, 0x02, 0x10});  // member 16, truncated
  EXPECT_TRUE(logs.Contains("Failed to decode nanoapp cli util request"));
  // The request itself would enable the state; only the endpoint check, made before decoding,
  // stops it.
  Utility(Override(true, true, true, true), 0x9026);
  EXPECT_TRUE(logs.Contains("Unrecognized host endpoint 0x9026"));
  // None of the three requests may have reached UpdateBqmAfeState with an enabled state.
  EXPECT_EQ(manager().state(), kDisabled);
}

}  // namespace
}  // namespace chre::bqm_afe_control
