// A scene's skin conductance through the front end into the continuous EDA
// sensor: the wearer of sim/scenes/skin-conductance-rise.scene under the
// AFE4510 model (its EDA step given the board's electrodes), the board's
// EDA sensor and PPG running on it as the image runs them, and the
// "Continuous EDA" sensor with the board's calibration turning the EDA
// samples into the skin's impedance. The conductance the off-body sensor
// derives from each sample (1e6 / |Z|) follows the scene's, a second at a
// time, and its responses are found where the scene placed them.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "sim_devices/sim_afe4510.h"
#include "sim_devices/sim_scene.h"
#include "testing/ppg_sim_fixture.h"
#include "vek/device/palvine/afe/eda_registry.h"
#include "vek/device/palvine/sim_scene_player.h"
#include "vek/sensors/afe/ti/gsr/gsr_sensor.h"
#include "vek/sensors/eda/ceda_sensor.h"
#include "vek/sensors/testing/source_sensor.h"

namespace vek::device::palvine::afe {
namespace {

using host::Scene;
using sensors::eda::CEdaSample;
using sensors::eda::CEdaSensor;
using CEdaClient = sensors::ClientBase<sensors::DefaultClientTraits<CEdaSample>>;

struct Reading {
  double t_s;       // into the scene
  double measured;  // uS
  double truth;     // uS
};

class EdaSceneSimTest : public testing::PpgSimFixture {
 protected:
  void SetUp() override {
    std::ifstream file(std::string(VEK_SCENES_DIR) + "/skin-conductance-rise.scene");
    host::SceneParse parse = host::ParseScene(file);
    ASSERT_TRUE(parse.scene.has_value()) << parse.error.reason;
    scene_ = std::move(*parse.scene);
    // The board's EDA node, its calibration's node, and the operation the
    // image matches for PPG with the EDA sensor beside it (forced from the
    // start): the EDA step every 5 ms, the optical phases every 40 ms.
    SetUpPipeline(
        VEK_AFE_EDA_REGISTRY
        "ecg_inp_matrix=8\necg_inm_matrix=16\necg_rld_matrix=0\n"
        "+/afe/0/ops\nforce_operation_id=110\n"
        "+/algo/ceda\nsubject_mapping=1\nenable_duty_cycling=0\nduty_cycling_period=15\n");
    ASSERT_EQ(
        sensors::afe::ti::ConfigEventManager<sensors::afe::ti::gsr::Config>::GetInstance().Init(),
        vud::kErrNone);
    ASSERT_EQ(gsr_.InitFromDevice(*device_), vud::kErrNone);
    start_ns_ = vud::VudGetCurrentTimeNs();
    model_.SetEdaMapping(host::BoardEdaMapping);
    model_.SetPhysiology(
        [this](uint64_t t) { return host::ScenePhysiology(scene_.StateAt(Seconds(t))); });
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    ASSERT_EQ(vud::VudRegistryMgr::FindNodeByPath(CEdaSensor::kRegistryPath, &node), vud::kErrNone);
    ceda_worker_ = NewWorker("ceda");
    ceda_.set_worker(ceda_worker_);
    ASSERT_EQ(ceda_.Init(node.get()), vud::kErrNone);
    client_worker_ = NewWorker("client");
    ASSERT_EQ(client_.Init(client_worker_.get()), vud::kErrNone);
  }
  void TearDown() override {
    (void)client_.Stop();
    Settle();
    client_.Deinit();
    sensors::testing::RunOnWorker(ceda_worker_.get(), [this] { ceda_.Deinit(); });
    if (gsr_.device() != nullptr) vud::VudSensorMgr::RemoveSensor(&gsr_);
    gsr_.Deinit();
    Settle();
    model_.SetPhysiology(nullptr);
    TearDownPipeline();
    sensors::afe::ti::ConfigEventManager<sensors::afe::ti::gsr::Config>::GetInstance().Deinit();
    client_worker_ = nullptr;
    ceda_worker_ = nullptr;
  }
  double Seconds(uint64_t t_ns) const {
    return t_ns > start_ns_ ? static_cast<double>(t_ns - start_ns_) / 1e9 : 0.0;
  }

