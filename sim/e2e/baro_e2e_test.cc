// Barometer and power monitor end to end: the host image runs the CDPB22
// driver on its chip model under the weather scene (1013.25 hPa and a 2 hPa
// swing over 10 minutes), the chip stalling once at 15 s of simulated time,
// and the PAC1934 driver on its two chip models (chip 0 channel 1 drawing
// 10 mA at 3.8 V). The test, as an application-processor client, reads
// "Pressure Sensor" (in direct mode, set through the registry, where the
// driver detects a stall and resets the chip) and "Quad DC Power Monitor 1",
// and the fused ambient temperature over the skin-temperature chips,
// compares them with the scenes, and keeps a PNG of the scene's pressure
// against the published one through the stall.
//
// The processes run on the wall clock; the sample timestamps are the MCU's,
// the scene's clock. The waits only bound how long a broken system may take
// to fail.

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "e2e_processes.h"
#include "sensor_stream.h"
#include "sim_devices/sim_cdpb22.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using device::palvine::host::SimulatedPressureScene;
using vud_tool::ChannelClient;

constexpr uint64_t kSecond = 1'000'000'000;
constexpr uint32_t kPressureType = 4;
constexpr uint32_t kPowerType = 78;
constexpr uint32_t kFusedAmbientType = 75;
constexpr uint64_t kStallNs = 15 * kSecond;
constexpr uint64_t kEndNs = 30 * kSecond;
// The monitor's default minimum delay (no "max_polling_odr" in the
// registry): one reading every 10 s, the rail's energy over that time.
constexpr uint64_t kPowerPeriodNs = 10 * kSecond;
constexpr double kRailUj = 3.8 * 0.010 * 1e6 * 10;

class Received {
 public:
  void Add(const vud_tool::SampleBatch& batch) {
    std::lock_guard lock(mutex_);
    for (const auto& s : batch.samples) {
      if (batch.sensor_type == kPressureType) pressure_.push_back(s);
      if (batch.sensor_type == kPowerType) power_.push_back(s);
      if (batch.sensor_type == kFusedAmbientType) ambient_.push_back(s);
    }
    changed_.notify_all();
  }
  // Until a pressure sample at or after `time_ns`.
  bool WaitForPressureAt(uint64_t time_ns) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(
        lock, 90s, [&] { return !pressure_.empty() && pressure_.back().timestamp_ns >= time_ns; });
  }
  std::vector<vud_tool::Sample> pressure() {
    std::lock_guard lock(mutex_);
    return pressure_;
  }
  std::vector<vud_tool::Sample> power() {
    std::lock_guard lock(mutex_);
    return power_;
  }
  std::vector<vud_tool::Sample> ambient() {
    std::lock_guard lock(mutex_);
    return ambient_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<vud_tool::Sample> pressure_;
  std::vector<vud_tool::Sample> power_;
  std::vector<vud_tool::Sample> ambient_;
};

// The scene's pressure (blue line), the published pressure (red dots) and
// the stall's start (grey line), over the scene's range with 0.05 hPa
// either side.
void DrawPng(const std::string& path, const std::vector<vud_tool::Sample>& samples) {
  constexpr int kWidth = 800;
  constexpr int kHeight = 300;
  std::vector<uint8_t> pixels(kWidth * kHeight * 3, 255);
  const uint64_t t0 = samples.front().timestamp_ns;
  const uint64_t t1 = std::max(samples.back().timestamp_ns, t0 + 1);
  auto x_of = [&](uint64_t t) { return static_cast<int>((t - t0) * (kWidth - 1) / (t1 - t0)); };
  double low = 1e9;
  double high = -1e9;
  for (int x = 0; x < kWidth; ++x) {
    const double p =
        SimulatedPressureScene().pressure(t0 + (t1 - t0) * static_cast<uint64_t>(x) / (kWidth - 1));
    low = std::min(low, p - 0.05);
    high = std::max(high, p + 0.05);
  }
  auto y_of = [&](double hpa) {
    return std::clamp(static_cast<int>((1.0 - (hpa - low) / (high - low)) * (kHeight - 1)), 0,
                      kHeight - 1);
  };
  auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    uint8_t* p = &pixels[(y * kWidth + x) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  };
  if (kStallNs >= t0 && kStallNs <= t1) {
    for (int y = 0; y < kHeight; y += 2) put(x_of(kStallNs), y, 160, 160, 160);
  }
  for (int x = 0; x < kWidth; ++x) {
    const uint64_t t = t0 + (t1 - t0) * static_cast<uint64_t>(x) / (kWidth - 1);
    put(x, y_of(SimulatedPressureScene().pressure(t)), 40, 40, 200);
  }
  for (const auto& s : samples) {
    const int x = x_of(s.timestamp_ns);
    const int y = y_of(s.values.at(0));
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) put(x + dx, y + dy, 220, 40, 40);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB;
  png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr);
}

class BaroE2eTest : public SimulatedWatchTest {};

