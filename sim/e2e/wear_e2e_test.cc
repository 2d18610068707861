// The wear sensors end to end: the host image offers "Continuous EDA",
// "Low latency off body detect", "On desk" and "HeartRate"; an
// application-processor client subscribes to the off-body and heart-rate
// sensors and follows the registry's "forced_state" as the application
// processor's developer settings set it: forced on the body, the off-body
// sensor says 1.0 and the desk clears; forced off, it says 0.0, the desk
// follows after its timeout and the heart-rate sensor publishes one
// heart rate of 0 with accuracy 0. In the image's wear test configuration
// a built-in nanoapp publishes heart rates, which reach the client with
// their accuracy on the wrist and with accuracy 0 off it.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_processes.h"
#include "pathroot/pathroot.h"
#include "sensor_stream.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using vud_tool::ChannelClient;

constexpr uint32_t kHeartRateType = 41;
constexpr uint32_t kOffBodyType = 50;
constexpr uint32_t kOnDeskType = 60;

// The samples of one sensor type, with their accuracy.
class TypedCollector {
 public:
  void Add(const vud_tool::SampleBatch& batch) {
    std::lock_guard lock(mutex_);
    for (const auto& s : batch.samples) samples_[batch.sensor_type].push_back(s);
    changed_.notify_all();
  }
  // Waits until a sample of `type` has `value` as its first value (and
  // `accuracy`, when given).
  bool WaitFor(uint32_t type, float value, std::chrono::seconds limit = 20s,
               std::optional<uint8_t> accuracy = std::nullopt) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& s : samples_[type]) {
        if (!s.values.empty() && s.values[0] == value && (!accuracy || s.accuracy == *accuracy)) {
          return true;
        }
      }
      return false;
    });
  }
  std::vector<vud_tool::Sample> Take(uint32_t type) {
    std::lock_guard lock(mutex_);
    return std::exchange(samples_[type], {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<uint32_t, std::vector<vud_tool::Sample>> samples_;
};

class WearE2eTest : public SimulatedWatchTest {};

TEST_F(WearE2eTest, OffBodyOnDeskAndHeartRateFollowTheForcedState) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));

  std::string error;
  std::unique_ptr<ChannelClient> client = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(client, nullptr) << error;
  const int32_t ceda = FindSensor(*client, "Continuous EDA", "Norvale");
  const int32_t off_body = FindSensor(*client, "Low latency off body detect", "Norvale");
  const int32_t on_desk = FindSensor(*client, "On desk", "Norvale");
  const int32_t heart_rate = FindSensor(*client, "HeartRate", "Norvale");
  ASSERT_NE(ceda, -1) << Output();
  ASSERT_NE(off_body, -1) << Output();
  ASSERT_NE(on_desk, -1) << Output();
  ASSERT_NE(heart_rate, -1) << Output();
  for (const auto& [handle, type] : {std::pair{ceda, 65}, std::pair{off_body, 50},
                                     std::pair{on_desk, 60}, std::pair{heart_rate, 41}}) {
    vud_tool::SensorInfo info;
    ASSERT_EQ(client->GetSensorInfo(handle, &info), vud::kErrNone);
    EXPECT_EQ(info.type, type) << info.name;
  }

  TypedCollector samples;
  client->SetSampleHandler([&](const vud_tool::SampleBatch& batch) { samples.Add(batch); });
  uint32_t off_body_id = 0;
  uint32_t on_desk_id = 0;
  uint32_t heart_rate_id = 0;
  vud_tool::SamplingRequest on_change{.period_ns = 1000000000, .reporting_mode = 2};
  ASSERT_EQ(client->StartSampling(off_body, on_change, &off_body_id), vud::kErrNone);
  ASSERT_EQ(client->StartSampling(on_desk, on_change, &on_desk_id), vud::kErrNone);
  ASSERT_EQ(client->StartSampling(heart_rate, on_change, &heart_rate_id), vud::kErrNone);

  // Worn: forced on the body.
  ASSERT_EQ(client->RegistrySet("/algo/obd", {{"forced_state", "2"}}), vud::kErrNone);
  ASSERT_TRUE(samples.WaitFor(kOffBodyType, 1.0f)) << Output();
  ASSERT_TRUE(samples.WaitFor(kOnDeskType, 1.0f)) << Output();
  (void)samples.Take(kHeartRateType);

  // Taken off and laid down: off the body at once, on the desk, and the
  // heart rate's no-contact sample.
  ASSERT_EQ(client->RegistrySet("/algo/obd", {{"forced_state", "1"}}), vud::kErrNone);
  ASSERT_TRUE(samples.WaitFor(kOffBodyType, 0.0f)) << Output();
  ASSERT_TRUE(samples.WaitFor(kOnDeskType, 0.0f)) << Output();
  ASSERT_TRUE(samples.WaitFor(kHeartRateType, 0.0f)) << Output();
  const std::vector<vud_tool::Sample> hr = samples.Take(kHeartRateType);
  ASSERT_FALSE(hr.empty());
  EXPECT_EQ(hr.back().values, (std::vector<float>{0.0f, 0.0f}));
  EXPECT_EQ(hr.back().accuracy, 0);
  const std::vector<vud_tool::Sample> decisions = samples.Take(kOffBodyType);
  EXPECT_EQ(decisions.front().values[0], 1.0f);
  EXPECT_EQ(decisions.back().values[0], 0.0f);

  EXPECT_EQ(client->StopSampling(heart_rate, heart_rate_id), vud::kErrNone);
  EXPECT_EQ(client->StopSampling(on_desk, on_desk_id), vud::kErrNone);
  EXPECT_EQ(client->StopSampling(off_body, off_body_id), vud::kErrNone);
}

