// The misaligned-charger wrapper's duplicate suppression and rate limits,
// its telemetry buckets, and the sensor's gating on the wrist and charger.

#include <vector>

#include "gtest/gtest.h"
#include "vek/sensors/mcd/mcd_sensor.h"
#include "vek/sensors/mcd/mcd_wrapper.h"
#include "vek/sensors/testing/on_worker.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"

namespace vek::sensors::mcd {
namespace {

using Event = MisalignedChargerEvent;
// Wrapper times are nanoseconds, while telemetry and min_delay_ticks count steady ticks, so this
// constant belongs with now_ and sample times only.
constexpr uint64_t kS = 1'000'000'000ull;

// An algorithm whose decisions the test makes.
class FakeAlgo : public McdAlgoBase {
 public:
  uint8_t GetMajorVersion() const override { return 1; }
  uint8_t GetMinorVersion() const override { return 3; }
  void Reset() override { ++resets; }
  void SetHapticsActive(bool) override {}
  void ProcessAccelerationSample(uint64_t, float, float, float) override { ++accel; }
  void ProcessLinearAccelerationSample(uint64_t, float, float, float) override {}
  void ProcessMagnetometerSample(uint64_t, float, float, float) override { ++mags; }
  // Goes through the callback the wrapper registers in its constructor, so a fired event takes the
  // same path as a real decision, stamped with the wrapper's clock.
  void Fire(Event e) { Deliver(e); }
  int resets = 0;
  int accel = 0;
  int mags = 0;
};

struct Published {
  uint64_t t;
  Event e;
};

class McdWrapperTest : public ::testing::Test {
 protected:
  // Can be called again within a test: the new wrapper registers itself on algo_ before the old
  // one is destroyed, so later Fire calls reach the new one, with empty limits. The clock lambda
  // reads now_ at each event, which lets a test move time by assigning to it.
  void Make(const MisalignedChargerDetectionWrapper::Config& config) {
    wrapper_ = std::make_unique<MisalignedChargerDetectionWrapper>(
        algo_, config,
        [this](uint64_t t, Event e) {
          published_.push_back({t, e});
        },
        [this] { return now_; });
    wrapper_->Start();
  }
  FakeAlgo algo_;
  uint64_t now_ = 10 * kS;
  std::unique_ptr<MisalignedChargerDetectionWrapper> wrapper_;
  std::vector<Published> published_;
};

TEST_F(McdWrapperTest, DuplicatesDroppedAndStoppedWrapperIgnoresEvents) {
  Make({});
  algo_.Fire(Event::kDetected);
  // Equal to the last published event, so it is dropped; the three published are detected, not
  // detected, detected.
  algo_.Fire(Event::kDetected);
  algo_.Fire(Event::kNotDetected);
  algo_.Fire(Event::kDetected);
  ASSERT_EQ(published_.size(), 3u);
  EXPECT_EQ(published_[2].e, Event::kDetected);
  wrapper_->Stop();
  // This differs from the last published event, so it is the stopped state that drops it and not
  // the duplicate check.
  algo_.Fire(Event::kNotDetected);
  wrapper_->ProcessMagnetometerSample(0, 1, 2, 3);
  EXPECT_EQ(published_.size(), 3u);
  EXPECT_EQ(algo_.mags, 0);
}

TEST_F(McdWrapperTest, EleventhAlertWithinAnHourIsHeldAndReplayed) {
  MisalignedChargerDetectionWrapper::Config config;
  config.hourly_limit_enabled = true;
  Make(config);
  const uint64_t start = 2 * MisalignedChargerDetectionWrapper::kHourNs;
  for (int i = 0; i < 10; ++i) {
    now_ = start + static_cast<uint64_t>(i) * 60 * kS;
    algo_.Fire(Event::kDetected);
    // Without this event between alerts, the next kDetected would be dropped as a duplicate and
    // never reach the hourly count.
    algo_.Fire(Event::kNotDetected);
  }
  // Ten alerts one minute apart, each with its clearing event, fill the hour's quota exactly.
  ASSERT_EQ(published_.size(), 20u);
  now_ = start + 30 * 60 * kS;
  algo_.Fire(Event::kDetected);
  EXPECT_EQ(published_.size(), 20u);
  EXPECT_TRUE(wrapper_->event_pending());
  // An accelerometer sample before the oldest alert is an hour old: still held.
  wrapper_->ProcessAccelerationSample(start + 59 * 60 * kS, 0, 0, 9.8f);
  EXPECT_EQ(published_.size(), 20u);
  // The first one after: replayed at its time.
  const uint64_t later = start + MisalignedChargerDetectionWrapper::kHourNs + kS;
  wrapper_->ProcessAccelerationSample(later, 0, 0, 9.8f);
  ASSERT_EQ(published_.size(), 21u);
  EXPECT_EQ(published_.back().e, Event::kDetected);
  // now_ still stands at start plus 30 minutes, so this shows that a replayed alert carries the
  // time of the releasing sample, not the time it was first detected.
  EXPECT_EQ(published_.back().t, later);
  EXPECT_FALSE(wrapper_->event_pending());
}

TEST_F(McdWrapperTest, SessionLimitAndMinimumDelay) {
  MisalignedChargerDetectionWrapper::Config config;
  config.max_events_per_session = 1;
  Make(config);
  algo_.Fire(Event::kDetected);
  algo_.Fire(Event::kNotDetected);
  // With a maximum of one, the second alert is dropped for good: nothing is left pending, unlike
  // the delay and hourly limits, which hold the alert for later.
  algo_.Fire(Event::kDetected);
  EXPECT_EQ(published_.size(), 2u);
  EXPECT_FALSE(wrapper_->event_pending());

  MisalignedChargerDetectionWrapper::Config delayed;
  // The alert at 10 s sets the next allowed time to 20 s. The one at 15 s is therefore held, and
  // the sample at 21 s releases it.
  delayed.min_delay_ticks = 10 * kSteadyTicksPerSecond;
  // Emptied so that the final count of three covers only the second wrapper: the alert, its
  // clearing and the replay.
  published_.clear();
  Make(delayed);
  algo_.Fire(Event::kDetected);
  algo_.Fire(Event::kNotDetected);
  now_ += 5 * kS;
  algo_.Fire(Event::kDetected);
  EXPECT_TRUE(wrapper_->event_pending());
  wrapper_->ProcessAccelerationSample(now_ + 6 * kS, 0, 0, 9.8f);
  EXPECT_EQ(published_.back().e, Event::kDetected);
  EXPECT_EQ(published_.size(), 3u);
}

TEST(McdTelemetryTest, ChargerOnlineDelayIsBucketed) {
  uint64_t now = 1000 * kSteadyTicksPerSecond;
  std::vector<MisalignedChargerDetectionTelemetry::Atom> atoms;
  MisalignedChargerDetectionTelemetry telemetry(
      {[&] { return now; },
       [&](const MisalignedChargerDetectionTelemetry::Atom& a) { atoms.push_back(a); }});
  struct Case {
    uint64_t delay_ticks;
    // A pointer to member lets each row name the counter it expects, so one loop can check all the
    // buckets.
    uint32_t MisalignedChargerDetectionTelemetry::Atom::*bucket;
  };
  const Case cases[] = {
      {kSteadyTicksPerSecond, &MisalignedChargerDetectionTelemetry::Atom::b0_2},
      {20 * kSteadyTicksPerSecond, &MisalignedChargerDetectionTelemetry::Atom::b2_30},
      {45 * kSteadyTicksPerSecond, &MisalignedChargerDetectionTelemetry::Atom::b30_60},
      {100 * kSteadyTicksPerSecond, &MisalignedChargerDetectionTelemetry::Atom::b60_300},
      {400 * kSteadyTicksPerSecond, &MisalignedChargerDetectionTelemetry::Atom::b300},
  };
  for (const Case& c : cases) {
    telemetry.OnEventDetected();
    telemetry.OnEventShownToUser();
    now += c.delay_ticks;
    // Must come before Flush. It buckets and forgets the remembered alert; otherwise, in the 400
    // second case, Flush would move that alert to b300 itself and the charger path would go
    // untested.
    telemetry.OnChargerOnline();
    // Flushing in each round zeroes the counters, which is why every check below can expect
    // exactly 1.
    telemetry.Flush();
    ASSERT_FALSE(atoms.empty());
    EXPECT_EQ(atoms.back().*c.bucket, 1u) << c.delay_ticks;
    EXPECT_EQ(atoms.back().detected, 1u);
    EXPECT_EQ(atoms.back().shown, 1u);
  }
  // Counters start again after a flush.
  telemetry.Flush();
  EXPECT_EQ(atoms.back().shown, 0u);
}

// --- the sensor --------------------------------------------------------------

class McdSensorTest : public vud::testing::SensorFixture {
 protected:
  // The order matters: the registry must exist before nodes are added, and "/algo/mcd" has to be
  // the last node added because Init receives nodes_.back(). The worker is set before Init, which
  // already runs on it.
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    Node("/settings", {{"charger_online", "0"}});
    Node("/algo/mcd", {});
    worker_ = NewWorker("mcd");
    sensor_->set_worker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
    // A failed ASSERT inside the lambda returns from the lambda only, so SetUp itself carries on.
    OnWorker([&] { ASSERT_EQ(sensor_->Init(nodes_.back().get()), vud::kErrNone); });
  }
  // Undoes SetUp in reverse: the sensor is stopped and shut down while its worker still exists,
  // and the node references are released before the registry goes away.
  void TearDown() override {
    OnWorker([&] {
      (void)sensor_->StopSampling();
      sensor_->Deinit();
    });
    worker_ = nullptr;
    nodes_.clear();
    vud::VudRegistryMgr::Deinit();
    SensorFixture::TearDown();
  }
  void Node(const char* path, std::vector<std::pair<const char*, const char*>> props) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    ASSERT_EQ(vud::VudRegistryMgr::AddNodeWithPath(path, &node), vud::kErrNone);
    for (const auto& [k, v] : props) ASSERT_EQ(node->SetProp(k, v, false), vud::kErrNone);
    // Holding a reference here keeps the node available to the test until TearDown clears the
    // list.
    nodes_.push_back(node);
  }
  // Sampling, events and charger changes go through here, while the expectations read the results
  // from the test thread; that relies on fn having finished when this returns.
  template <typename Fn>
  void OnWorker(Fn fn) {
    ::vek::sensors::testing::RunOnWorker(*worker_, fn, [] { Settle(); });
  }

