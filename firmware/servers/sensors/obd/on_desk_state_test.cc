// The on-desk state machine with a test-driven timer.

#include "vek/sensors/obd/on_desk_state.h"

#include <optional>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace vek::sensors::obd {
namespace {

class OnDeskStateTest : public ::testing::Test {
 protected:
  // The optional timer stands in for a real one: holding a value means running, and start_timer
  // overwrites that value, so a restart shows its new duration.
  OnDeskState::Hooks MakeHooks() {
    OnDeskState::Hooks hooks;
    hooks.send_event = [this](int8_t s) { sent.push_back(s); };
    hooks.start_timer = [this](uint64_t seconds) {
      timer = seconds;
      return true;
    };
    hooks.stop_timer = [this] { timer.reset(); };
    hooks.timer_running = [this] { return timer.has_value(); };
    return hooks;
  }
  // Lets the running timer expire.
  void Expire() {
    ASSERT_TRUE(timer.has_value());
    // Cleared before the call, because a timer that has fired no longer runs.
    timer.reset();
    od.OnTimerExpired();
  }

  pw::log_host::ScopedCapture log;
  std::vector<int8_t> sent;
  std::optional<uint64_t> timer;
  // Declared last because its hooks use sent and timer, which must exist before it and outlive it.
  OnDeskState od{OnDeskState::Config{}, MakeHooks()};
};

TEST_F(OnDeskStateTest, OffBodyForTheTimeoutPutsTheWatchOnTheDesk) {
  od.OnOffbodySample(0);  // unknown: the timer starts, nothing is sent
  EXPECT_EQ(timer, 3u);
  EXPECT_TRUE(sent.empty());
  Expire();
  EXPECT_EQ(sent, (std::vector<int8_t>{0}));
  // Already on the desk, so this sample logs the warning and starts no timer.
  od.OnOffbodySample(0);
  EXPECT_TRUE(log.Contains("Received duplicate OffBody event (bad?)"));
  od.OnOffbodySample(1);
  EXPECT_EQ(sent, (std::vector<int8_t>{0, 1}));
  EXPECT_EQ(od.metric("send_msg_on"), 1u);
  EXPECT_EQ(od.metric("send_msg_off"), 1u);
}

TEST_F(OnDeskStateTest, OnBodyWithinTheTimeoutSendsNothingAndCountsTimerCancel) {
  od.OnOffbodySample(1);
  EXPECT_EQ(sent, (std::vector<int8_t>{1}));
  od.OnOffbodySample(0);
  EXPECT_TRUE(timer.has_value());
  // The state is still 1, so this stops the timer and counts timer_cancel; the first on-body
  // sample moved the state from -1 and did not count.
  od.OnOffbodySample(1);
  EXPECT_FALSE(timer.has_value());
  EXPECT_EQ(sent, (std::vector<int8_t>{1}));
  EXPECT_EQ(od.metric("timer_cancel"), 1u);
  EXPECT_EQ(od.metric("timer_start"), 1u);
}

TEST_F(OnDeskStateTest, ExerciseOperationWaitsThirtySeconds) {
  od.OnOffbodySample(1);
  od.SetExerciseOperation(true);
  od.OnOffbodySample(0);
  EXPECT_EQ(timer, 30u);
  od.SetExerciseOperation(false);
  od.OnOffbodySample(0);  // still off desk: restarted with the current timeout
  EXPECT_EQ(timer, 3u);
  // The second start found the timer running, so only the first one was counted.
  EXPECT_EQ(od.metric("timer_start"), 1u);
}

TEST_F(OnDeskStateTest, ChargerPutsTheWatchOnTheDeskOnce) {
  od.OnOffbodySample(1);
  od.OnOffbodySample(0);
  EXPECT_TRUE(od.OnChargerChange(true));
  EXPECT_FALSE(timer.has_value());
  EXPECT_EQ(sent, (std::vector<int8_t>{1, 0}));
  EXPECT_FALSE(od.OnChargerChange(true));
  // Unplugging reports a change but sends nothing, hence still two events.
  EXPECT_TRUE(od.OnChargerChange(false));
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(od.metric("charger_on"), 1u);
  EXPECT_EQ(od.metric("charger_off"), 1u);
}

TEST_F(OnDeskStateTest, ForcedStatesAndChargerAtStart) {
  od.HandleForcedState(2, false);
  EXPECT_EQ(sent, (std::vector<int8_t>{1}));
  od.HandleForcedState(2, false);  // remembered: nothing
  // 0 lifts the forced state and the charger then decides: online gives 0.
  od.HandleForcedState(0, true);
  EXPECT_EQ(sent, (std::vector<int8_t>{1, 0}));
  // The state is already 0, yet a newly forced state is sent regardless, which gives the second 0.
  od.HandleForcedState(1, false);
  EXPECT_EQ(sent, (std::vector<int8_t>{1, 0, 0}));
}

}  // namespace
}  // namespace vek::sensors::obd
