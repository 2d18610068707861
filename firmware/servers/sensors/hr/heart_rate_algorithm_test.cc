// The heart-rate algorithm host and the nanoapp algorithm: injection
// through to the callback, accuracy rules, desk and charger gating, the
// wrist, start/stop by type, and lost injections.

#include "vek/sensors/hr/heart_rate_algorithm.h"

#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/sensors/hr/heart_rate_sensor.h"
#include "vek/sensors/hr/nanoapp_heart_rate.h"

namespace vek::sensors::hr {
namespace {

using Type = HeartRateAlgorithm::AlgorithmType;

// Global because RecordGating is a plain function with nowhere to carry state. SetUp clears it, so
// what a destructor adds after one test is not seen by the next.
std::vector<bool> g_gating;
void RecordGating(bool run) { g_gating.push_back(run); }

// An owned copy of a Metric. The metric gives its values as a pointer and a count, so the copy is
// taken inside the callback instead of keeping the pointer.
struct Published {
  uint64_t timestamp;
  std::vector<float> values;
  uint8_t accuracy;
};

// The nanoapp algorithm without the framework: its two clients always
// start.
class TestAlgorithm : public NanoappHeartRateAlgorithmImpl {
 public:
  // Installed before any Start, because starting already issues a gating request and the tests
  // check that first entry.
  TestAlgorithm() { SetChreGatingHeartRateCallback(&RecordGating); }
  // Gives up the started slot, so that a test ending in the started state does not leave
  // started_instance() pointing at a dead object. It is done here because virtual calls made from
  // a base destructor would no longer reach the overrides of this class.
  ~TestAlgorithm() override { (void)Stop(Type::kHeartRate); }

  // Injects on the calling thread instead of through a worker, so a test can check the outcome as
  // soon as injectHrData returns.
  void ScheduleInjectData(uint64_t timestamp, int32_t heart_rate, int32_t accuracy) override {
    InjectData(timestamp, heart_rate, accuracy);
  }
  // The flags in order: charger_online, charger_control, od_control. A test that changes them
  // after Start follows with UpdateClientsState to see the effect on gating.
  void Settings(bool charger_online, bool charger_control, bool od_control) {
    StoreCommonConfig(charger_online, charger_control, od_control);
  }
  // The callback keeps a reference to out, so out must outlive the started algorithm. The
  // fixture's published_ does, as each TestAlgorithm is a local of the test body.
  vud::VudErr StartHr(std::vector<Published>& out) {
    return Start(Type::kHeartRate, [&out](Type, const Metric& m) {
      out.push_back({m.timestamp, std::vector<float>(m.values, m.values + m.count), m.accuracy});
    });
  }
  int client_starts = 0;

