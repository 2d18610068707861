// The source multiplexer's state machine against a client that records what
// it is asked to do: the Smart cycle, mode changes, the local engine's
// retries, fallbacks and the time accounting, on a clock the test moves.

#include "vek/gnss/location_multiplexer.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace vek::gnss {
namespace {

using State = LocationMultiplexer::State;
using Signal = LocationMultiplexer::Signal;
using Source = LocationMultiplexer::LocationSource;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

chrono::SteadyClock::time_point fake_now{};
chrono::SteadyClock::time_point FakeClock() { return fake_now; }
void AdvanceSeconds(int seconds) { fake_now += std::chrono::seconds(seconds); }

class RecordingClient final : public LocationMultiplexer::Client {
 public:
  void HandleLocalEngineFailure(bool enabling) override {
    calls.push_back(enabling ? "failure(enabling)" : "failure(disabling)");
  }
  void EnableLocalEngine() override { calls.push_back("local on"); }
  void DisableLocalEngine() override { calls.push_back("local off"); }
  void EnableOffloadEngine() override { calls.push_back("offload on"); }
  void DisableOffloadEngine() override { calls.push_back("offload off"); }
  void SetLocationSource(Source value) override { source = value; }
  void StartStateTimer(chrono::SteadyClock::duration duration) override { state_timer = duration; }
  void StopStateTimer() override { state_timer.reset(); }
  void StartLinkTimer() override { link_timer = true; }
  void StopLinkTimer() override { link_timer = false; }
  bool EvaluateOffloadStart() override {
    ++start_evaluations;
    return evaluation_passes;
  }
  bool EvaluateOffloadContinuation() override {
    ++continuation_evaluations;
    return evaluation_passes;
  }
  RuntimeMode GetRuntimeMode() override { return mode; }
  std::string_view GetClientName() override { return "Location"; }
  LocationMultiplexer::EventType GetEventType() override {
    return LocationMultiplexer::EventType::kLocation;
  }
  void NotifyEngineFallback() override { ++fallbacks; }

  std::vector<std::string> calls;
  Source source = Source::kNone;
  std::optional<chrono::SteadyClock::duration> state_timer;
  bool link_timer = false;
  bool evaluation_passes = false;
  int start_evaluations = 0;
  int continuation_evaluations = 0;
  RuntimeMode mode = RuntimeMode::kSmart;
  int fallbacks = 0;
};

class MultiplexerFixture : public ::testing::Test {
 protected:
  MultiplexerFixture() { mux_.ResetState(); }

  // Smart mode, through Local and a passed start evaluation into Offload.
  void IntoOffload() {
    mux_.Step(Signal::kStart);
    mux_.Step(Signal::kStateTimerExpired);
    client_.evaluation_passes = true;
    mux_.Step(Signal::kOffloadEvent);
    client_.evaluation_passes = false;
    ASSERT_EQ(mux_.state(), State::kOffload);
    client_.calls.clear();
  }

