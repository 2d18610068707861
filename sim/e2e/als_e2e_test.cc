// Ambient light end to end: the host image runs the TCS3701 driver on its
// chip model under the simulated panel (180 Hz), the scene stepping the
// ambient light through 5, 50, 500 and 5000 lux every 10 s; the test, as an
// application-processor client of "Ambient Light Sensor", sees every step
// while it changes the display's brightness (request 1001) 3 s into each
// step, and keeps a PNG of the scene's lux against the published lux with
// the display changes marked.
//
// The processes run on the wall clock; the sample timestamps are the MCU's,
// the scene's clock. The display changes are timed on the wall clock from
// the first sample. The waits only bound how long a broken system may take
// to fail.

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_processes.h"
#include "sensor_stream.h"
#include "sim_devices/sim_tcs3701.h"
#include "vud/vud_msg.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using device::palvine::host::SimulatedAmbientLux;
using vud_tool::ChannelClient;

constexpr uint64_t kSecond = 1'000'000'000;
constexpr uint64_t kStepNs = 10 * kSecond;
constexpr uint32_t kAlsType = 9;

class Received {
 public:
  void Add(const vud_tool::SampleBatch& batch) {
    if (batch.sensor_type != kAlsType) return;
    std::lock_guard lock(mutex_);
    if (samples_.empty()) first_arrived_ = std::chrono::steady_clock::now();
    for (const auto& s : batch.samples) samples_.push_back(s);
    changed_.notify_all();
  }
  // Until a sample lies in `steps` windows of the scene after the first one.
  bool WaitForSteps(uint64_t steps) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 90s, [&] {
      return samples_.size() > 1 && samples_.back().timestamp_ns / kStepNs >=
                                        samples_.front().timestamp_ns / kStepNs + steps;
    });
  }
  // Until the first sample: its time, and when it came.
  bool WaitForFirst(uint64_t* time_ns, std::chrono::steady_clock::time_point* arrived) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 30s, [&] { return !samples_.empty(); })) return false;
    *time_ns = samples_.front().timestamp_ns;
    *arrived = first_arrived_;
    return true;
  }
  std::vector<vud_tool::Sample> Get() {
    std::lock_guard lock(mutex_);
    return samples_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<vud_tool::Sample> samples_;
  std::chrono::steady_clock::time_point first_arrived_;
};