TEST_F(BaroE2eTest, ApClientReadsPressureThroughAStallAndTheRailEnergy) {
  ::setenv("VEK_SIM_BARO_STALL_S", "15", 1);
  StartFirmware(VEK_MCU_FIRMWARE);
  ::unsetenv("VEK_SIM_BARO_STALL_S");
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  // Direct mode: the driver reads each result and counts the misses.
  auto [status, output] = RunProgram(VEK_VUD_TOOL, "registry-set /dev/cdpb22/0 fifo_enabled=0");
  for (int i = 0; i < 5 && status != 0; ++i) {
    std::tie(status, output) =
        RunProgram(VEK_VUD_TOOL, "registry-set /dev/cdpb22/0 fifo_enabled=0");
  }
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));

  std::string error;
  std::unique_ptr<ChannelClient> client = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(client, nullptr) << error;
  const int32_t pressure = FindSensor(*client, "Pressure Sensor", "Goermicro");
  ASSERT_NE(pressure, -1) << Output();
  const int32_t power = FindSensor(*client, "Quad DC Power Monitor 1");
  ASSERT_NE(power, -1) << Output();
  const int32_t ambient = FindSensor(*client, "Fused ambient temperature", "Norvale");
  ASSERT_NE(ambient, -1) << Output();

  Received received;
  client->SetSampleHandler([&](const vud_tool::SampleBatch& batch) { received.Add(batch); });
  uint32_t pressure_id = 0;
  uint32_t power_id = 0;
  ASSERT_EQ(client->StartSampling(pressure, {.period_ns = 125'000'000, .reporting_mode = 1},
                                  &pressure_id),
            vud::kErrNone);
  ASSERT_EQ(client->StartSampling(
                power, {.period_ns = static_cast<int64_t>(kPowerPeriodNs), .reporting_mode = 1},
                &power_id),
            vud::kErrNone);
  // The fused ambient temperature from the skin-temperature chips' scene.
  uint32_t ambient_id = 0;
  ASSERT_EQ(client->StartSampling(ambient, {.period_ns = 2'000'000'000, .reporting_mode = 2},
                                  &ambient_id),
            vud::kErrNone);
  ASSERT_TRUE(received.WaitForPressureAt(kEndNs)) << Output();
  EXPECT_EQ(client->StopSampling(ambient, ambient_id), vud::kErrNone);
  EXPECT_EQ(client->StopSampling(pressure, pressure_id), vud::kErrNone);
  EXPECT_EQ(client->StopSampling(power, power_id), vud::kErrNone);
  const std::vector<vud_tool::Sample> samples = received.pressure();
  ASSERT_GT(samples.size(), 20u);
  DrawPng(VEK_BARO_E2E_PNG, samples);

  // Every published pressure follows the scene within 0.1 hPa, in time
  // order.
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto& s = samples[i];
    EXPECT_NEAR(s.values.at(0), SimulatedPressureScene().pressure(s.timestamp_ns), 0.1)
        << "at " << s.timestamp_ns;
    if (i > 0) {
      EXPECT_GT(s.timestamp_ns, samples[i - 1].timestamp_ns);
    }
  }
  // The stall leaves a gap after 15 s; the chip's reset brings the samples
  // back, one period apart again.
  uint64_t gap = 0;
  uint64_t gap_end = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    const uint64_t d = samples[i].timestamp_ns - samples[i - 1].timestamp_ns;
    if (d > gap) {
      gap = d;
      gap_end = samples[i].timestamp_ns;
    }
  }
  EXPECT_GT(gap, kSecond / 2) << Output();
  EXPECT_GE(gap_end, kStallNs);
  EXPECT_GT(samples.back().timestamp_ns, gap_end + 2 * kSecond);
  // The temperature channel, at the same rate, usually misses first.
  EXPECT_NE(Output().find("sensor has stalled"), std::string::npos);
  EXPECT_NE(Output().find("Process stall by soft reset"), std::string::npos);

  // Skin 33.0 and case 30.0 degrees C with the registry's coefficients:
  // 0.08 + 0.98 x 30 + 0.39 x (30 - 33).
  const std::vector<vud_tool::Sample> fused = received.ambient();
  ASSERT_FALSE(fused.empty()) << Output();
  for (const auto& f : fused) {
    EXPECT_NEAR(f.values.at(0), 0.08 + 0.98 * 30.0 + 0.39 * (30.0 - 33.0), 0.1);
    EXPECT_EQ(f.accuracy, 4);
  }

  // The power monitor: 10 s of chip 0's first rail a reading, to one of the
  // chip's 80 accumulations in that time (forced slow, 8 a second).
  const std::vector<vud_tool::Sample> rail = received.power();
  std::string readings;
  for (const auto& r : rail)
    readings += std::to_string(r.timestamp_ns) + ":" + std::to_string(r.values.at(0)) + " ";
  ASSERT_GE(rail.size(), 2u) << readings;
  for (size_t i = 0; i < rail.size(); ++i) {
    EXPECT_NEAR(rail[i].values.at(0), kRailUj, kRailUj / 80 * 1.01) << readings;
    if (i > 0) {
      EXPECT_NEAR(static_cast<double>(rail[i].timestamp_ns - rail[i - 1].timestamp_ns),
                  static_cast<double>(kPowerPeriodNs), 1e7);
    }
  }
}

}  // namespace
}  // namespace vek::e2e