 protected:
  vud::VudErr StartObdClients() override {
    ++client_starts;
    return vud::kErrNone;
  }
  vud::VudErr StopObdClients() override { return vud::kErrNone; }
};

class HeartRateAlgorithmTest : public ::testing::Test {
 protected:
  void SetUp() override { g_gating.clear(); }
  pw::log_host::ScopedCapture log_;
  std::vector<Published> published_;
};

TEST_F(HeartRateAlgorithmTest, InjectionIsPublishedWithItsAccuracyOnlyWhenValid) {
  TestAlgorithm algo;
  // Charger control is on but the charger is offline, and desk control is off, so nothing suspends
  // the algorithm here.
  algo.Settings(false, true, false);
  ASSERT_EQ(algo.StartHr(published_), vud::kErrNone);
  EXPECT_EQ(NanoappHeartRateAlgorithmImpl::started_instance(), &algo);
  // 0, 1, 2 and 4 pass through unchanged. 5 and -1 become 0, yet their readings are still
  // published: a bad accuracy does not drop the rate.
  const struct {
    int32_t accuracy;
    uint8_t published;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 4}, {5, 0}, {-1, 0}};
  uint64_t t = 1000;
  for (const auto& c : cases) {
    // The context hub's extension truncates 71.9 to 71 before injecting.
    injectHrData(t++, static_cast<int32_t>(71.9f), c.accuracy);
    ASSERT_FALSE(published_.empty());
    EXPECT_EQ(published_.back().accuracy, c.published) << c.accuracy;
  }
  ASSERT_EQ(published_.size(), 6u);
  EXPECT_EQ(published_[0].values, (std::vector<float>{71.0f, 0.0f}));
  EXPECT_EQ(published_[0].timestamp, 1000u);
  EXPECT_EQ(Stats().last_hr_value.value(), 71u);
  // Six injections starting at 1000 and one apart, so the last one carries 1005.
  EXPECT_EQ(LastHrTimestamp().value(), 1005u);
  // The first injection writes the summary; the rest within 300 s do not.
  EXPECT_EQ(algo.injection_count(), 6u);
  EXPECT_EQ(algo.next_summary_time(), 1000u + NanoappHeartRateAlgorithmImpl::kSummaryPeriodNs);
  // All six rates are 71. The first has no predecessor to match, which leaves five repeats.
  EXPECT_EQ(algo.repeat_count(), 5u);
}

TEST_F(HeartRateAlgorithmTest, OffTheWristValuesArePublishedAsUnreliable) {
  TestAlgorithm algo;
  algo.Settings(false, true, false);
  ASSERT_EQ(algo.StartHr(published_), vud::kErrNone);
  // 0.0 means off the wrist and 1.0 on it.
  algo.OnLowLatencyBodyDetection({500, 0.0f});
  EXPECT_EQ(LastOffwristTimestamp().value(), 500u);
  injectHrData(600, 75, 2);
  ASSERT_EQ(published_.size(), 1u);
  EXPECT_EQ(published_[0].accuracy, 0);
  EXPECT_EQ(published_[0].values[0], 75.0f);
  // The time of the injection at 600, not that of the off-wrist event at 500.
  EXPECT_EQ(LastNoContactTimestamp().value(), 600u);
  algo.OnLowLatencyBodyDetection({700, 1.0f});
  injectHrData(800, 72, 2);
  EXPECT_EQ(published_.back().accuracy, 2);
}

TEST_F(HeartRateAlgorithmTest, OnDeskControlSuspendsUntilTheFirstOffDeskSample) {
  TestAlgorithm algo;
  algo.Settings(false, true, true);
  ASSERT_EQ(algo.StartHr(published_), vud::kErrNone);
  // The desk flag starts set: suspended from the start.
  EXPECT_EQ(g_gating, (std::vector<bool>{false}));
  injectHrData(10, 70, 2);
  EXPECT_TRUE(published_.empty());
  // For the on-desk sensor 1.0 means off the desk and 0.0 on it.
  algo.OnOnDesk({20, 1.0f});
  EXPECT_EQ(g_gating.back(), true);
  injectHrData(30, 70, 2);
  ASSERT_EQ(published_.size(), 1u);
  // Put on a desk: one {0, accuracy 0} sample, gating false, then drops.
  algo.OnOnDesk({40, 0.0f});
  ASSERT_EQ(published_.size(), 2u);
  EXPECT_EQ(published_[1].timestamp, 40u);
  EXPECT_EQ(published_[1].values, (std::vector<float>{0.0f, 0.0f}));
  EXPECT_EQ(published_[1].accuracy, 0);
  EXPECT_EQ(g_gating.back(), false);
  injectHrData(50, 70, 2);
  injectHrData(60, 71, 2);
  EXPECT_EQ(published_.size(), 2u);
}

// A nanoapp that registers after the sensor has asked to run (no callback
// installed yet) learns the last request from the replay.
TEST_F(HeartRateAlgorithmTest, TheLastGatingRequestIsReplayedToALateRegistration) {
  TestAlgorithm algo;
  // Removes the callback that the constructor installed.
  algo.SetChreGatingHeartRateCallback(nullptr);
  std::vector<bool> replayed;
  const pw::Function<void(bool)> replay = [&replayed](bool run) { replayed.push_back(run); };
  algo.ReplayGating(replay);
  EXPECT_TRUE(replayed.empty()) << "nothing asked yet";

  algo.Settings(false, true, true);
  ASSERT_EQ(algo.StartHr(published_), vud::kErrNone);
  algo.OnOnDesk({20, 1.0f});  // off the desk: run
  // With no callback installed the requests reach nobody, but the algorithm still remembers the
  // latest.
  EXPECT_TRUE(g_gating.empty());
  algo.ReplayGating(replay);
  // Starting with the desk flag set asks for false and the off-desk sample then asks for true.
  // Only that last request is replayed, hence a single entry.
  EXPECT_EQ(replayed, (std::vector<bool>{true}));

  algo.SetChreGatingHeartRateCallback(&RecordGating);
  algo.OnOnDesk({40, 0.0f});  // on the desk: stop, to the callback and the replay
  // One entry only: installing the callback did not itself deliver the earlier true. A late
  // registration has to call ReplayGating for that.
  EXPECT_EQ(g_gating, (std::vector<bool>{false}));
  algo.ReplayGating(replay);
  EXPECT_EQ(replayed, (std::vector<bool>{true, false}));
}

TEST_F(HeartRateAlgorithmTest, ChargerControlDropsInjectionsAndGatesOff) {
  TestAlgorithm algo;
  algo.Settings(true, true, false);
  ASSERT_EQ(algo.StartHr(published_), vud::kErrNone);
  // Being on the charger does not make Start fail; the algorithm starts and asks the nanoapp to
  // stay off.
  EXPECT_EQ(g_gating, (std::vector<bool>{false}));
  injectHrData(10, 70, 2);
  EXPECT_TRUE(published_.empty());
  algo.Settings(false, true, false);
  ASSERT_EQ(algo.UpdateClientsState(), vud::kErrNone);
  EXPECT_EQ(g_gating.back(), true);
  // Disabling gates off by itself, even with the charger offline and desk control off.
  algo.set_enabled(false);
  ASSERT_EQ(algo.UpdateClientsState(), vud::kErrNone);
  EXPECT_EQ(g_gating.back(), false);
}

TEST_F(HeartRateAlgorithmTest, StartByType) {
  TestAlgorithm algo;
  algo.Settings(false, true, false);
  ASSERT_EQ(algo.StartHr(published_), vud::kErrNone);
  ASSERT_EQ(algo.StartHr(published_), vud::kErrNone);  // no-op
  // The second StartHr succeeded without starting the clients again.
  EXPECT_EQ(algo.client_starts, 1);
  EXPECT_EQ(algo.Start(Type::kType1, nullptr), vud::kErrNotSupported);
  EXPECT_EQ(algo.Start(Type::kType2, nullptr), vud::kErrNotSupported);
  // A second instance cannot take the started slot.
  TestAlgorithm other;
  // OnStart is called directly to test the slot alone: it belongs to algo, so other is refused.
  EXPECT_EQ(other.OnStart(Type::kHeartRate), vud::kErrInvalidArg);
  EXPECT_EQ(algo.Stop(Type::kHeartRate), vud::kErrNone);
  EXPECT_EQ(NanoappHeartRateAlgorithmImpl::started_instance(), nullptr);
  EXPECT_EQ(g_gating.back(), false);
}

TEST_F(HeartRateAlgorithmTest, InjectionWhileStoppedIsCountedAndLogged) {
  // Compared with an earlier reading because Stats() is not tied to one algorithm object and other
  // tests may have raised the counter.
  const uint32_t before = Stats().inject_while_stopped.value();
  injectHrData(1, 70, 2);
  EXPECT_EQ(Stats().inject_while_stopped.value(), before + 1);
}

TEST_F(HeartRateAlgorithmTest, InjectionThatCannotBeEnqueuedIsCounted) {
  // The singleton has no worker until the sensor initialises it.
  NanoappHeartRateAlgorithmImpl& algo = NanoappHeartRateAlgorithmImpl::GetInstance();
  // Takes the started slot without going through Start, so injectHrData finds this instance and
  // fails only at the enqueue.
  ASSERT_EQ(algo.OnStart(Type::kHeartRate), vud::kErrNone);
  const uint32_t before = Stats().inject_enqueue_failed.value();
  injectHrData(1, 70, 2);
  EXPECT_EQ(Stats().inject_enqueue_failed.value(), before + 1);
  // The reading was lost before it reached the algorithm, so it does not count as an injection.
  EXPECT_EQ(algo.injection_count(), 0u);
  // The singleton outlives the test, so the slot must be given back or later tests would inject
  // into it.
  ASSERT_EQ(algo.OnStop(Type::kHeartRate), vud::kErrNone);
}

TEST_F(HeartRateAlgorithmTest, OnlyTheNanoappAlgorithmIdIsValid) {
  EXPECT_EQ(CheckAlgorithmId(2), vud::kErrNone);
  EXPECT_EQ(CheckAlgorithmId(3), vud::kErrInvalidArg);
  EXPECT_TRUE(log_.Contains("Invalid algorithm id 3"));
}

}  // namespace
}  // namespace vek::sensors::hr
