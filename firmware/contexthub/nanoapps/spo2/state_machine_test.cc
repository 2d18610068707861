/*
 * Drives the state machine with signals and a hand-moved clock, then checks its state and what it
 * asked of the machinery. FakeMachinery stands in for sensors, engine and timer: it keeps on/off
 * flags, counters and one timer slot. Advance fires that timer through TimerExpired, so the cool
 * down runs without waiting. The fixture starts in Disabled, and a separate table checks the
 * summary limits.
 */
#include "spo2/state_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace chre::spo2 {
namespace {

// The machinery with a timer on a clock the test moves.
class FakeMachinery final : public SpO2Machinery {
 public:
  void StartAccelSensor() override { accel = true; }
  void StopAccelSensor() override { accel = false; }
  void StartPpgSensors() override {
    ppg = true;
    ++ppg_starts;
  }
  void StopPpgSensors() override { ppg = false; }
  // An end is counted only while a session lacks its summary, so a stray end without a start
  // leaves the count alone.
  void EngineStateChange(bool processing) override {
    if (processing)
      ++sessions;
    else if (sessions > summaries)
      ++summaries;
  }
  void EngineResetTransientState() override { ++transient_resets; }
  // A new timer overwrites the single slot. Ids count up from 1, so an id from an earlier timer no
  // longer matches in CancelTimer.
  uint32_t SetTimer(uint64_t duration_ns, const void* cookie) override {
    timer = {true, now_ns + duration_ns, cookie, ++next_id};
    return next_id;
  }
  bool CancelTimer(uint32_t id) override {
    if (!timer.armed || timer.id != id) return false;
    timer.armed = false;
    return true;
  }
  // The clock is set to the due time before the callback, so a timer armed inside it counts from
  // that moment and not from the end of the step. The loop then also fires such a timer if it
  // falls due within the same step.
  void Advance(SpO2StateMachine& m, uint64_t ns) {
    const uint64_t end = now_ns + ns;
    while (timer.armed && timer.due_ns <= end) {
      now_ns = timer.due_ns;
      // Disarmed before the callback, because the callback may arm the next timer in this same
      // slot.
      timer.armed = false;
      m.TimerExpired(timer.cookie);
    }
    now_ns = end;
  }

  struct Timer {
    bool armed = false;
    uint64_t due_ns = 0;
    const void* cookie = nullptr;
    uint32_t id = 0;
  } timer;
  uint64_t now_ns = 0;
  uint32_t next_id = 0;
  bool accel = false, ppg = false;
  int ppg_starts = 0, sessions = 0, summaries = 0, transient_resets = 0;
};

constexpr uint64_t kSecond = 1'000'000'000;

class StateMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { m_.Init(State::kDisabled); }
  void Send(std::initializer_list<Signal> signals) {
    for (Signal s : signals) m_.ProcessSignal(s);
  }
  // ASSERT_EQ leaves only this helper when it fails, and the calling test runs on.
  void ToProcessing() {
    Send({Signal::kEnable, Signal::kOnBody, Signal::kAsleep});
    ASSERT_EQ(m_.state(), State::kProcessing);
  }
  // Declared before m_, which is built with a reference to it. Members are constructed in
  // declaration order.
  FakeMachinery io_;
  SpO2StateMachine m_{io_};
};

TEST_F(StateMachineTest, EnableOffBodyIdlesThenProcessesWhenOnBodyAndAsleepInEitherOrder) {
  for (bool body_first : {true, false}) {
    SCOPED_TRACE(body_first);
    // Each order gets its own fake and machine, so flags from the first pass cannot help the
    // second.
    FakeMachinery io;
    SpO2StateMachine m(io);
    m.Init(State::kDisabled);
    m.ProcessSignal(Signal::kEnable);
    EXPECT_EQ(m.state(), State::kIdle);  // through Setup at once
    m.ProcessSignal(body_first ? Signal::kOnBody : Signal::kAsleep);
    EXPECT_EQ(m.state(), State::kIdle);
    m.ProcessSignal(body_first ? Signal::kAsleep : Signal::kOnBody);
    EXPECT_EQ(m.state(), State::kProcessing);
    EXPECT_TRUE(io.accel && io.ppg);
    EXPECT_EQ(io.sessions, 1);
  }
}

