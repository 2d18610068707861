// The heart-rate sensor on the framework, over stand-ins of the off-body and
// on-desk sensors: injected readings handed to the algorithm worker and
// published with their accuracy, accuracy 0 off the wrist, desk and charger
// gating from "/settings", and the registry's algorithm id.

#include "vek/sensors/hr/heart_rate_sensor.h"

#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/sensors/hr/nanoapp_heart_rate.h"
#include "vek/sensors/testing/source_sensor.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_heart_rate_hooks.h"

namespace vek::sensors::hr {
namespace {

using sensors::testing::AddRegistryNode;
using sensors::testing::RunOnWorker;
using sensors::testing::SourceSensor;

struct HrRecord {
  uint64_t timestamp;
  float values[2];
  uint8_t accuracy;
};
using HrClient =
    ClientBase<DefaultClientTraits<HrRecord, SampleEventsWithAccuracyIteratorImpl<HrRecord>>>;

std::mutex g_gating_mutex;
std::vector<bool> g_gating;
void RecordGating(bool run) {
  std::lock_guard lock(g_gating_mutex);
  g_gating.push_back(run);
}

class HeartRateSensorTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    {
      std::lock_guard lock(g_gating_mutex);
      g_gating.clear();
    }
    // As the context hub's extensions do, through the sensor framework: the
    // sensor gets the callback when it starts.
    vud::VudRegisterHeartRateHooks(nullptr);
    vud::VudSetHeartRateGatingCallback(&RecordGating);
    settings_ = AddRegistryNode(
        "/settings",
        {{"charger_online", "0"}, {"enable_charger_control", "1"}, {"enable_od_control", "0"}});
    source_worker_ = NewWorker("sources");
    for (SourceSensor* s : {&obd_, &desk_}) {
      s->set_worker(source_worker_);
      ASSERT_EQ(s->Init(nullptr), vud::kErrNone);
    }
    hr_worker_ = NewWorker("algo");
    hr_.set_worker(hr_worker_);
    client_worker_ = NewWorker("client");
    ASSERT_EQ(client_.Init(client_worker_.get()), vud::kErrNone);
  }

  void TearDown() override {
    (void)client_.Stop();
    Settle();
    client_.Deinit();
    if (initialised_) RunOnWorker(hr_worker_.get(), [this] { hr_.Deinit(); });
    for (SourceSensor* s : {&obd_, &desk_}) s->Deinit();
    Settle();
    vud::VudSetHeartRateGatingCallback(nullptr);
    vud::VudRegisterHeartRateHooks(nullptr);
    node_ = nullptr;
    settings_ = nullptr;
    vud::VudRegistryMgr::Deinit();
    client_worker_ = nullptr;
    hr_worker_ = nullptr;
    source_worker_ = nullptr;
    SensorFixture::TearDown();
  }

  vud::VudErr InitSensor(const char* algorithm_id) {
    node_ = AddRegistryNode(HeartRateSensor::kRegistryPath,
                            {{"algorithm_id", algorithm_id}, {"enable_src", "1"}});
    vud::VudErr err = vud::kErrInternal;
    RunOnWorker(hr_worker_.get(), [&] { err = hr_.Init(node_.get()); });
    initialised_ = err == vud::kErrNone;
    return err;
  }

  void StartSensor() {
    ASSERT_EQ(InitSensor("2"), vud::kErrNone);
    ClientDefaultConfig config;
    config.reporting_mode = vud::kVudReportingModeOnChange;
    ASSERT_EQ(client_.Start(config), vud::kErrNone);
    Settle();
    ASSERT_TRUE(obd_.active());
    ASSERT_TRUE(desk_.active());
  }

  // Injects readings as the context hub's thread does (through the hooks
  // the sensor registered when it started), one millisecond apart.
  void Inject(std::initializer_list<int32_t> rates, int32_t accuracy) {
    for (int32_t rate : rates) {
      EXPECT_TRUE(vud::VudInjectHeartRate(vud::VudGetCurrentTimeNs(), rate, accuracy));
      AdvanceMs(1);
    }
  }

  std::vector<HrRecord> Published() {
    std::lock_guard lock(mutex_);
    return std::exchange(published_, {});
  }
  static std::vector<bool> Gating() {
    std::lock_guard lock(g_gating_mutex);
    return g_gating;
  }

  refcount::reffed_ptr<vud::VudRegistryNode> node_;
  refcount::reffed_ptr<vud::VudRegistryNode> settings_;
  refcount::reffed_ptr<vud::VudThreadWorker> source_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> hr_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> client_worker_;
  SourceSensor obd_{obd::kLowLatencyObdSensorName, 50, 1};
  SourceSensor desk_{obd::kOnDeskSensorName, 60, 1};
  HeartRateSensor hr_;
  bool initialised_ = false;
  std::mutex mutex_;
  std::vector<HrRecord> published_;
  HrClient client_{HeartRateSensor::kName,
                   [this](HrClient::Iterator* it) {
                     std::lock_guard lock(mutex_);
                     while (const HrRecord* r = it->GetNext()) published_.push_back(*r);
                   },
                   0};
};