// The heart rates 70, 72 and 75 of the test configuration's nanoapp, in
// order, as the client received them.
std::vector<uint8_t> TripleAccuracies(const std::vector<vud_tool::Sample>& hr) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 2 < hr.size(); ++i) {
    if (hr[i].values.size() == 2 && hr[i].values[0] == 70.0f && hr[i + 1].values[0] == 72.0f &&
        hr[i + 2].values[0] == 75.0f) {
      EXPECT_EQ(hr[i].accuracy, hr[i + 2].accuracy);
      out.push_back(hr[i].accuracy);
    }
  }
  return out;
}

TEST_F(WearE2eTest, NanoappHeartRatesArriveWithTheirAccuracyOnTheWristOnly) {
  StartFirmware(VEK_WEAR_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  ASSERT_TRUE(WaitForOutput("Wear test nanoapp started: 1", 20s)) << Output();

  std::string error;
  std::unique_ptr<ChannelClient> client = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(client, nullptr) << error;
  const int32_t off_body = FindSensor(*client, "Low latency off body detect", "Norvale");
  const int32_t heart_rate = FindSensor(*client, "HeartRate", "Norvale");
  ASSERT_NE(off_body, -1) << Output();
  ASSERT_NE(heart_rate, -1) << Output();
  TypedCollector samples;
  client->SetSampleHandler([&](const vud_tool::SampleBatch& batch) { samples.Add(batch); });
  uint32_t off_body_id = 0;
  uint32_t heart_rate_id = 0;
  vud_tool::SamplingRequest on_change{.period_ns = 1000000000, .reporting_mode = 2};
  ASSERT_EQ(client->StartSampling(off_body, on_change, &off_body_id), vud::kErrNone);
  ASSERT_EQ(client->StartSampling(heart_rate, on_change, &heart_rate_id), vud::kErrNone);

  // On the wrist (and so off the desk): the nanoapp's accuracy, 2.
  ASSERT_EQ(client->RegistrySet("/algo/obd", {{"forced_state", "2"}}), vud::kErrNone);
  ASSERT_TRUE(samples.WaitFor(kOffBodyType, 1.0f)) << Output();
  ASSERT_TRUE(samples.WaitFor(kHeartRateType, 75.0f, 20s, 2)) << Output();
  std::vector<uint8_t> accuracies = TripleAccuracies(samples.Take(kHeartRateType));
  ASSERT_FALSE(accuracies.empty());
  EXPECT_EQ(accuracies.back(), 2);

  // Off the wrist, with the desk's gating off so that readings still come:
  // accuracy 0.
  ASSERT_EQ(client->RegistrySet("/settings", {{"enable_od_control", "0"}}), vud::kErrNone);
  ASSERT_EQ(client->RegistrySet("/algo/obd", {{"forced_state", "1"}}), vud::kErrNone);
  ASSERT_TRUE(samples.WaitFor(kOffBodyType, 0.0f)) << Output();
  ASSERT_TRUE(samples.WaitFor(kHeartRateType, 75.0f, 20s, 0)) << Output();
  (void)samples.Take(kHeartRateType);
  ASSERT_TRUE(samples.WaitFor(kHeartRateType, 75.0f, 20s, 0)) << Output();
  accuracies = TripleAccuracies(samples.Take(kHeartRateType));
  for (uint8_t a : accuracies) EXPECT_EQ(a, 0);

  EXPECT_EQ(client->StopSampling(heart_rate, heart_rate_id), vud::kErrNone);
  EXPECT_EQ(client->StopSampling(off_body, off_body_id), vud::kErrNone);
}

// The replay "worn -> removed -> worn" played on the chip models: the front
// end's contact script takes the watch off the wrist and puts it back, the
// IMU's script swings the arm while it is put on. The off-body sensor's own
// decisions (no forced state) follow, each once, and the heart rates of the
// test configuration's nanoapp lose their accuracy while it is off.
class WearReplayE2eTest : public WearE2eTest {
 protected:
  static constexpr char kAfeScript[] = "/afe_contact.txt";
  static constexpr char kImuScript[] = "/imu_script.txt";
  void SetUp() override {
    WearE2eTest::SetUp();
    ::setenv("VEK_SIM_AFE_SCRIPT", kAfeScript, 1);
    ::setenv("VEK_SIM_IMU_SCRIPT", kImuScript, 1);
  }
  void TearDown() override {
    ::unsetenv("VEK_SIM_AFE_SCRIPT");
    ::unsetenv("VEK_SIM_IMU_SCRIPT");
    WearE2eTest::TearDown();
  }
  // Removed at `off_s`, worn again at `on_s`; still on the wrist (1 g along
  // z) but for a 3 s swing of the arm while it is put on.
  static void PlayReplay(double off_s, double on_s, double end_s) {
    std::ostringstream imu;
    imu << "# seconds  x  y  z (g)\n";
    constexpr double kPi = 3.14159265358979323846;
    for (double t = 0; t <= end_s; t += 0.01) {
      const bool swing = t >= on_s - 3.0 && t < on_s;
      const double a = swing ? 0.6 * std::sin(2 * kPi * t) : 0.0;
      imu << t << ' ' << a << ' ' << -a << ' ' << 1.0 << '\n';
    }
    WriteInPlace(kImuScript, imu.str());
    std::ostringstream afe;
    afe << "# seconds  contact\n0 on\n" << off_s << " off\n" << on_s << " on\n";
    WriteInPlace(kAfeScript, afe.str());
  }
};

TEST_F(WearReplayE2eTest, DecisionsAndHeartRateAccuracyFollowTheChipModels) {
  StartFirmware(VEK_WEAR_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  ASSERT_TRUE(WaitForOutput("Wear test nanoapp started: 1", 20s)) << Output();

  std::string error;
  std::unique_ptr<ChannelClient> client = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(client, nullptr) << error;
  const int32_t off_body = FindSensor(*client, "Low latency off body detect", "Norvale");
  const int32_t heart_rate = FindSensor(*client, "HeartRate", "Norvale");
  ASSERT_NE(off_body, -1) << Output();
  ASSERT_NE(heart_rate, -1) << Output();
  // The desk's gating off, so that heart rates still come off the wrist.
  ASSERT_EQ(client->RegistrySet("/settings", {{"enable_od_control", "0"}}), vud::kErrNone);
  TypedCollector samples;
  client->SetSampleHandler([&](const vud_tool::SampleBatch& batch) { samples.Add(batch); });
  uint32_t off_body_id = 0;
  uint32_t heart_rate_id = 0;
  vud_tool::SamplingRequest on_change{.period_ns = 1000000000, .reporting_mode = 2};
  ASSERT_EQ(client->StartSampling(off_body, on_change, &off_body_id), vud::kErrNone);
  ASSERT_EQ(client->StartSampling(heart_rate, on_change, &heart_rate_id), vud::kErrNone);

  // Worn: the chip sees skin and a pulse.
  ASSERT_TRUE(samples.WaitFor(kOffBodyType, 1.0f, 30s)) << Output();
  ASSERT_TRUE(samples.WaitFor(kHeartRateType, 75.0f, 20s, 2)) << Output();
  (void)samples.Take(kOffBodyType);
  (void)samples.Take(kHeartRateType);

  PlayReplay(2.0, 12.0, 25.0);
  ASSERT_TRUE(WaitForOutput("AFE contact script /afe_contact.txt: 3 changes, playing", 10s))
      << Output();
  // Removed: off the body, the nanoapp's readings with accuracy 0.
  ASSERT_TRUE(samples.WaitFor(kOffBodyType, 0.0f, 30s)) << Output();
  ASSERT_TRUE(samples.WaitFor(kHeartRateType, 75.0f, 20s, 0)) << Output();
  // Worn again.
  ASSERT_TRUE(samples.WaitFor(kOffBodyType, 1.0f, 60s)) << Output();
  const std::vector<vud_tool::Sample> decisions = samples.Take(kOffBodyType);
  std::vector<float> values;
  for (const auto& d : decisions) values.push_back(d.values.at(0));
  EXPECT_EQ(values, (std::vector<float>{0.0f, 1.0f})) << "each decision once";
  (void)samples.Take(kHeartRateType);
  ASSERT_TRUE(samples.WaitFor(kHeartRateType, 75.0f, 20s, 2)) << Output();

  EXPECT_EQ(client->StopSampling(heart_rate, heart_rate_id), vud::kErrNone);
  EXPECT_EQ(client->StopSampling(off_body, off_body_id), vud::kErrNone);
}

}  // namespace
}  // namespace vek::e2e