  GnssOffloadConfig config_;
  RecordingClient client_;
  LocationMultiplexer mux_{client_, config_, &FakeClock};
};

TEST_F(MultiplexerFixture, ResetStateDisablesBothEngines) {
  EXPECT_EQ(mux_.state(), State::kDisabled);
  EXPECT_THAT(client_.calls, ElementsAre("local off", "offload off"));
  EXPECT_EQ(client_.source, Source::kNone);
}

TEST_F(MultiplexerFixture, StartInDisabledFollowsTheMode) {
  struct Case {
    RuntimeMode mode;
    State state;
  };
  const Case cases[] = {{RuntimeMode::kLocal, State::kForcedLocal},
                        {RuntimeMode::kOffload, State::kForcedOffload},
                        {RuntimeMode::kSmart, State::kLocal},
                        {RuntimeMode::kComprehensive, State::kLocal},
                        {RuntimeMode::kDisabled, State::kDisabled}};
  for (const Case& c : cases) {
    mux_.Step(Signal::kStop);
    client_.calls.clear();
    client_.mode = c.mode;
    mux_.Step(Signal::kStart);
    EXPECT_EQ(mux_.state(), c.state) << static_cast<int>(c.mode);
  }
  // Mode 5 keeps Disabled without running its entry again.
  EXPECT_THAT(client_.calls, IsEmpty());
}

TEST_F(MultiplexerFixture, SmartCycleReachesMonitoringAndBack) {
  mux_.Step(Signal::kStart);
  EXPECT_EQ(mux_.state(), State::kLocal);
  EXPECT_EQ(client_.source, Source::kLocal);
  EXPECT_EQ(client_.state_timer, config_.local_dwell);
  EXPECT_THAT(client_.calls, ElementsAre("local off", "offload off", "local on", "offload on"));

  mux_.Step(Signal::kStateTimerExpired);
  EXPECT_EQ(mux_.state(), State::kLocalEvaluatingOffload);
  EXPECT_EQ(client_.state_timer, config_.start_evaluation_window);
  mux_.Step(Signal::kLocalEvent);
  EXPECT_EQ(mux_.state(), State::kLocalEvaluatingOffload);
  mux_.Step(Signal::kStateTimerExpired);
  EXPECT_EQ(mux_.evaluation_failures(), 1u);

  client_.evaluation_passes = true;
  client_.calls.clear();
  mux_.Step(Signal::kOffloadEvent);
  EXPECT_EQ(mux_.state(), State::kOffload);
  EXPECT_EQ(client_.source, Source::kOffload);
  EXPECT_THAT(client_.calls, ElementsAre("local off"));
  EXPECT_TRUE(client_.link_timer);
  EXPECT_EQ(client_.state_timer, config_.offload_dwell);

  client_.evaluation_passes = false;
  mux_.Step(Signal::kStateTimerExpired);
  EXPECT_EQ(mux_.state(), State::kOffloadMonitoring);
  EXPECT_FALSE(client_.state_timer.has_value());
  // A less accurate local event neither starts the timer nor evaluates.
  const int evaluations = client_.continuation_evaluations;
  mux_.Step(Signal::kLocalEventEstimate);
  EXPECT_FALSE(mux_.state_timer_running());
  EXPECT_EQ(client_.continuation_evaluations, evaluations);
  mux_.Step(Signal::kLocalEvent);
  EXPECT_EQ(client_.state_timer, config_.continuation_evaluation_window);
  EXPECT_EQ(client_.continuation_evaluations, evaluations + 1);
  client_.evaluation_passes = true;
  mux_.Step(Signal::kOffloadEvent);
  EXPECT_EQ(mux_.state(), State::kOffload);
  EXPECT_EQ(mux_.transitions_to_offload(), 2u);
  EXPECT_EQ(client_.fallbacks, 0);
}

TEST_F(MultiplexerFixture, FallbackFromOffloadNotifiesOnceAStopDoesNot) {
  IntoOffload();
  mux_.Step(Signal::kLinkTimerExpired);
  EXPECT_EQ(mux_.state(), State::kForcedLocal);
  EXPECT_EQ(client_.fallbacks, 1);
  EXPECT_EQ(client_.source, Source::kLocal);
  EXPECT_THAT(client_.calls, ElementsAre("offload off", "local on"));
  // Forced-Local stays until a stop or a mode change.
  mux_.Step(Signal::kStateTimerExpired);
  EXPECT_EQ(mux_.state(), State::kForcedLocal);
  mux_.Step(Signal::kRuntimeModeChange);
  EXPECT_EQ(mux_.state(), State::kLocal);

  mux_.Step(Signal::kStop);
  IntoOffload();
  mux_.Step(Signal::kStop);
  EXPECT_EQ(mux_.state(), State::kDisabled);
  EXPECT_EQ(client_.fallbacks, 1);
}

TEST_F(MultiplexerFixture, MonitoringFallsBackWhenTheStreamStops) {
  IntoOffload();
  mux_.Step(Signal::kStateTimerExpired);
  mux_.Step(Signal::kLinkTimerExpired);
  EXPECT_EQ(mux_.state(), State::kForcedLocal);
  EXPECT_EQ(mux_.no_stream_count(), 1u);
  EXPECT_EQ(client_.fallbacks, 1);
}

TEST_F(MultiplexerFixture, ModeThreeToFourInOffloadKeepsTheLocalEngineOff) {
  IntoOffload();
  client_.mode = RuntimeMode::kComprehensive;
  mux_.Step(Signal::kRuntimeModeChange);
  EXPECT_EQ(mux_.state(), State::kOffload);
  EXPECT_THAT(client_.calls, IsEmpty());
  // In mode 4 a local event in Offload is expected and ignored.
  mux_.Step(Signal::kLocalEvent);
  EXPECT_THAT(client_.calls, IsEmpty());
}

TEST_F(MultiplexerFixture, TheFourthUnsubscribedReportInForcedLocalIsAFailure) {
  client_.mode = RuntimeMode::kLocal;
  mux_.Step(Signal::kStart);
  client_.calls.clear();
  for (int i = 0; i < 4; ++i) mux_.Step(Signal::kLocalUnsubscribed);
  EXPECT_THAT(client_.calls, ElementsAre("local on", "local on", "local on", "failure(enabling)"));
}

TEST_F(MultiplexerFixture, ForcedOffloadRetriesTheLocalEngineOff) {
  client_.mode = RuntimeMode::kOffload;
  mux_.Step(Signal::kStart);
  client_.calls.clear();
  for (int i = 0; i < 4; ++i) mux_.Step(Signal::kLocalSubscribed);
  EXPECT_THAT(client_.calls,
              ElementsAre("local off", "local off", "local off", "failure(disabling)"));
}

TEST_F(MultiplexerFixture, SixtySecondsLocalAndThirtyOffloadGiveAThird) {
  mux_.Step(Signal::kStart);
  AdvanceSeconds(30);
  mux_.Step(Signal::kStateTimerExpired);
  AdvanceSeconds(30);
  client_.evaluation_passes = true;
  mux_.Step(Signal::kOffloadEvent);
  AdvanceSeconds(30);
  EXPECT_EQ(mux_.GetLocalTimeMs(), 60000);
  EXPECT_EQ(mux_.GetOffloadTimeMs(), 30000);
  EXPECT_NEAR(mux_.GetOffloadPercentage(), 33.3f, 0.05f);
  // Disabled's entry clears the accounting.
  mux_.Step(Signal::kStop);
  EXPECT_EQ(mux_.GetOffloadPercentage(), 0.0f);
  EXPECT_EQ(mux_.transitions_to_local(), 0u);
}

TEST_F(MultiplexerFixture, OffloadUnavailableInLocalRestartsTheRetryTimer) {
  mux_.Step(Signal::kStart);
  client_.state_timer.reset();
  mux_.Step(Signal::kOffloadUnavailable);
  EXPECT_EQ(client_.state_timer, config_.offload_retry);
  mux_.Step(Signal::kStateTimerExpired);
  mux_.Step(Signal::kOffloadUnavailable);
  EXPECT_EQ(mux_.state(), State::kLocal);
}

TEST(MultiplexerTextTest, StateAndSignalTexts) {
  EXPECT_STREQ(LocationMultiplexer::StateString(State::kOffloadMonitoring), "Offload-Monitoring");
  EXPECT_STREQ(LocationMultiplexer::StateString(static_cast<State>(9)), "Unknown");
  EXPECT_STREQ(LocationMultiplexer::GetSignalString(Signal::kRuntimeModeChange),
               "RuntimeModeChange");
  EXPECT_STREQ(LocationMultiplexer::GetSignalString(Signal::kLocalSubscribed), "UnknownSignal");
}

}  // namespace
}  // namespace vek::gnss
