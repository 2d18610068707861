// The fused temperature sensors on the framework, over a stand-in heat-flux
// sensor: values through their typed clients, the heat-flux client's start
// and delayed stop, and the skin sensor's coefficients from its node and
// the factory node.

#include "vek/sensors/fused_temp/sensor.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "vek/sensors/skintemp/client.h"
#include "vek/sensors/testing/source_sensor.h"
#include "vud/testing/vud_sensor_test_util.h"

namespace vek::sensors::fused_temp {
namespace {

using sensors::testing::AddRegistryNode;
using sensors::testing::RunOnWorker;
using sensors::testing::SourceSensor;
using Props = std::vector<std::pair<const char*, const char*>>;

vud::VudApPowerState g_state = vud::kVudApPowerUnknown;
vud::VudApPowerState TestState() { return g_state; }

// The registry's values for the skin sensor's node.
const Props kRegistryDefaults = {
    {"skin_temp_bot_coeff", "1.0"},       {"skin_temp_heat_flow_coeff", "-0.41"},
    {"skin_temp_offset", "-0.1"},         {"amb_temp_top_coeff", "0.98"},
    {"amb_temp_heat_flow_coeff", "0.39"}, {"amb_temp_offset", "0.08"},
    {"amb_compensation_skin_coeff", "1"}, {"amb_compensation_amb_coeff", "0.45"},
    {"amb_compensation_scale", "1.37"}};

struct Received {
  float value;
  uint8_t accuracy;
  uint64_t timestamp;
};

class Sink {
 public:
  FusedTemperatureClient::SampleCallback Callback() {
    return [this](FusedTemperatureClient::Iterator* it) {
      std::lock_guard lock(mutex_);
      while (const vud::VudSampleEventNew* e = it->GetNext())
        received_.push_back({e->values[0], static_cast<uint8_t>(e->accuracy), e->timestamp_ns});
    };
  }
  std::vector<Received> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(received_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Received> received_;
};

class FusedSensorTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    g_state = vud::kVudApPowerUnknown;
    source_worker_ = NewWorker("heat_flux");
    heat_flux_.set_worker(source_worker_);
    ASSERT_EQ(heat_flux_.Init(nullptr), vud::kErrNone);
    worker_ = NewWorker("fused");
    client_worker_ = NewWorker("client");
    algo_.SetApStateSource(&TestState);
  }

  void TearDown() override {
    for (FusedTemperatureClient* c : Clients()) {
      (void)c->Stop();
      Settle();
      c->Deinit();
    }
    Settle();
    RunOnWorker(worker_.get(), [this] {
      for (FusedTemperatureSensorBase* s : Sensors()) s->Deinit();
      algo_.DeinitForTest();
    });
    heat_flux_.Deinit();
    Settle();
    nodes_.clear();
    vud::VudRegistryMgr::Deinit();
    client_worker_ = nullptr;
    worker_ = nullptr;
    source_worker_ = nullptr;
    SensorFixture::TearDown();
  }

  std::vector<FusedTemperatureSensorBase*> Sensors() { return {&ambient_, &skin_, &flow_}; }
  std::vector<FusedTemperatureClient*> Clients() {
    return {&ambient_client_, &skin_client_, &flow_client_};
  }

  void AddNode(const char* path, const Props& props) {
    nodes_.push_back(AddRegistryNode(path, props));
  }

  vud::VudErr InitSkin() {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    (void)vud::VudRegistryMgr::FindNodeByPath(FusedSkinTemperatureSensor::kRegistryPath, &node);
    skin_.set_worker(worker_);
    vud::VudErr err = vud::kErrNone;
    RunOnWorker(worker_.get(), [&] { err = skin_.Init(node.get()); });
    return err;
  }

  void InitAll() {
    AddNode(FusedSkinTemperatureSensor::kRegistryPath, kRegistryDefaults);
    ASSERT_EQ(InitSkin(), vud::kErrNone);
    for (FusedTemperatureSensorBase* s : {static_cast<FusedTemperatureSensorBase*>(&ambient_),
                                          static_cast<FusedTemperatureSensorBase*>(&flow_)}) {
      s->set_worker(worker_);
      vud::VudErr err = vud::kErrNone;
      RunOnWorker(worker_.get(), [&] { err = s->Init(nullptr); });
      ASSERT_EQ(err, vud::kErrNone);
    }
    for (FusedTemperatureClient* c : Clients())
      ASSERT_EQ(c->Init(client_worker_.get()), vud::kErrNone);
  }

  void StartClient(FusedTemperatureClient& client) {
    ClientDefaultConfig config;
    config.sampling_period_ns = static_cast<int64_t>(kInputPeriodNs);
    config.reporting_mode = vud::kVudReportingModeOnChange;
    ASSERT_EQ(client.Start(config), vud::kErrNone);
    Settle();
  }

  void Input(float bottom, float top, vud::VudApPowerState state) {
    g_state = state;
    heat_flux_.Publish({bottom, top}, vud::VudGetCurrentTimeNs());
    AdvanceMs(10);
    Settle();
  }