  // The algorithm, telemetry and wrapper config are declared before sensor_object_, which is built
  // from them. Members are destroyed in reverse, so they also outlive the sensor; keep this order.
  FakeAlgo algo_;
  uint64_t steady_ = 0;
  MisalignedChargerDetectionTelemetry telemetry_{
      {[this] { return steady_; },
       [this](const MisalignedChargerDetectionTelemetry::Atom& a) { atoms_.push_back(a); }}};
  std::vector<MisalignedChargerDetectionTelemetry::Atom> atoms_;
  // Initialized by position, with the optional limits empty and both rate limit flags false, so no
  // alert in the sensor tests is held back. Reordering the fields of Config would change what this
  // means.
  MisalignedChargerDetectionWrapper::Config wrapper_config_{{}, {}, false, false, &telemetry_};
  std::vector<refcount::reffed_ptr<vud::VudRegistryNode>> nodes_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  MisalignedChargerDetectionSensor sensor_object_{
      algo_, {5, 5, {}, {}, &wrapper_config_, [] { return false; }, &telemetry_}};
  MisalignedChargerDetectionSensor* sensor_ = &sensor_object_;
};

TEST_F(McdSensorTest, RunsOnlyOffTheWristAndCharger) {
  OnWorker([&] { ASSERT_EQ(sensor_->StartSampling(), vud::kErrNone); });
  // Off-body by default, charger offline: detection runs.
  EXPECT_TRUE(sensor_->wrapper().started());
  OnWorker([&] { sensor_->OnLlobDecision(true); });
  EXPECT_FALSE(sensor_->wrapper().started());
  EXPECT_EQ(sensor_->last_published(), Event::kNotDetected);
  OnWorker([&] { sensor_->OnLlobDecision(false); });
  EXPECT_TRUE(sensor_->wrapper().started());
  // Coming off the wrist skips no magnetometer samples: the first one reaches the algorithm,
  // unlike after leaving the charger.
  OnWorker([&] { sensor_->OnMagSample(1, 0, 0, 0); });
  EXPECT_EQ(algo_.mags, 1);
}