// The scene's lux (line), the published lux (dots, log scale) and the
// display changes (grey lines).
void DrawPng(const std::string& path, const std::vector<vud_tool::Sample>& samples,
             const std::vector<uint64_t>& display_changes) {
  constexpr int kWidth = 800;
  constexpr int kHeight = 300;
  std::vector<uint8_t> pixels(kWidth * kHeight * 3, 255);
  const uint64_t t0 = samples.front().timestamp_ns;
  const uint64_t t1 = std::max(samples.back().timestamp_ns, t0 + 1);
  auto x_of = [&](uint64_t t) { return static_cast<int>((t - t0) * (kWidth - 1) / (t1 - t0)); };
  auto y_of = [&](double lux) {
    const double l = std::log10(std::max(lux, 0.1));  // 0.1 .. 10^4.5
    return std::clamp(static_cast<int>((1.0 - (l + 1.0) / 5.5) * (kHeight - 1)), 0, kHeight - 1);
  };
  auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    uint8_t* p = &pixels[(y * kWidth + x) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  };
  for (uint64_t t : display_changes) {
    if (t < t0 || t > t1) continue;
    for (int y = 0; y < kHeight; y += 2) put(x_of(t), y, 160, 160, 160);
  }
  for (int x = 0; x < kWidth; ++x) {
    const uint64_t t = t0 + (t1 - t0) * static_cast<uint64_t>(x) / (kWidth - 1);
    put(x, y_of(SimulatedAmbientLux(t)), 40, 40, 200);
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

class AlsE2eTest : public SimulatedWatchTest {};

TEST_F(AlsE2eTest, ApClientSeesEveryLuxStepOfTheScene) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));

  std::string error;
  std::unique_ptr<ChannelClient> client = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(client, nullptr) << error;
  const int32_t als = FindSensor(*client, "Ambient Light Sensor", "AMS");
  ASSERT_NE(als, -1) << Output();
  vud_tool::SensorInfo info;
  ASSERT_EQ(client->GetSensorInfo(als, &info), vud::kErrNone);
  EXPECT_EQ(info.type, kAlsType);

  Received received;
  client->SetSampleHandler([&](const vud_tool::SampleBatch& batch) { received.Add(batch); });
  // The display on at brightness 200, as the scene's panel.
  auto display = [&](uint8_t status, uint16_t brightness) {
    flatbuffers::FlatBufferBuilder fbb(64);
    fbb.ForceDefaults(true);
    fbb.Finish(vud::CreateVudMsgDisplayInfoEvent(fbb, brightness, status, 180));
    return client
        ->Call(als, 1001,
               std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize()))
        .err;
  };
  ASSERT_EQ(display(1, 200), vud::kErrNone);
  uint32_t id = 0;
  vud_tool::SamplingRequest on_change{.period_ns = 200'000'000, .reporting_mode = 2};
  ASSERT_EQ(client->StartSampling(als, on_change, &id), vud::kErrNone);
  uint64_t first_ns = 0;
  std::chrono::steady_clock::time_point first_arrived;
  ASSERT_TRUE(received.WaitForFirst(&first_ns, &first_arrived)) << Output();
  // 3 s into each following step a new brightness: integration times of
  // 1.25, 0.2 (at 500 lux) and 3.0 ms, then back to 2.5 ms. Not 0.2 ms at
  // 5 lux, whose few counts read some 30 % high, a change below the
  // on-change threshold at that level; nor the 3.5 ms of the lowest
  // brightness, which at 180 Hz runs into the next frame's emission.
  std::vector<uint64_t> display_changes;
  const uint16_t brightness[] = {300, 1000, 100, 200};
  for (size_t k = 0; k < std::size(brightness); ++k) {
    const uint64_t at = (first_ns / kStepNs + 1 + k) * kStepNs + 3 * kSecond;
    std::this_thread::sleep_until(first_arrived + std::chrono::nanoseconds(at - first_ns));
    ASSERT_EQ(display(1, brightness[k]), vud::kErrNone) << brightness[k];
    display_changes.push_back(at);
  }
  // Four steps after the first window: every level at least once, settled.
  ASSERT_TRUE(received.WaitForSteps(5)) << Output();
  EXPECT_EQ(client->StopSampling(als, id), vud::kErrNone);
  const std::vector<vud_tool::Sample> samples = received.Get();
  DrawPng(VEK_ALS_E2E_PNG, samples, display_changes);

  // In each whole window of the scene after the first, the last published
  // lux (the filters have settled) is the window's level within 10 %.
  const uint64_t first = samples.front().timestamp_ns / kStepNs + 1;
  const uint64_t last = samples.back().timestamp_ns / kStepNs;
  std::vector<double> levels;
  for (uint64_t w = first; w < last; ++w) {
    const vud_tool::Sample* settled = nullptr;
    for (const auto& s : samples) {
      if (s.timestamp_ns / kStepNs == w) settled = &s;
    }
    // On change: a window with nothing new keeps the previous report.
    if (settled == nullptr) continue;
    const double want = SimulatedAmbientLux(w * kStepNs);
    EXPECT_NEAR(settled->values.at(0), want, 0.1 * want) << "window " << w;
    levels.push_back(want);
  }
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  EXPECT_EQ(levels, (std::vector<double>{5, 50, 500, 5000}));
  for (size_t i = 1; i < samples.size(); ++i) {
    ASSERT_GT(samples[i].timestamp_ns, samples[i - 1].timestamp_ns);
  }
}

}  // namespace
}  // namespace vek::e2e
