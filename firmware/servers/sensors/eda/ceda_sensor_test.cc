// The continuous EDA sensor on the framework, over a stand-in EDA sensor:
// the load-impedance factor from the EDA configuration events, samples
// before the first configuration, and duty cycling with the last good
// sample repeated while the measurement pauses.

#include "vek/sensors/eda/ceda_sensor.h"

#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "vek/sensors/afe/ti/config_event.h"
#include "vek/sensors/testing/source_sensor.h"
#include "vud/testing/vud_sensor_test_util.h"

namespace vek::sensors::eda {
namespace {

using sensors::testing::AddRegistryNode;
using sensors::testing::SourceSensor;
using vud::testing::kMs;
namespace gsr = afe::ti::gsr;

using CEdaClient = ClientBase<DefaultClientTraits<CEdaSample>>;

const std::array<float, kReadingsPerSample> kReadings = {1000,  4000,  6000,  3000,
                                                         -1000, -4000, -6000, -3000};
const std::array<float, kReadingsPerSample> kOtherReadings = {500,  500,  500,  500,
                                                              -500, -500, -500, -500};

std::vector<float> Values(const std::array<float, kReadingsPerSample>& r) {
  return std::vector<float>(r.begin(), r.end());
}

// What the sensor should publish for `readings` under an EDA bias
// resistance.
CEdaSample Expected(uint32_t rbias_ohm, const std::array<float, kReadingsPerSample>& readings) {
  CEdaConverter converter(kZSubjICoefs, kZSubjQCoefs);
  converter.set_subject_mapping(false);
  converter.SetImpedanceScale(static_cast<float>(rbias_ohm));
  CEdaSample out{};
  EXPECT_TRUE(converter.Convert(0, readings, out));
  return out;
}

class CEdaSensorTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(afe::ti::ConfigEventManager<gsr::Config>::GetInstance().Init(), vud::kErrNone);
    node_ = AddRegistryNode(
        CEdaSensor::kRegistryPath,
        {{"subject_mapping", "0"}, {"enable_duty_cycling", "0"}, {"duty_cycling_period", "2"}});
    source_worker_ = NewWorker("sources");
    gsr_.set_worker(source_worker_);
    ASSERT_EQ(gsr_.Init(nullptr), vud::kErrNone);
    ceda_worker_ = NewWorker("ceda");
    ceda_.set_worker(ceda_worker_);
    ASSERT_EQ(ceda_.Init(node_.get()), vud::kErrNone);
    client_worker_ = NewWorker("client");
    ASSERT_EQ(client_.Init(client_worker_.get()), vud::kErrNone);
  }

  void TearDown() override {
    (void)client_.Stop();
    Settle();
    client_.Deinit();
    sensors::testing::RunOnWorker(ceda_worker_.get(), [this] { ceda_.Deinit(); });
    gsr_.Deinit();
    Settle();
    afe::ti::ConfigEventManager<gsr::Config>::GetInstance().Deinit();
    node_ = nullptr;
    vud::VudRegistryMgr::Deinit();
    client_worker_ = nullptr;
    ceda_worker_ = nullptr;
    source_worker_ = nullptr;
    SensorFixture::TearDown();
  }

  void StartSensor() {
    ClientDefaultConfig config;
    config.sampling_period_ns = static_cast<int64_t>(CEdaSensor::kGsrPeriodNs);
    config.reporting_mode = vud::kVudReportingModeContinuous;
    ASSERT_EQ(client_.Start(config), vud::kErrNone);
    Settle();
    ASSERT_TRUE(gsr_.active());
  }

  // The amplifier's gain does not scale the impedance: the bias does.
  void Configure(uint32_t rbias_ohm) {
    gsr::Config config;
    config.ina_gain = 2.04f;
    config.rbias_ohm = rbias_ohm;
    ASSERT_EQ(afe::ti::ConfigEventManager<gsr::Config>::GetInstance().DispatchConfigEvent(config),
              vud::kErrNone);
    Settle();
  }

  std::vector<CEdaSample> Published() {
    std::lock_guard lock(mutex_);
    return std::exchange(published_, {});
  }