  FusedTemperatureAlgorithm algo_;
  SourceSensor heat_flux_{skintemp::kHeatFluxSensorName, 72, 2};
  FusedAmbientTemperatureSensor ambient_{algo_};
  FusedSkinTemperatureSensor skin_{algo_};
  HeatFlowMetricSensor flow_{algo_};
  Sink ambient_sink_, skin_sink_, flow_sink_;
  FusedAmbientTemperatureClient ambient_client_{ambient_sink_.Callback()};
  FusedSkinTemperatureClient skin_client_{skin_sink_.Callback()};
  FusedTemperatureClient flow_client_{kHeatFlowMetricName, flow_sink_.Callback()};
  std::vector<refcount::reffed_ptr<vud::VudRegistryNode>> nodes_;
  refcount::reffed_ptr<vud::VudThreadWorker> source_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> client_worker_;
};

TEST_F(FusedSensorTest, ClientsReceiveTheFusedValuesFromTheHeatFluxSensor) {
  InitAll();
  EXPECT_EQ(ambient_.type, 75u);
  EXPECT_EQ(skin_.type, 76u);
  EXPECT_EQ(flow_.type, 77u);
  EXPECT_EQ(heat_flux_.starts.load(), 0);
  for (FusedTemperatureClient* c : Clients()) StartClient(*c);
  // One heat-flux client for all three, every 2 s.
  EXPECT_EQ(heat_flux_.starts.load(), 1);
  EXPECT_EQ(heat_flux_.period_ns(), static_cast<int64_t>(kInputPeriodNs));
  EXPECT_TRUE(algo_.clients_started());
  EXPECT_TRUE(heat_flux_.active());

  Input(33.0f, 31.0f, vud::kVudApPowerSuspend);
  Input(33.0f, 32.0f, vud::kVudApPowerOn);
  const auto ambient = ambient_sink_.Take();
  const auto skin = skin_sink_.Take();
  const auto flow = flow_sink_.Take();
  ASSERT_EQ(ambient.size(), 2u);
  ASSERT_EQ(skin.size(), 2u);
  ASSERT_EQ(flow.size(), 2u);
  // The registry's coefficients reach the formulas.
  EXPECT_NEAR(ambient[1].value, 0.08 + 0.98 * 32.0 + 0.39 * (32.0 - 33.0), 1e-4);
  EXPECT_EQ(ambient[1].accuracy, 4);
  const double top = 0.997 * 31.0 + 0.003000021 * 32.0;
  EXPECT_NEAR(skin[0].value, 1.37 * (33.0 - 0.45 * (31.0 - 25.0)), 1e-4);
  EXPECT_NEAR(skin[1].value, 1.37 * (33.0 - 0.45 * (top - 25.0)), 1e-3);
  // Suspended, then on: the metric is the difference of differences.
  EXPECT_EQ(flow[0].accuracy, 1);
  EXPECT_EQ(flow[1].accuracy, 4);
  EXPECT_FLOAT_EQ(flow[1].value, 1.0f);
  EXPECT_EQ(flow[1].timestamp, ambient[1].timestamp);

  // The last client's stop ends the heat-flux input 4 s later, not before.
  for (FusedTemperatureClient* c : Clients()) {
    ASSERT_EQ(c->Stop(), vud::kErrNone);
    Settle();
  }
  EXPECT_TRUE(algo_.started().none());
  AdvanceMs(3'900);
  Settle();
  EXPECT_TRUE(heat_flux_.active());
  AdvanceMs(200);
  Settle();
  EXPECT_FALSE(heat_flux_.active());
  EXPECT_FALSE(algo_.clients_started());
}

TEST_F(FusedSensorTest, SkinCoefficientsFromTheNodeThenTheFactoryNode) {
  // Built-in defaults under a node with two keys; the factory node
  // overrides one of them and one more.
  AddNode(FusedSkinTemperatureSensor::kRegistryPath,
          {{"amb_temp_offset", "0.5"}, {"amb_compensation_scale", "1.37"}});
  AddNode("/fac_cal/algo/fused_temp/skin",
          {{"amb_temp_offset", "0.25"}, {"skin_temp_offset", "-0.3"}});
  ASSERT_EQ(InitSkin(), vud::kErrNone);
  EXPECT_FLOAT_EQ(skin_.ambient_config().offset, 0.25f);
  EXPECT_FLOAT_EQ(skin_.skin_config().offset, -0.3f);
  EXPECT_FLOAT_EQ(skin_.compensation_config().scale, 1.37f);
  EXPECT_FLOAT_EQ(skin_.ambient_config().top_coeff, 0.98f);
  EXPECT_FLOAT_EQ(skin_.compensation_config().ambient_coeff, 0.55f);

  // A change of the node loads the configuration again (the factory value
  // still wins for its key).
  ASSERT_EQ(nodes_[0]->SetProp("amb_compensation_amb_coeff", "0.45", true), vud::kErrNone);
  Settle();
  EXPECT_FLOAT_EQ(skin_.compensation_config().ambient_coeff, 0.45f);
  EXPECT_FLOAT_EQ(skin_.ambient_config().offset, 0.25f);
}

TEST_F(FusedSensorTest, SkinConfigurationFailures) {
  // No node: 7.
  EXPECT_EQ(InitSkin(), vud::kErrNotFound);
  RunOnWorker(worker_.get(), [this] { skin_.Deinit(); });
  // A key that is no number stops the loading there: later keys keep their
  // values.
  AddNode(
      FusedSkinTemperatureSensor::kRegistryPath,
      {{"skin_temp_offset", "0.7"}, {"amb_temp_top_coeff", "warm"}, {"amb_temp_offset", "0.9"}});
  EXPECT_EQ(InitSkin(), vud::kErrInvalidArg);
  EXPECT_FLOAT_EQ(skin_.skin_config().offset, 0.7f);
  EXPECT_FLOAT_EQ(skin_.ambient_config().top_coeff, 0.98f);
  EXPECT_FLOAT_EQ(skin_.ambient_config().offset, 0.08f);
}

}  // namespace
}  // namespace vek::sensors::fused_temp
