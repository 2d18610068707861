// The on-desk sensor on the framework, over a stand-in off-body sensor and
// the front end's operations: the desk timeout on a framework timer (longer
// under an exercise heart-rate operation), the charger, and its off-body
// client following its own start and stop.

#include "vek/sensors/obd/on_desk_sensor.h"

#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "vek/sensors/afe/ti/config_event.h"
#include "vek/sensors/obd/llob_sensor.h"
#include "vek/sensors/testing/source_sensor.h"
#include "vud/testing/vud_sensor_test_util.h"

namespace vek::sensors::obd {
namespace {

using sensors::testing::AddRegistryNode;
using sensors::testing::SourceSensor;
namespace ti = afe::ti;

constexpr uint64_t kSecond = vud::kVudTicksPerSecond;

// One channel on phase 1 with its ambient reading on phase 0, for wear
// detection or for exercise heart rate.
constexpr ti::ops::ChannelContext kWearChannel{0, 1u << 0, {0, -1}, 1, 0, 0b0001};
constexpr ti::ops::ChannelContext kExerciseChannel{
    0, OnDeskSensor::kUsageExerciseHeartRate, {0, -1}, 1, 0, 0b0001};

ti::PpgConfig Operation(ti::ops::OperationId id, const ti::ops::ChannelContext& channel) {
  ti::PpgConfig c;
  c.phase_count = 2;
  c.op.id = id;
  c.op.channel_contexts = pw::span<const ti::ops::ChannelContext>(&channel, 1);
  c.phases[0].tia[0].fifo_sample_ids = {0, -1, -1, -1};
  c.phases[1].tia[0].fifo_sample_ids = {-1, 1, -1, -1};
  return c;
}

struct DeskRecord {
  uint64_t timestamp;
  float values[1];
  uint8_t accuracy;
};
using DeskClient =
    ClientBase<DefaultClientTraits<DeskRecord, SampleEventsWithAccuracyIteratorImpl<DeskRecord>>>;

class OnDeskSensorTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(ti::ConfigEventManager<ti::PpgConfig>::GetInstance().Init(), vud::kErrNone);
    node_ =
        AddRegistryNode(OnDeskSensor::kRegistryPath, {{"forced_state", "0"}, {"debug_mode", "0"}});
    settings_ = AddRegistryNode("/settings", {{"charger_online", "0"}});
    source_worker_ = NewWorker("sources");
    obd_.set_worker(source_worker_);
    ASSERT_EQ(obd_.Init(nullptr), vud::kErrNone);
    desk_worker_ = NewWorker("desk");
    desk_.set_worker(desk_worker_);
    ASSERT_EQ(desk_.Init(node_.get()), vud::kErrNone);
    client_worker_ = NewWorker("client");
    ASSERT_EQ(client_.Init(client_worker_.get()), vud::kErrNone);
    ClientDefaultConfig config;
    config.reporting_mode = vud::kVudReportingModeOnChange;
    ASSERT_EQ(client_.Start(config), vud::kErrNone);
    Settle();
    ASSERT_TRUE(obd_.active());
  }

  void TearDown() override {
    (void)client_.Stop();
    Settle();
    client_.Deinit();
    sensors::testing::RunOnWorker(desk_worker_.get(), [this] { desk_.Deinit(); });
    obd_.Deinit();
    Settle();
    ti::ConfigEventManager<ti::PpgConfig>::GetInstance().Deinit();
    node_ = nullptr;
    settings_ = nullptr;
    vud::VudRegistryMgr::Deinit();
    client_worker_ = nullptr;
    desk_worker_ = nullptr;
    source_worker_ = nullptr;
    SensorFixture::TearDown();
  }

  void OffBody(float value) {
    obd_.Publish({value}, vud::VudGetCurrentTimeNs());
    AdvanceTicks(kSecond / 100);
    Settle();
  }

  std::vector<DeskRecord> Published() {
    std::lock_guard lock(mutex_);
    return published_;
  }
  std::vector<float> Values() {
    std::vector<float> out;
    for (const DeskRecord& r : Published()) out.push_back(r.values[0]);
    return out;
  }

  refcount::reffed_ptr<vud::VudRegistryNode> node_;
  refcount::reffed_ptr<vud::VudRegistryNode> settings_;
  refcount::reffed_ptr<vud::VudThreadWorker> source_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> desk_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> client_worker_;
  SourceSensor obd_{kLowLatencyObdSensorName, LlobSensor::kType, 1};
  OnDeskSensor desk_{OnDeskState::Config{}};
  std::mutex mutex_;
  std::vector<DeskRecord> published_;
  DeskClient client_{kOnDeskSensorName,
                     [this](DeskClient::Iterator* it) {
                       std::lock_guard lock(mutex_);
                       while (const DeskRecord* r = it->GetNext()) published_.push_back(*r);
                     },
                     0};
};

TEST_F(OnDeskSensorTest, OffTheBodyForTheTimeoutPutsTheWatchOnTheDesk) {
  const struct {
    const ti::ops::ChannelContext& channel;
    uint64_t timeout_s;
  } cases[] = {
      {kWearChannel, 3},
      {kExerciseChannel, 30},
      {kWearChannel, 3},
  };
  ti::ops::OperationId id = 40;
  for (const auto& c : cases) {
    ASSERT_EQ(ti::ConfigEventManager<ti::PpgConfig>::GetInstance().DispatchConfigEvent(
                  Operation(id++, c.channel)),
              vud::kErrNone);
    Settle();
    EXPECT_EQ(desk_.state().timeout_s(), c.timeout_s);
    OffBody(1.0f);
    ASSERT_EQ(Values().back(), 1.0f) << c.timeout_s;
    const size_t before = Published().size();
    OffBody(0.0f);
    AdvanceTicks(c.timeout_s * kSecond - kSecond / 2);
    Settle();
    EXPECT_EQ(Published().size(), before) << c.timeout_s;
    AdvanceTicks(kSecond);
    Settle();
    ASSERT_EQ(Published().size(), before + 1) << c.timeout_s;
    EXPECT_EQ(Published().back().values[0], 0.0f);
    EXPECT_EQ(Published().back().accuracy, 4);
  }
}

TEST_F(OnDeskSensorTest, TheChargerPutsTheWatchOnTheDeskAndPausesTheOffBodyClient) {
  OffBody(1.0f);
  ASSERT_EQ(settings_->SetProp("charger_online", "1", true), vud::kErrNone);
  AdvanceMs(5);
  EXPECT_EQ(Values(), (std::vector<float>{1.0f, 0.0f}));
  EXPECT_FALSE(obd_.active());
  ASSERT_EQ(settings_->SetProp("charger_online", "0", true), vud::kErrNone);
  AdvanceMs(5);
  EXPECT_TRUE(obd_.active());
  EXPECT_EQ(Values(), (std::vector<float>{1.0f, 0.0f}));

  // The sensor's stop ends its subscription.
  ASSERT_EQ(client_.Stop(), vud::kErrNone);
  Settle();
  EXPECT_FALSE(obd_.active());
}

}  // namespace
}  // namespace vek::sensors::obd