TEST_F(StateMachineTest, WakingCoolsDownAndSleepingAgainKeepsTheSession) {
  ToProcessing();
  Send({Signal::kAwake});
  EXPECT_EQ(m_.state(), State::kCoolDown);
  // One second short of the full 300. The first half has fired at 150 and armed the second, so it
  // is the second timer that falling asleep must cancel.
  io_.Advance(m_, 299 * kSecond);
  EXPECT_EQ(m_.state(), State::kCoolDown);
  Send({Signal::kAsleep});
  EXPECT_EQ(m_.state(), State::kProcessing);
  EXPECT_EQ(io_.sessions, 1);
  EXPECT_EQ(io_.summaries, 0);
  EXPECT_FALSE(io_.timer.armed);  // the cool down's timer was cancelled
}

TEST_F(StateMachineTest, AFullCoolDownEndsInIdleWithTheSummary) {
  ToProcessing();
  Send({Signal::kAwake});
  io_.Advance(m_, 150 * kSecond);
  EXPECT_EQ(m_.state(), State::kCoolDown);  // halfway
  // The second half was armed at 150 seconds and falls due at exactly 300. Advance includes timers
  // due at its end, so this step reaches Idle.
  io_.Advance(m_, 150 * kSecond);
  EXPECT_EQ(m_.state(), State::kIdle);
  EXPECT_EQ(io_.summaries, 1);
  EXPECT_EQ(m_.cool_downs(), 1u);
  EXPECT_FALSE(io_.accel || io_.ppg);
  // Sleeping again is a new session.
  Send({Signal::kAsleep});
  EXPECT_EQ(m_.state(), State::kProcessing);
  EXPECT_EQ(io_.sessions, 2);
}

TEST_F(StateMachineTest, OffBodyStopsSensorsAndOnBodyInCoolDownRestartsThem) {
  ToProcessing();
  Send({Signal::kOffBody});
  EXPECT_EQ(m_.state(), State::kCoolDown);
  EXPECT_FALSE(io_.ppg);
  // Cool Down's entry does not reset the engine, so the count of one comes from Processing's
  // off-body handler.
  EXPECT_EQ(io_.transient_resets, 1);
  const int starts = io_.ppg_starts;
  Send({Signal::kOnBody});
  EXPECT_EQ(m_.state(), State::kProcessing);
  // Two starts are added here, one by Cool Down's on-body handler and one by Processing's entry.
  EXPECT_GT(io_.ppg_starts, starts);
  EXPECT_TRUE(io_.ppg);
}

TEST_F(StateMachineTest, ExerciseInCoolDownIdlesFirstAndDisableEndsEverything) {
  ToProcessing();
  Send({Signal::kAwake, Signal::kExerciseStarted});
  EXPECT_EQ(m_.state(), State::kIdle);
  EXPECT_TRUE(m_.exercising());
  Send({Signal::kAsleep});
  // Asleep and on the body, but exercise still holds the machine in Idle until it stops.
  EXPECT_EQ(m_.state(), State::kIdle);
  Send({Signal::kExerciseStopped});
  EXPECT_EQ(m_.state(), State::kProcessing);
  Send({Signal::kDisable});
  EXPECT_EQ(m_.state(), State::kDisabled);
  EXPECT_FALSE(m_.enabled());
  EXPECT_FALSE(m_.session_open());
  // A timer not the machine's is not taken.
  int other = 0;
  EXPECT_FALSE(m_.TimerExpired(&other));
}

TEST(SummaryQualityTest, ValidityRule) {
  struct Case {
    uint16_t average, asleep, high_conf;
    bool valid;
  };
  // Walks both sides of each limit. 35 high confidence minutes need an average of 900, so 905
  // passes and 899 fails, while 40 minutes pass even at 850. 179 minutes asleep fail whatever the
  // rest, and 29 high confidence minutes fail even at 950.
  const Case cases[] = {
      {905, 200, 35, true},  {899, 200, 35, false}, {850, 200, 40, true},
      {950, 179, 60, false}, {950, 180, 30, true},  {950, 180, 29, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeSummary(c.average, c.asleep, c.high_conf).valid(), c.valid)
        << c.average << " " << c.asleep << " " << c.high_conf;
  }
}

}  // namespace
}  // namespace chre::spo2