  refcount::reffed_ptr<vud::VudRegistryNode> node_;
  refcount::reffed_ptr<vud::VudThreadWorker> source_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> ceda_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> client_worker_;
  SourceSensor gsr_{gsr::Sensor::kName, gsr::Sensor::kFrameworkType, kReadingsPerSample};
  CEdaSensor ceda_;
  std::mutex mutex_;
  std::vector<CEdaSample> published_;
  CEdaClient client_{CEdaSensor::kName,
                     [this](CEdaClient::Iterator* it) {
                       std::lock_guard lock(mutex_);
                       while (const CEdaSample* s = it->GetNext()) published_.push_back(*s);
                     },
                     0};
};

TEST_F(CEdaSensorTest, TheLoadImpedanceFactorComesFromEachEdaConfiguration) {
  StartSensor();
  // Before any configuration: skipped and counted, nothing published.
  gsr_.Publish(Values(kReadings), 10 * kMs);
  AdvanceMs(100);
  EXPECT_TRUE(Published().empty());
  EXPECT_EQ(ceda_.converter().skipped_before_config(), 1u);

  for (uint32_t bias : {25000000u, 12500000u}) {
    Configure(bias);
    gsr_.Publish(Values(kReadings), vud::VudGetCurrentTimeNs());
    AdvanceMs(100);
    const auto published = Published();
    ASSERT_EQ(published.size(), 1u) << bias;
    const CEdaSample want = Expected(bias, kReadings);
    EXPECT_FLOAT_EQ(published[0].i, want.i) << bias;
    EXPECT_FLOAT_EQ(published[0].q, want.q) << bias;
  }
  EXPECT_EQ(ceda_.converter().skipped_before_config(), 1u);
}

TEST_F(CEdaSensorTest, DutyCyclingNeedsToBeEnabledWithAPeriod) {
  StartSensor();
  const struct {
    const char* enable;
    const char* period_s;
    bool running;
  } cases[] = {{"1", "0", false}, {"0", "2", false}, {"1", "2", true}, {"0", "2", false}};
  for (const auto& c : cases) {
    ASSERT_EQ(node_->SetProp("duty_cycling_period", c.period_s, false), vud::kErrNone);
    ASSERT_EQ(node_->SetProp("enable_duty_cycling", c.enable, true), vud::kErrNone);
    Settle();
    EXPECT_EQ(ceda_.duty_cycling_running(), c.running) << c.enable << " " << c.period_s;
  }
}

TEST_F(CEdaSensorTest, APausedMeasurementRepeatsTheLastGoodSampleEvery40Ms) {
  // Enabling starts the 2 s period at once.
  ASSERT_EQ(node_->SetProp("enable_duty_cycling", "1", true), vud::kErrNone);
  Settle();
  ASSERT_TRUE(ceda_.duty_cycling_running());
  StartSensor();
  Configure(25000000u);
  gsr_.Publish(Values(kReadings), vud::VudGetCurrentTimeNs());
  AdvanceMs(100);
  ASSERT_EQ(Published().size(), 1u);
  EXPECT_FALSE(ceda_.paused());

  // After 2 s the measurement pauses: the EDA sensor stops and the last
  // good sample comes again every 40 ms.
  AdvanceMs(2000);
  EXPECT_TRUE(ceda_.paused());
  EXPECT_FALSE(gsr_.active());
  (void)Published();
  AdvanceMs(1000);
  const auto repeated = Published();
  ASSERT_GE(repeated.size(), 24u);
  ASSERT_LE(repeated.size(), 26u);
  const CEdaSample want = Expected(25000000u, kReadings);
  for (const CEdaSample& s : repeated) {
    EXPECT_FLOAT_EQ(s.i, want.i);
    EXPECT_FLOAT_EQ(s.q, want.q);
  }
  EXPECT_LT(repeated.front().timestamp, repeated.back().timestamp);

  // After 4 s the EDA sensor runs again; the pause lasts until its first
  // samples arrive, and then only they are published.
  AdvanceMs(1000);
  EXPECT_TRUE(gsr_.active());
  EXPECT_TRUE(ceda_.paused());
  (void)Published();
  gsr_.Publish(Values(kOtherReadings), vud::VudGetCurrentTimeNs());
  EXPECT_FALSE(ceda_.paused());
  AdvanceMs(200);
  const auto fresh = Published();
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_FLOAT_EQ(fresh[0].i, Expected(25000000u, kOtherReadings).i);
}

}  // namespace
}  // namespace vek::sensors::eda
