// The magnetometer end to end: the firmware's host image runs the MMC3630
// driver on the two chip models of its sensor I2C bus, the link driver runs
// beside it, and the test, as an application-processor client, finds the
// primary "Magnetometer Sensor" (type 6), samples it at 10 Hz and compares
// what arrives with the host image's scene: the earth's field turned by the
// swaying watch, without chip 0's 40 uT bridge offset.
//
// The processes run on the wall clock; sample timestamps are the MCU's, so
// the scene is matched at the best time offset. The waits only bound how
// long a broken system may take to fail.

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_processes.h"
#include "sim_devices/sim_mmc3630.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using device::palvine::host::MagScene;
using device::palvine::host::SimulatedMagScene;
using vud_tool::ChannelClient;

constexpr uint64_t kMs = 1'000'000;
constexpr int32_t kPrimaryMagType = 6;

class Received {
 public:
  void Add(const vud_tool::SampleBatch& batch) {
    std::lock_guard lock(mutex_);
    for (const auto& s : batch.samples) samples_.push_back(s);
    changed_.notify_all();
  }
  bool WaitForSpan(uint64_t span_ns) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] {
      return samples_.size() > 1 &&
             samples_.back().timestamp_ns - samples_.front().timestamp_ns >= span_ns;
    });
  }
  std::vector<vud_tool::Sample> Get() {
    std::lock_guard lock(mutex_);
    return samples_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<vud_tool::Sample> samples_;
};

class MagE2eTest : public SimulatedWatchTest {};

TEST_F(MagE2eTest, ApClientReceivesTheSceneWithoutTheBridgeOffset) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  auto [status, output] = RunProgram(VEK_VUD_TOOL, "registry-set / loaded=1");
  for (int i = 0; i < 5 && status != 0; ++i) {
    std::tie(status, output) = RunProgram(VEK_VUD_TOOL, "registry-set / loaded=1");
  }
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(WaitForOutput("Initial state for device #0", 20s)) << Output();
  ASSERT_TRUE(WaitForOutput("\"VUD Ready\"", 20s));

  std::string error;
  std::unique_ptr<ChannelClient> client = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(client, nullptr) << error;
  std::vector<int32_t> sensors;
  ASSERT_EQ(client->SensorList(&sensors), vud::kErrNone);
  int32_t mag = -1;
  for (int32_t handle : sensors) {
    vud_tool::SensorInfo info;
    if (client->GetSensorInfo(handle, &info) == vud::kErrNone &&
        info.name == "Magnetometer Sensor" && info.type == kPrimaryMagType) {
      mag = handle;
    }
  }
  ASSERT_NE(mag, -1) << "no primary Magnetometer Sensor among the sensors";
  Received received;
  client->SetSampleHandler([&](const vud_tool::SampleBatch& batch) { received.Add(batch); });
  uint32_t id = 0;
  ASSERT_EQ(client->StartSampling(mag, {.period_ns = 100 * kMs}, &id), vud::kErrNone);
  ASSERT_TRUE(received.WaitForSpan(4000 * kMs));
  EXPECT_EQ(client->StopSampling(mag, id), vud::kErrNone);
  std::vector<vud_tool::Sample> samples = received.Get();
  ASSERT_GT(samples.size(), 30u);

  // The scene as the host image builds it (the same code, in this process).
  const MagScene& scene = SimulatedMagScene();
  double best_error = 1e9;
  int64_t best_offset = 0;
  for (int64_t offset = -2000; offset < 2000; offset += 5) {
    double sum = 0;
    for (const auto& s : samples) {
      ASSERT_EQ(s.values.size(), 3u);
      const int64_t t = static_cast<int64_t>(s.timestamp_ns) + offset * static_cast<int64_t>(kMs);
      const MagScene::Vec3 want = scene.FieldAt(t < 0 ? 0 : static_cast<uint64_t>(t));
      const double dx = s.values[0] - want.x;
      const double dy = s.values[1] - want.y;
      const double dz = s.values[2] - want.z;
      sum += dx * dx + dy * dy + dz * dz;
    }
    const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
    if (rms < best_error) {
      best_error = rms;
      best_offset = offset;
    }
  }
  // A 40 uT offset left in would show as an error of about 69 uT.
  EXPECT_LT(best_error, 1.5) << "offset " << best_offset << " ms";
  for (size_t i = 1; i < samples.size(); ++i) {
    ASSERT_GT(samples[i].timestamp_ns, samples[i - 1].timestamp_ns);
  }
}

}  // namespace
}  // namespace vek::e2e
