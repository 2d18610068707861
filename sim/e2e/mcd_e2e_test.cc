// The misaligned-charger detector end to end: the firmware's host image (the
// MMC3630 and IMU models measuring the host image's scene: the earth's field
// on a still watch, no charger magnet) and the link driver run as two
// processes; an application-processor client subscribes to "Misaligned
// Charger Detection". Off the charger and off the body, the detector starts
// its accelerometer and magnetometer clients, its algorithm takes their
// samples and, with no magnet near, decides "not detected", which the
// sensor publishes.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "e2e_processes.h"
#include "sensor_stream.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using vud_tool::ChannelClient;

constexpr uint64_t kMs = 1'000'000;

class McdE2eTest : public SimulatedWatchTest {};

TEST_F(McdE2eTest, TheDetectorSamplesTheMagnetometerAndFindsNoChargerMagnet) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));

  std::string error;
  std::unique_ptr<ChannelClient> client = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(client, nullptr) << error;
  const int32_t mcd = FindSensor(*client, "Misaligned Charger Detection", nullptr, 50);
  ASSERT_GE(mcd, 0) << Output();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<float> events;
  client->SetSampleHandler([&](const vud_tool::SampleBatch& batch) {
    std::lock_guard lock(mutex);
    for (const auto& sample : batch.samples) {
      if (!sample.values.empty()) events.push_back(sample.values[0]);
    }
    changed.notify_all();
  });
  uint32_t id = 0;
  ASSERT_EQ(client->StartSampling(mcd, {.period_ns = 1000 * kMs}, &id), vud::kErrNone);

  ASSERT_TRUE(WaitForOutput("Starting llob client", 30s)) << Output();
  ASSERT_TRUE(WaitForOutput("Starting acceleration and mag clients.", 30s)) << Output();
  EXPECT_TRUE(WaitForOutput("Starting MCD algo 1.3", 30s)) << Output();
  // The algorithm's fourth decision on the weak field is processed.
  EXPECT_TRUE(WaitForOutput("Processing event 0 to 2", 60s)) << Output();
  {
    // The sensor's event reaches this client: 2, not detected.
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 30s, [&] {
      for (float e : events) {
        if (e == 2.0f) return true;
      }
      return false;
    })) << Output();
    for (float e : events) EXPECT_EQ(e, 2.0f) << "no charger magnet is near";
  }
  EXPECT_EQ(client->StopSampling(mcd, id), vud::kErrNone);
  EXPECT_TRUE(firmware_->running());
}

}  // namespace
}  // namespace vek::e2e
