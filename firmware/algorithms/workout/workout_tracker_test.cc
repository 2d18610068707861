/*
 * Drives the workout tracking classes through hand-timed samples and checks the state, events,
 * logs and counters that follow. Scripted classifiers hold the answers a test sets, so the first
 * group covers the state machine alone: Detecting, Confirming, AwaitingBegin, During, AwaitingEnd.
 * Time comes only from the timestamps in the calls, which makes call order and spacing part of
 * each test. Later tests cover the type mapping and the two real classifiers, then run
 * ExerciseTracker end to end on generated data. The last group checks the displacement request
 * logger through a plain function that collects its records in a global vector.
 */
#include "workout_algos/workout_tracker.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace tarvix::research::sensor_algorithms {
namespace {

// Nanoseconds in a second. Timestamps are in nanoseconds, while the latency given to
// AllowStartDetection is in milliseconds: 30'000 there is 30 * kS here.
constexpr uint64_t kS = 1'000'000'000;
using S = WorkoutState;

// Detection, cancelation, confirmation and stop times a test sets per type.
class ScriptedClassifier : public WorkoutClassifier {
 public:
  // Keeps what the tracker passes on, so the size of seen shows which samples were dropped on the
  // way.
  void AddRecognizedActivity(const ActivityRecognitionLowLatencyData& data) override {
    seen.push_back(data.timestamp_ns);
  }
  // t indexes the array without a bounds check, so it must be below kWorkoutTypeCount. The same
  // goes for the three getters below.
  std::optional<uint64_t> WorkoutDetectionTimestampNanos(uint8_t t) const override {
    return detection[t];
  }
  std::optional<uint64_t> WorkoutCancelationTimestampNanos(uint8_t t) const override {
    return cancelation[t];
  }
  std::optional<uint64_t> WorkoutConfirmationTimestampNanos(uint8_t t) const override {
    return confirmation[t];
  }
  std::optional<uint64_t> WorkoutStopTimestampNanos(uint8_t t) const override { return stop[t]; }
  // Everything starts empty, meaning no answer for that type. A value that is set stays for later
  // samples until the test overwrites or resets it.
  std::optional<uint64_t> detection[kWorkoutTypeCount], cancelation[kWorkoutTypeCount],
      confirmation[kWorkoutTypeCount], stop[kWorkoutTypeCount];
  std::vector<uint64_t> seen;
};

class ScriptedHeartRate : public HeartRateClassifier {
 public:
  void AddHeartRate(const HeartRateData& data) override { samples.push_back(data.timestamp_ns); }
  void SetUserConfig(const HeartRateClassifierUserConfig& config) override { user = config; }
  // One flag answers for every type; the argument is ignored.
  bool IsHeartRateInconsistentWithWorkout(uint8_t) const override { return veto; }
  void LogWorkoutState(uint8_t) const override {}
  void DebugDump(DumpSink) const override {}
  bool veto = false;
  HeartRateClassifierUserConfig user{};
  std::vector<uint64_t> samples;
};

struct Change {
  uint8_t type;
  uint64_t ts;
  S from, to;
  // Lets a test compare a whole record in one EXPECT_EQ, so type, time and both states must match
  // together.
  bool operator==(const Change&) const = default;
};
class Changes : public WorkoutStateChangeCallback {
 public:
  void OnWorkoutStateChange(uint8_t type, uint64_t ts, S from, S to) override {
    log.push_back({type, ts, from, to});
  }
  std::vector<Change> log;
};

struct Event {
  uint32_t event;
  uint8_t type;
  uint64_t ts;
  bool operator==(const Event&) const = default;
};
class Events : public WorkoutTrackerListener {
 public:
  void WorkoutEventCallback(uint32_t event, uint8_t type, uint64_t ts) override {
    log.push_back({event, type, ts});
  }
  void TelemetryLoggingCallback(const WorkoutSegment&) override {}
  std::vector<Event> log;
};

class WorkoutTrackerTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order and tracker_ takes references or pointers to four
  // of the objects above it, so it has to stay last. The body runs once all members exist, before
  // any sample is fed.
  WorkoutTrackerTest() { events_.SetListener(&listener_); }
  // ScriptedClassifier reads only the timestamp, so the activity code has no influence on its
  // answers.
  void Activity(uint64_t t) { tracker_.HandleRecognizedActivityLowLatency({t, 7}); }
  ScriptedClassifier classifier_;
  ScriptedHeartRate heart_rate_;
  WorkoutEventCallback events_;
  Events listener_;
  Changes changes_;
  WorkoutTracker tracker_{/*start_tracking_gate=*/false, events_, classifier_, heart_rate_,
                          &changes_};
};