TEST_F(McdSensorTest, AlertPublishedOnceAndChargerOnlineTwentySecondsLater) {
  OnWorker([&] { ASSERT_EQ(sensor_->StartSampling(), vud::kErrNone); });
  OnWorker([&] {
    algo_.Fire(Event::kDetected);
    // The repeat must not count as a second alert shown, which the check on shown below confirms.
    algo_.Fire(Event::kDetected);
  });
  EXPECT_EQ(sensor_->last_published(), Event::kDetected);
  EXPECT_EQ(telemetry_.atom().shown, 1u);
  steady_ += 20 * kSteadyTicksPerSecond;
  OnWorker([&] { sensor_->OnChargerOnlineChanged(true); });
  EXPECT_EQ(sensor_->last_published(), Event::kNotDetected);
  EXPECT_FALSE(sensor_->wrapper().started());
  // The test never calls Flush, so an atom here means that going onto the charger also reported
  // the telemetry. The alert was 20 seconds old, hence b2_30.
  ASSERT_FALSE(atoms_.empty());
  EXPECT_EQ(atoms_.back().b2_30, 1u);
  EXPECT_EQ(atoms_.back().detected, 1u);
  // Leaving the charger drops the first five seconds of magnetometer samples.
  OnWorker([&] { sensor_->OnChargerOnlineChanged(false); });
  EXPECT_EQ(sensor_->mag_skip(), 25);
  OnWorker([&] { sensor_->OnMagSample(1, 0, 0, 0); });
  // This sample is swallowed by the skip count of 25, although the sensor is off the charger
  // again.
  EXPECT_EQ(algo_.mags, 0);
}

TEST_F(McdSensorTest, AccuracyRiseResetsUnlessAnAlertIsShown) {
  OnWorker([&] { ASSERT_EQ(sensor_->StartSampling(), vud::kErrNone); });
  // Starting has already reset the algorithm, so the checks compare with this baseline instead of
  // zero.
  const int before = algo_.resets;
  OnWorker([&] {
    sensor_->OnMagAccuracy(1);
    sensor_->OnMagAccuracy(2);
  });
  EXPECT_EQ(algo_.resets, before + 1);
  OnWorker([&] {
    algo_.Fire(Event::kDetected);
    // Another rise, but an alert is now the last published event, so the algorithm keeps its state
    // and the count stays the same.
    sensor_->OnMagAccuracy(3);
  });
  EXPECT_EQ(algo_.resets, before + 1);
}

}  // namespace
}  // namespace vek::sensors::mcd