TEST_F(HeartRateSensorTest, InjectionsRunOnTheAlgorithmWorkerAndFollowTheWrist) {
  StartSensor();
  NanoappHeartRateAlgorithmImpl& algo = NanoappHeartRateAlgorithmImpl::GetInstance();
  EXPECT_EQ(hr_.active_algorithm(), &algo);
  EXPECT_EQ(algo.worker(), hr_worker_.get());

  // From a work item of the algorithm worker itself the injection is only
  // queued: it runs once that item has finished.
  const uint32_t before = algo.injection_count();
  RunOnWorker(hr_worker_.get(), [&] {
    injectHrData(vud::VudGetCurrentTimeNs(), 70, 2);
    EXPECT_EQ(algo.injection_count(), before);
  });
  EXPECT_EQ(algo.injection_count(), before + 1);
  AdvanceMs(1);
  Inject({72, 75}, 2);
  auto published = Published();
  ASSERT_EQ(published.size(), 3u);
  const float want[] = {70, 72, 75};
  for (size_t i = 0; i < published.size(); ++i) {
    EXPECT_EQ(published[i].values[0], want[i]);
    EXPECT_EQ(published[i].values[1], 0.0f);
    EXPECT_EQ(published[i].accuracy, 2);
  }

  // Off the wrist: the same readings come with accuracy 0.
  obd_.Publish({0.0f}, vud::VudGetCurrentTimeNs());
  AdvanceMs(1);
  Inject({70, 72}, 2);
  published = Published();
  ASSERT_EQ(published.size(), 2u);
  for (const HrRecord& r : published) EXPECT_EQ(r.accuracy, 0);
  obd_.Publish({1.0f}, vud::VudGetCurrentTimeNs());
  AdvanceMs(1);
  Inject({74}, 2);
  published = Published();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].accuracy, 2);

  // Once the sensor stops, injections are counted as lost.
  ASSERT_EQ(client_.Stop(), vud::kErrNone);
  Settle();
  EXPECT_FALSE(obd_.active());
  const uint32_t stopped = Stats().inject_while_stopped.value();
  Inject({70}, 2);
  EXPECT_EQ(Stats().inject_while_stopped.value(), stopped + 1);
  EXPECT_TRUE(Published().empty());
}

TEST_F(HeartRateSensorTest, TheDeskAndTheChargerGateTheAlgorithm) {
  StartSensor();
  EXPECT_EQ(Gating(), (std::vector<bool>{true}));
  // On a desk without desk control: nothing changes.
  desk_.Publish({0.0f}, vud::VudGetCurrentTimeNs());
  AdvanceMs(1);
  EXPECT_EQ(Gating().back(), true);
  EXPECT_TRUE(Published().empty());

  // Desk control on: suspended until the on-desk sensor says off the desk.
  ASSERT_EQ(settings_->SetProp("enable_od_control", "1", true), vud::kErrNone);
  Settle();
  EXPECT_EQ(Gating().back(), false);
  Inject({70}, 2);
  EXPECT_TRUE(Published().empty());
  desk_.Publish({1.0f}, vud::VudGetCurrentTimeNs());
  AdvanceMs(1);
  EXPECT_EQ(Gating().back(), true);
  Inject({71}, 2);
  EXPECT_EQ(Published().size(), 1u);

  // On a desk: one {0, accuracy 0} sample, gating off, readings dropped.
  desk_.Publish({0.0f}, vud::VudGetCurrentTimeNs());
  AdvanceMs(1);
  auto published = Published();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].values[0], 0.0f);
  EXPECT_EQ(published[0].accuracy, 0);
  EXPECT_EQ(Gating().back(), false);
  Inject({72, 73}, 2);
  EXPECT_TRUE(Published().empty());

  // Off the desk again, then onto the charger: dropped again.
  desk_.Publish({1.0f}, vud::VudGetCurrentTimeNs());
  AdvanceMs(1);
  ASSERT_EQ(settings_->SetProp("charger_online", "1", true), vud::kErrNone);
  Settle();
  EXPECT_EQ(Gating().back(), false);
  Inject({74}, 2);
  EXPECT_TRUE(Published().empty());
  ASSERT_EQ(settings_->SetProp("charger_online", "0", true), vud::kErrNone);
  Settle();
  EXPECT_EQ(Gating().back(), true);
  Inject({75}, 2);
  EXPECT_EQ(Published().size(), 1u);
}

TEST_F(HeartRateSensorTest, OnlyTheNanoappAlgorithmIdInitialises) {
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(InitSensor("3"), vud::kErrInvalidArg);
  EXPECT_TRUE(log.Contains("Invalid algorithm id 3"));
  EXPECT_EQ(hr_.active_algorithm(), nullptr);
  // Not started: it registers no hooks, so no injection reaches it.
  EXPECT_FALSE(vud::VudInjectHeartRate(vud::VudGetCurrentTimeNs(), 70, 2));
  RunOnWorker(hr_worker_.get(), [this] { hr_.Deinit(); });
}

}  // namespace
}  // namespace vek::sensors::hr