TEST_F(WorkoutTrackerTest, LowestDetectedTypeWinsAndConfirmsAfterItsLatency) {
  for (uint8_t t : {0, 1, 3, 6}) EXPECT_TRUE(tracker_.AllowStartDetection(t, 0, 30'000));
  classifier_.detection[3] = 8 * kS;
  classifier_.detection[1] = 9 * kS;
  classifier_.detection[2] = 1 * kS;   // the combined type is never detected
  classifier_.detection[15] = 1 * kS;  // nor still
  // Types 1 and 3 are both detected by now. Type 1 wins on its lower number, although type 3 has
  // the earlier timestamp (8 s against 9 s).
  Activity(10 * kS);
  EXPECT_EQ(tracker_.state(), S::kConfirming);
  EXPECT_EQ(tracker_.ongoing_workout_type(), 1);
  ASSERT_EQ(listener_.log.size(), 1u);
  EXPECT_EQ(listener_.log[0], (Event{kDetected, 1, 9 * kS}));  // stamped at the detection
  // Confirmation waits for 30 s after the detection, then for a
  // confirmation timestamp.
  classifier_.confirmation[1] = 20 * kS;
  // 38 s is 29 s after the detection at 9 s, so the confirmation timestamp already present is not
  // enough.
  Activity(38 * kS);
  EXPECT_EQ(tracker_.state(), S::kConfirming);
  classifier_.confirmation[1].reset();
  // The 30 s have now passed (39 - 9), but the confirmation is gone, so the state still holds.
  Activity(39 * kS);
  EXPECT_EQ(tracker_.state(), S::kConfirming);
  classifier_.confirmation[1] = 39 * kS;
  // Both conditions are met. The event carries the time of this sample, 40 s, not the 39 s of the
  // confirmation.
  Activity(40 * kS);
  EXPECT_EQ(tracker_.state(), S::kAwaitingBegin);
  EXPECT_EQ(listener_.log.back(), (Event{kConfirmed, 1, 40 * kS}));
  // Beginning exactly the awaited type starts with auto-stop enabled.
  tracker_.BeginWorkout(1, 41 * kS);
  EXPECT_EQ(tracker_.state(), S::kDuring);
  EXPECT_TRUE(tracker_.auto_stop_enabled());
  // Out-of-order results are not taken.
  Activity(41 * kS);
  Activity(30 * kS);
  // The samples at 10, 38, 39, 40 and 41 s arrive; the one at 30 s is older than the last and is
  // dropped.
  EXPECT_EQ(classifier_.seen.size(), 5u);
}

TEST_F(WorkoutTrackerTest, HeartRateVetoHoldsConfirmationAndCancelationEndsIt) {
  pw::log_host::ScopedCapture logs;
  tracker_.AllowStartDetection(0, 0, 10'000);
  classifier_.detection[0] = 5 * kS;
  Activity(5 * kS);
  classifier_.confirmation[0] = 15 * kS;
  heart_rate_.veto = true;
  // 16 s is 11 s after the detection, past the 10 s latency, and a confirmation is set, so the
  // veto is all that holds the state.
  Activity(16 * kS);
  Activity(17 * kS);
  EXPECT_EQ(tracker_.state(), S::kConfirming);
  // Two samples were vetoed but the rejection is logged once, not per sample.
  EXPECT_EQ(logs.Count("Heart rate classifier rejecting confirmation for RUNNING"), 1u);
  classifier_.cancelation[0] = 18 * kS;
  Activity(18 * kS);
  EXPECT_TRUE(logs.Contains("Heart rate classifier suppressed confirmation for RUNNING"));
  EXPECT_EQ(tracker_.state(), S::kDetecting);
  EXPECT_EQ(listener_.log.back(), (Event{kCancelled, 0, 18 * kS}));
  // The change to Detecting reports the type that was confirming.
  EXPECT_EQ(changes_.log.back(), (Change{0, 18 * kS, S::kConfirming, S::kDetecting}));
}

TEST_F(WorkoutTrackerTest, DetectionAtTheMinimumNewWorkoutStartDoesNotConfirm) {
  tracker_.AllowStartDetection(1, 0, 1'000);
  tracker_.BeginWorkout(1, 10 * kS);
  tracker_.EndWorkout(20 * kS);
  // The end at 20 s plus a 300 s block gives 320 s.
  EXPECT_EQ(tracker_.minimum_new_workout_start_timestamp_nanos(1), 320 * kS);
  // The detection must be strictly later than the minimum: 320 s is refused and one nanosecond
  // more is accepted. The detection time is what counts, since the sample at 400 s is well past
  // the limit in both cases.
  classifier_.detection[1] = 320 * kS;
  Activity(400 * kS);
  EXPECT_EQ(tracker_.state(), S::kDetecting);
  classifier_.detection[1] = 320 * kS + 1;
  Activity(401 * kS);
  EXPECT_EQ(tracker_.state(), S::kConfirming);
}

TEST_F(WorkoutTrackerTest, EndingTheCombinedTypeBlocksRunningAndWalking) {
  for (uint8_t t : {0, 1, 3}) tracker_.AllowStartDetection(t, 0, 1'000);
  tracker_.BeginWorkout(kRunningTreadmill, 10 * kS);
  tracker_.EndWorkout(100 * kS);
  // 100 s + 300 s for types 0 and 1. Types 2 and 3 keep 0, so they are not blocked.
  EXPECT_EQ(tracker_.minimum_new_workout_start_timestamp_nanos(0), 400 * kS);
  EXPECT_EQ(tracker_.minimum_new_workout_start_timestamp_nanos(1), 400 * kS);
  EXPECT_EQ(tracker_.minimum_new_workout_start_timestamp_nanos(3), 0u);
  EXPECT_EQ(tracker_.minimum_new_workout_start_timestamp_nanos(2), 0u);
  classifier_.detection[0] = 200 * kS;
  classifier_.detection[1] = 200 * kS;
  Activity(300 * kS);
  EXPECT_EQ(tracker_.state(), S::kDetecting);
  // The same 200 s that was refused for types 0 and 1 is accepted here, because the minimum of
  // type 3 is still 0.
  classifier_.detection[3] = 200 * kS;
  Activity(301 * kS);
  EXPECT_EQ(tracker_.ongoing_workout_type(), 3);
}

TEST_F(WorkoutTrackerTest, StillPeriodMovesToAwaitingEndWithoutAutoStop) {
  tracker_.BeginWorkout(0, 0);  // not awaited: auto-stop starts disabled
  EXPECT_FALSE(tracker_.auto_stop_enabled());
  classifier_.detection[kWorkoutStill] = 10 * kS;
  // With auto-stop disabled, a stop timestamp needs a still detection beside it to end the
  // workout; the next test shows a stop alone doing nothing.
  classifier_.stop[0] = 10 * kS;
  // The hold-off is 300 s from the begin at 0, so 299 s is inside it and 300 s is the first sample
  // that can act.
  Activity(299 * kS);  // within the hold-off
  EXPECT_EQ(tracker_.state(), S::kDuring);
  Activity(300 * kS);
  EXPECT_EQ(tracker_.state(), S::kAwaitingEnd);
  EXPECT_FALSE(tracker_.auto_stop_enabled());
  EXPECT_EQ(listener_.log.back(), (Event{kAutostop, 0, 300 * kS}));
  // Without EndWorkout for 300 s it returns to During.
  Activity(599 * kS);
  EXPECT_EQ(tracker_.state(), S::kAwaitingEnd);
  // AwaitingEnd began at 300 s, so the wait runs out at 600 s; 599 s is one second short. The type
  // is kept on the way back.
  Activity(600 * kS);
  EXPECT_EQ(tracker_.state(), S::kDuring);
  EXPECT_EQ(tracker_.ongoing_workout_type(), 0);
}

TEST_F(WorkoutTrackerTest, AutoStopAfterConfirmationAndUnbegunWorkoutStops) {
  tracker_.BeginWorkout(3, 0);
  classifier_.stop[3] = 300 * kS;
  Activity(300 * kS);
  EXPECT_EQ(tracker_.state(), S::kDuring);  // auto-stop not enabled, no still
  // A confirmation of the ongoing type during the workout switches auto-stop on. The stop set
  // earlier is still there, so the same sample also moves the state to AwaitingEnd.
  classifier_.confirmation[3] = 301 * kS;
  Activity(301 * kS);
  EXPECT_TRUE(tracker_.auto_stop_enabled());
  EXPECT_EQ(tracker_.state(), S::kAwaitingEnd);
  tracker_.EndWorkout(302 * kS);
  // An unbegun workout that stops blocks its type for 300 s.
  tracker_.AllowStartDetection(4, 0, 0);
  classifier_.stop[3].reset();
  classifier_.confirmation[4] = 1000 * kS;
  classifier_.detection[4] = 1000 * kS;
  // Type 4 was allowed with zero latency, so these two samples are enough to go through Confirming
  // to AwaitingBegin.
  Activity(1000 * kS);
  Activity(1001 * kS);
  ASSERT_EQ(tracker_.state(), S::kAwaitingBegin);
  classifier_.stop[4] = 1002 * kS;
  Activity(1002 * kS);
  EXPECT_EQ(tracker_.state(), S::kDetecting);
  EXPECT_EQ(tracker_.minimum_new_workout_start_timestamp_nanos(4), 1302 * kS);
}

TEST(WorkoutTrackerGateTest, StartTrackingGateWaitsForTheLatency) {
  ScriptedClassifier classifier;
  ScriptedHeartRate heart_rate;
  Changes changes;
  // The second argument is a state change callback, here Changes directly and in the fixture the
  // WorkoutEventCallback. The optional fifth one is left out.
  WorkoutTracker tracker(true, changes, classifier, heart_rate);
  // With the gate on, nothing is detected before 100 s + 60 s = 160 s, even though the detection
  // is stamped 110 s. Had the repeated call below moved the gate, it would open at 260 s.
  tracker.AllowStartDetection(1, 100 * kS, 60'000);
  tracker.AllowStartDetection(1, 200 * kS, 60'000);  // already allowed: no new gate
  classifier.detection[1] = 110 * kS;
  tracker.HandleRecognizedActivityLowLatency({159 * kS, 7});
  EXPECT_EQ(tracker.state(), S::kDetecting);
  tracker.HandleRecognizedActivityLowLatency({160 * kS, 7});
  EXPECT_EQ(tracker.state(), S::kConfirming);
  // Withdrawing permission while the type is confirming takes effect at the next sample, which
  // returns the state to Detecting.
  tracker.PreventStartDetection(1);
  tracker.HandleRecognizedActivityLowLatency({161 * kS, 7});
  EXPECT_EQ(tracker.state(), S::kDetecting);
  // The user configuration and heart rate reach the heart-rate classifier.
  tracker.HandleHeartRateUserConfig({40, 55});
  EXPECT_EQ(heart_rate.user.resting_heart_rate_bpm, 55);
  tracker.HandleHeartRate({5, 100, 3});
  // A repeated timestamp is not passed on, so the classifier ends with one sample.
  tracker.HandleHeartRate({5, 100, 3});
  EXPECT_EQ(heart_rate.samples.size(), 1u);
}

TEST(WorkoutTypesTest, ActivityMappingAndNames) {
  // Indexed by activity code; -1 stands for no workout type, as for codes 8 and 12.
  const int expected[13] = {6, 4, 3, 5, 0, 15, 16, 1, -1, 12, 13, 14, -1};
  for (uint8_t a = 0; a < 13; ++a) {
    const std::optional<uint8_t> type = ActivityToWorkout(a);
    EXPECT_EQ(type.has_value() ? int(*type) : -1, expected[a]) << int(a);
  }
  EXPECT_STREQ(WorkoutTypeToString(2), "UNKNOWN");
  EXPECT_STREQ(WorkoutTypeToString(14), "BIKING_STATIONARY_LOW_PROBABILITY");
  EXPECT_STREQ(WorkoutTypeToString(15), "UNKNOWN");
  EXPECT_STREQ(WorkoutStateToString(S::kAwaitingEnd), "AwaitingEnd");
  EXPECT_STREQ(WorkoutStateToString(static_cast<S>(9)), "Unknown");
}

TEST(FractionOfTimeClassifierTest, TimestampsAreTheFirstTrackedOrUntrackedResult) {
  // A workout type, not an activity code: the results fed below with activity 7 count as tracked
  // because 7 maps to type 1.
  constexpr uint8_t kWalk[] = {1};
  // 1 result a second; windows of 3 s are 4 results (shares in quarters,
  // exact in every float precision).
  const FractionOfTimeInWorkoutClassifierSetEntry set[] = {
      {1, {kWalk, 1, 3, 0.5f}, {kWalk, 1, 3, 0.5f}, {kWalk, 1, 3, 0.5f}, {kWalk, 1, 3, 0.25f}}};
  uint8_t ring[8];
  FractionOfTimeInWorkoutClassifier classifier(1.0f, set, ring);
  const uint8_t kStillActivity = 5, kWalkActivity = 7;
  uint64_t t = 0;
  // The pre-increment stamps these results 1 to 4 s: two still, then two walking.
  for (uint8_t a : {kStillActivity, kStillActivity, kWalkActivity, kWalkActivity}) {
    classifier.AddRecognizedActivity({++t * kS, a});
  }
  // 2 of 4: 0.5 is not above 0.5.
  EXPECT_FALSE(classifier.WorkoutDetectionTimestampNanos(1).has_value());
  // The window now holds 2 to 5 s, 3 walking results of 4. The timestamp is that of the first
  // walking result inside it, 3 s, not the moment the share was passed.
  classifier.AddRecognizedActivity({++t * kS, kWalkActivity});  // t = 5: 3 of 4
  EXPECT_EQ(classifier.WorkoutDetectionTimestampNanos(1), 3 * kS);
  EXPECT_EQ(classifier.WorkoutConfirmationTimestampNanos(1), 3 * kS);
  classifier.AddRecognizedActivity({++t * kS, kWalkActivity});
  EXPECT_EQ(classifier.WorkoutDetectionTimestampNanos(1), 3 * kS);  // kept while it holds
  EXPECT_FALSE(classifier.WorkoutStopTimestampNanos(1).has_value());
  // Untracked results (an unknown activity among them) follow from t = 7.
  classifier.AddRecognizedActivity({++t * kS, kStillActivity});
  classifier.AddRecognizedActivity({++t * kS, uint8_t{8}});  // t = 8: 2 of 4
  EXPECT_FALSE(classifier.WorkoutDetectionTimestampNanos(1).has_value());
  EXPECT_FALSE(classifier.WorkoutCancelationTimestampNanos(1).has_value());  // not below
  // The window is 6 to 9 s with one walking result left, at 6 s. The share 0.25 is below the
  // cancelation's 0.5, and the first untracked result is the one at 7 s.
  classifier.AddRecognizedActivity({++t * kS, kStillActivity});              // t = 9: 1 of 4
  EXPECT_EQ(classifier.WorkoutCancelationTimestampNanos(1), 7 * kS);
  EXPECT_FALSE(classifier.WorkoutStopTimestampNanos(1).has_value());  // 0.25 is not below 0.25
  classifier.AddRecognizedActivity({++t * kS, kStillActivity});       // t = 10: none
  EXPECT_EQ(classifier.WorkoutStopTimestampNanos(1), 7 * kS);
  EXPECT_FALSE(classifier.WorkoutDetectionTimestampNanos(3).has_value());  // not configured
}

TEST(HeartRateClassifierTest, VetoNeedsEnoughValidSamplesBelowTheReserveShare) {
  const HeartrateMovingAverageClassifierThreshold thresholds[] = {{0, 0.3f, 10}};
  const HeartrateMovingAverageClassifierConfig config = {thresholds, 1, 2, 0.5f, 1.0f};
  HeartRateData ring[32];
  HeartRateMovingAverageClassifier classifier(config, ring);
  classifier.SetUserConfig({40, 60});                              // threshold 60 + 0.3 · 120 = 96
  EXPECT_FALSE(classifier.IsHeartRateInconsistentWithWorkout(0));  // empty
  struct Case {
    float bpm;
    uint8_t valid_confidence_every;  // 1: all valid
    bool veto;
  };
  // 90 bpm is below the threshold of 96 and vetoes; 100 bpm is above it. In the third case only i
  // = 0, 3, 6 and 9 are valid, 4 of 10, which is too few for a veto even at 90 bpm.
  for (const Case c : {Case{90, 1, true}, Case{100, 1, false}, Case{90, 3, false}}) {
    HeartRateMovingAverageClassifier fresh(config, ring);
    fresh.SetUserConfig({40, 60});
    // An old sample outside the 10 s window does not count.
    fresh.AddHeartRate({1 * kS, 200, 3});
    for (uint64_t i = 0; i < 10; ++i) {
      const uint8_t confidence = i % c.valid_confidence_every == 0 ? 3 : 1;
      fresh.AddHeartRate({(20 + i) * kS, c.bpm, confidence});
    }
    EXPECT_EQ(fresh.IsHeartRateInconsistentWithWorkout(0), c.veto) << c.bpm;
    EXPECT_FALSE(fresh.IsHeartRateInconsistentWithWorkout(1));  // no threshold
  }
}

std::string g_dump;
// The signature has no context argument, so the text is gathered in a global that a test must
// clear first. Each call adds at most 255 characters; vsnprintf cuts off the rest.
void Dump(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  g_dump += line;
}

// The nanoapp's tracker over a generated day: a walk, then rest.
TEST(ExerciseTrackerTest, GeneratedWalkIsDetectedConfirmedAndAutoStopped) {
  ExerciseTracker tracker;
  Events listener;
  tracker.SetListener(&listener);
  // Two values packed in one word: 35 in the low 16 bits and the resting rate of 60 above them.
  // The reserve is 220 - 35 - 60 = 125.
  tracker.HandleHeartRateUserConfig(35u | (60u << 16));
  tracker.AllowStartDetection(kWalking, 0, 60'000);
  tracker.AllowStartDetection(kRunning, 0, 60'000);
  uint64_t t = 0;
  const uint64_t kStep = 1'280'000'000;
  // t is captured by reference, so timestamps go on rising from one feed to the next. The step in
  // s must match kStep. A started step counts in full: 30 s gives 24 samples, or 30.72 s.
  const auto feed = [&](uint8_t activity, float bpm, double seconds) {
    for (double s = 0; s < seconds; s += 1.28) {
      t += kStep;
      tracker.HandleHeartRate({t, bpm, 3});
      tracker.HandleRecognizedActivityLowLatency({t, activity});
    }
  };
  feed(5, 62, 30);    // rest
  feed(7, 105, 400);  // walk
  // Stops the test here if events are missing, since the lines below index the log.
  ASSERT_GE(listener.log.size(), 2u);
  EXPECT_EQ(listener.log[0].event, kDetected);
  EXPECT_EQ(listener.log[0].type, kWalking);
  EXPECT_EQ(listener.log[1].event, kConfirmed);
  EXPECT_EQ(tracker.tracker().state(), S::kAwaitingBegin);
  tracker.BeginWorkout(kWalking, t);
  EXPECT_TRUE(tracker.tracker().auto_stop_enabled());
  // 235 steps of 1.28 s are 300.8 s, longer than the 300 s hold-off after the begin, so the rest
  // that follows can trigger the auto-stop.
  feed(7, 105, 300);
  feed(5, 65, 300);  // rest: still is detected
  EXPECT_EQ(listener.log.back().event, kAutostop);
  EXPECT_EQ(tracker.tracker().state(), S::kAwaitingEnd);
  tracker.EndWorkout(t);
  g_dump.clear();
  tracker.DebugDump(&Dump);
  // The 60'000 ms given for walking, shown in nanoseconds.
  EXPECT_NE(g_dump.find("\n  WALKING: 60000000000"), std::string::npos) << g_dump;
  EXPECT_NE(g_dump.find("\n ongoing_workout_type_: UNKNOWN(11)"), std::string::npos);
  // Resting at 65 bpm is too low for running (60 + 0.3 · 125).
  EXPECT_NE(g_dump.find("\n  Workout type RUNNING\n  threshold: 0.300000 window: 60\n  veto: 1"),
            std::string::npos);
  // The telemetry logger counted the walk.
  const ExerciseTrackingSegment* walk = tracker.telemetry().SegmentOf(kWalking);
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(walk->confirming_to_awaiting_begin, 1u);
  EXPECT_EQ(walk->awaiting_begin_to_during_same_type, 1u);
  EXPECT_GT(walk->during_ns, 500 * kS);
  // Logging clears the counters but keeps the segment and its type, so SegmentOf still finds it.
  tracker.telemetry().LogWorkoutTelemetry();
  EXPECT_EQ(tracker.telemetry().SegmentOf(kWalking)->during_ns, 0u);
  EXPECT_EQ(tracker.telemetry().SegmentOf(kWalking)->type, kWalking);
}

}  // namespace
}  // namespace tarvix::research::sensor_algorithms

namespace tarvix::research::sensor_algorithms {
namespace {

struct DisplacementAtom {
  int32_t type;
  int64_t duration_ms, waited_ms;
  int32_t value, code;
};
// The logger takes a plain function, so records land in a global. Both tests below share it and
// clear it first.
std::vector<DisplacementAtom> g_displacement_atoms;
void RecordDisplacement(int32_t type, int64_t duration_ms, int64_t waited_ms, int32_t value,
                        int32_t code) {
  g_displacement_atoms.push_back({type, duration_ms, waited_ms, value, code});
}

using Kind = DisplacementSensorRequest::Kind;

TEST(DisplacementTelemetryTest, ReportsAnsweredRequestsAndSkipsTheRest) {
  g_displacement_atoms.clear();
  pw::log_host::ScopedCapture logs;
  DisplacementTelemetryLogger logger(60 * kS, &RecordDisplacement);
  logger.LogDisplacementSensorRequest(1 * kS, {Kind::kStart, 1});
  EXPECT_TRUE(logs.Contains("No ongoing workout"));
  EXPECT_EQ(logger.requests(), 0u);

  logger.StartWorkout(10 * kS, 0);
  logger.LogDisplacementSensorRequest(20 * kS, {Kind::kStart, 7});
  logger.LogDisplacementSensorRequest(30 * kS, {Kind::kStart, 8});
  // Two requests are already held, which is the maximum, so this one is logged as a warning and
  // not counted.
  logger.LogDisplacementSensorRequest(31 * kS, {Kind::kStart, 9});
  EXPECT_TRUE(logs.Contains("Max logged results reached"));
  // Matched by id: request 7 was made at 20 s and answered at 25 s, which gives the 5'000 ms
  // waited. The id 5 on the next line matches nothing and is ignored.
  logger.LogDisplacementSensorResult(25 * kS, {7, 120, 1});
  logger.LogDisplacementSensorResult(26 * kS, {5, 0, 0});
  EXPECT_TRUE(logs.Contains("No ongoing request with id 5"));
  // A cancel only takes back the one request logged so far.
  logger.LogDisplacementSensorRequest(32 * kS, {Kind::kCancel, 8});
  EXPECT_EQ(logger.requests(), 2u);

  // 130 s - 10 s = 120 s is above the 60 s minimum, so request 7 is reported. Request 8 has no
  // result and is skipped, and the count goes back to 0.
  logger.EndWorkout(130 * kS);
  ASSERT_EQ(g_displacement_atoms.size(), 1u);
  EXPECT_EQ(g_displacement_atoms[0].type, 0);
  EXPECT_EQ(g_displacement_atoms[0].duration_ms, 120'000);
  EXPECT_EQ(g_displacement_atoms[0].waited_ms, 5'000);
  EXPECT_EQ(g_displacement_atoms[0].value, 120);
  EXPECT_EQ(g_displacement_atoms[0].code, 1);
  EXPECT_TRUE(logs.Contains("Displacement Request 8 skipped"));
  EXPECT_EQ(logger.requests(), 0u);
  logger.EndWorkout(140 * kS);
  // One from the request before the workout, one from this second EndWorkout.
  EXPECT_EQ(logs.Count("No ongoing workout"), 2u);
}

TEST(DisplacementTelemetryTest, ShortWorkoutsRestartsAndCancels) {
  g_displacement_atoms.clear();
  pw::log_host::ScopedCapture logs;
  DisplacementTelemetryLogger logger(60 * kS, &RecordDisplacement);
  logger.StartWorkout(0, 1);
  logger.LogDisplacementSensorRequest(1 * kS, {Kind::kStart, 3});
  // This is the only request so far, so the cancel takes it back and the count returns to 0.
  logger.LogDisplacementSensorRequest(2 * kS, {Kind::kCancel, 3});
  EXPECT_EQ(logger.requests(), 0u);
  logger.LogDisplacementSensorRequest(3 * kS, {Kind::kStart, 4});
  logger.LogDisplacementSensorResult(4 * kS, {4, 1, 0});
  // A new workout during one starts over.
  logger.StartWorkout(5 * kS, 3);
  EXPECT_TRUE(logs.Contains("Resetting: New workout started during ongoing workout"));
  EXPECT_EQ(logger.requests(), 0u);
  logger.LogDisplacementSensorRequest(6 * kS, {Kind::kStart, 5});
  logger.LogDisplacementSensorResult(7 * kS, {5, 2, 0});
  // Measured from the restart at 5 s, one second short of the minimum. From the first start at 0
  // it would be 64 s and pass. Request 5 was answered, so the duration alone keeps the list empty.
  logger.EndWorkout(64 * kS);  // 59 s
  EXPECT_TRUE(logs.Contains("Workout duration too short, telemetry generation skipped"));
  EXPECT_TRUE(g_displacement_atoms.empty());
}

}  // namespace
}  // namespace tarvix::research::sensor_algorithms