  pw::log_host::ScopedCapture log_;
  Scene scene_;
  uint64_t start_ns_ = 0;
  sensors::afe::ti::gen2::afe4510::gsr::SensorImpl gsr_;
  refcount::reffed_ptr<vud::VudThreadWorker> ceda_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> client_worker_;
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

TEST_F(EdaSceneSimTest, TheSkinsConductanceAndItsResponsesReachTheContinuousEdaSensor) {
  // PPG as the watch always runs it, then the continuous EDA sensor's
  // client.
  Subscribe(ppg_.controller(), 40, 0, 0x10002);
  Subscribe(ppg_, 40, 200, 0x10001);
  Run(500);
  sensors::ClientDefaultConfig config;
  config.sampling_period_ns = static_cast<int64_t>(CEdaSensor::kGsrPeriodNs);
  config.reporting_mode = vud::kVudReportingModeContinuous;
  ASSERT_EQ(client_.Start(config), vud::kErrNone);
  Settle();
  Run(static_cast<uint32_t>(scene_.duration_s() * 1000) - 500);
  EXPECT_FALSE(log_.Contains("Got unaligned FIFO batch"));

  std::vector<Reading> readings;
  {
    std::lock_guard lock(mutex_);
    for (const CEdaSample& s : published_) {
      // A sample's eight readings span the 40 ms before its time.
      const double t = Seconds(s.timestamp) - 0.0175;
      if (t < 2) continue;  // the front end's restart into PPG with EDA
      const double g =
          1e6 / std::sqrt(static_cast<double>(s.i) * s.i + static_cast<double>(s.q) * s.q);
      readings.push_back({t, g, scene_.StateAt(t).skin_conductance_us});
    }
  }
  // 25 a second over the scene.
  ASSERT_GE(readings.size(), static_cast<size_t>((scene_.duration_s() - 3) * 24));

  double worst = 0, worst_at = 0, sum = 0;
  for (const Reading& r : readings) {
    const double e = std::fabs(r.measured - r.truth) / r.truth * 100;
    sum += e;
    if (e > worst) worst = e, worst_at = r.t_s;
  }
  std::printf(
      "continuous EDA: %zu samples, conductance error mean %.3f %%, largest %.3f %% at %.1f s\n",
      readings.size(), sum / static_cast<double>(readings.size()), worst, worst_at);
  for (size_t m = 0; m * 60 < scene_.duration_s(); ++m) {
    double measured = 0, truth = 0;
    int n = 0;
    for (const Reading& r : readings) {
      if (r.t_s < static_cast<double>(m) * 60 || r.t_s >= static_cast<double>(m + 1) * 60) continue;
      measured += r.measured, truth += r.truth, ++n;
    }
    if (n > 0)
      std::printf("  minute %zu: %.3f uS, the scene's %.3f uS\n", m, measured / n, truth / n);
  }
  // The skin's conductance within 1 % (the electrodes' model and the
  // calibration invert each other; what is left is the converter's codes
  // and the float arithmetic).
  EXPECT_LT(worst, 1.0);

  // Every response the scene placed is seen within 3 s of its onset, and
  // nothing else.
  std::vector<double> times, values;
  for (const Reading& r : readings) times.push_back(r.t_s), values.push_back(r.measured);
  const std::vector<double> found = host::SkinConductanceResponses(times, values);
  std::vector<double> onsets;
  for (double t : scene_.eda_onsets_s) {
    if (t > 2) onsets.push_back(t);
  }
  size_t matched = 0;
  for (double onset : onsets) {
    const bool seen = std::any_of(found.begin(), found.end(),
                                  [onset](double p) { return p >= onset && p <= onset + 3; });
    EXPECT_TRUE(seen) << "the response at " << onset << " s";
    matched += seen ? 1 : 0;
  }
  std::printf("skin-conductance responses: %zu in the scene, %zu found, %zu of them matched\n",
              onsets.size(), found.size(), matched);
  EXPECT_EQ(found.size(), onsets.size());
}

}  // namespace
}  // namespace vek::device::palvine::afe
