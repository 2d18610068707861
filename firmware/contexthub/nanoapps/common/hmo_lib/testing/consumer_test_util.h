/*
 * Tests drive consumers from the host's side: Send serializes a protobuf message and injects it as
 * a host message, and the readers decode what the harness and the offload nanoapp recorded. The
 * usual order is Register, then SetTracking or AddGoal, then samples and Advance, then Goals,
 * Updates or Offloaded. The readers take nothing out of the records, so a later call returns the
 * earlier entries again.
 */
#pragma once

// The consumers' test fixture: a test nanoapp whose provider holds the
// consumers under test, the offload data provider as a recording nanoapp,
// host time one second ahead of CHRE time, and the host's side read back
// with protobuf (chunks joined per tag).

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "hmo/offload_update.h"
#include "hmo/timer.h"
#include "hmo_msg.pb.h"
#include "hmo_test_util.h"
#include "host_messages.h"
#include "nanoapp_test/harness.h"

namespace hmo_test {

// Not zero, so that a timestamp left in the wrong clock shows up in a comparison: CHRE time 5 s
// has to read as host time 6 s.
inline constexpr uint64_t kHostOffsetNs = 1'000'000'000;
inline constexpr uint64_t kSecondNs = 1'000'000'000;

class OffsetTransformer : public hmo::HostTimeTransformer {
 public:
  uint64_t TransformToHostTimeNs(uint64_t chre_time_ns) override {
    return chre_time_ns + kHostOffsetNs;
  }
};

class ConsumerFixture : public ProviderFixture {
 protected:
  void SetUp() override {
    // Installed before the base class starts the nanoapp, so code that runs during the start
    // already sees the shifted host time.
    hmo::SetHostTimeTransformerOverride(&transformer_);
    ProviderFixture::SetUp();
    ASSERT_NE(harness_.Start(offload_app_), 0);
  }
  void TearDown() override {
    ProviderFixture::TearDown();
    // The override is process-wide and points into this fixture. Left in place, it would dangle
    // once the fixture is destroyed and the next test would call through it.
    hmo::SetHostTimeTransformerOverride(nullptr);
  }

  void Register(hmo::HealthMetricsConsumer& consumer) {
    // A failed ASSERT leaves this helper but not the test body, which carries on with the failure
    // recorded.
    ASSERT_TRUE(provider_.RegisterConsumer(consumer).ok());
  }
  uint64_t Now() const { return harness_.NowNs(); }
  uint64_t HostNow() const { return harness_.NowNs() + kHostOffsetNs; }
  void Advance(std::chrono::nanoseconds d) { harness_.AdvanceBy(d); }

  template <typename Message>
  void Send(uint32_t type, const Message& message) {
    const std::string bytes = message.SerializeAsString();
    FromHost(type, Bytes(bytes.begin(), bytes.end()));
  }
  // SetTracking for `type`: command, derivations, exercise type (running
  // unless given), streaming unless a period is given.
  static hmo::msg::SetTracking Tracking(int type, int command, std::vector<int> derivations,
                                        int exercise = 2) {
    hmo::msg::SetTracking m;
    m.set_canonical_type(static_cast<hmo::msg::CanonicalType>(type));
    // Command 0 leaves the field absent instead of sending a zero, which is how a test builds a
    // message without a command.
    if (command != 0) m.set_command(static_cast<hmo::msg::TrackingCommand>(command));
    for (int d : derivations) m.add_derivations(static_cast<hmo::msg::DataTypeDerivation>(d));
    m.mutable_tracking_config()->set_exercise_type(static_cast<hmo::msg::ExerciseType>(exercise));
    // A test that wants batching changes the period on the returned message before sending it. No
    // start timestamp is set here either, and TemporalHealthMetricsConsumer ignores a start or
    // resume that lacks one.
    m.mutable_tracking_config()->set_batching_period_s(0);
    return m;
  }
  void SetTracking(const hmo::msg::SetTracking& m) { Send(1, m); }
  void AddGoal(int type, int derivation, uint32_t goal_id, float value, int comparison = 1,
               uint32_t debounce_s = 0, uint32_t initial_delay_s = 0) {
    hmo::msg::AddGoal m;
    m.set_canonical_type(static_cast<hmo::msg::CanonicalType>(type));
    m.set_derivation(static_cast<hmo::msg::DataTypeDerivation>(derivation));
    m.set_value(value);
    m.set_comparison_type(static_cast<hmo::msg::GoalComparisonType>(comparison));
    m.set_goal_id(goal_id);
    // Zero means absent for both times, so a goal with an explicit zero can't be built through
    // this helper.
    if (debounce_s != 0) m.set_debounce_s(debounce_s);
    if (initial_delay_s != 0) m.set_initial_delay_s(initial_delay_s);
    Send(2, m);
  }

  // Whole messages of one tag the host received, in order.
  std::vector<std::string> HostMessages(uint32_t tag) const {
    return hmo_test::JoinedHostMessages(harness_, tag);
  }
  std::vector<hmo::msg::AchievedGoal> Goals() const {
    std::vector<hmo::msg::AchievedGoal> goals;
    for (const std::string& bytes : HostMessages(3)) {
      // The entry is added before parsing, so a malformed message fails the test yet keeps its
      // place, and index i still belongs to the i-th host message.
      EXPECT_TRUE(goals.emplace_back().ParseFromString(bytes));
    }
    return goals;
  }
  // Every update of every FlatDataUpdates message, in order.
  std::vector<hmo::msg::FlatDataUpdate> Updates() const {
    std::vector<hmo::msg::FlatDataUpdate> updates;
    for (const std::string& bytes : HostMessages(7)) {
      hmo::msg::FlatDataUpdates message;
      EXPECT_TRUE(message.ParseFromString(bytes));
      // Message boundaries are lost: messages holding two and three updates give five entries.
      for (const auto& u : message.data_updates()) updates.push_back(u);
    }
    return updates;
  }
  std::vector<hmo::OffloadUpdate> Offloaded() const {
    std::vector<hmo::OffloadUpdate> updates;
    for (const auto& e : offload_app_.events) {
      if (e.event_type != hmo::kOffloadUpdateEventType) continue;
      hmo::OffloadUpdate u;
      // The recorded event is a plain byte buffer, so the struct is copied out rather than read in
      // place. The buffer has to hold at least sizeof(u) bytes.
      std::memcpy(static_cast<void*>(&u), e.data.data(), sizeof(u));
      updates.push_back(u);
    }
    return updates;
  }

  OffsetTransformer transformer_;
  // The size given here has to match what Offloaded() copies from each recorded event.
  nanoapp_test::RecordingNanoapp offload_app_{"offload", hmo::kOffloadDataProviderAppId,
                                              sizeof(hmo::OffloadUpdate)};
};

}  // namespace hmo_test
