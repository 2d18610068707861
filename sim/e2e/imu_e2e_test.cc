// The IMU end to end, on both images: the base host image runs the
// LSM6DSV256X driver on that chip's model on its SPI bus, the "evt1" image
// the ICM45686 driver on its model. The link driver runs beside the image,
// and the test, as an application-processor client, finds "Accelerometer"
// through the sensor manager, checks its vendor, samples it at 50 Hz and
// compares what arrives with the model's trace (the watch lying flat,
// swaying on one axis). The trace and the received samples are drawn into a
// PNG per image kept in the build folder.
//
// The processes run on the wall clock; sample timestamps are the MCU's, so
// the comparison holds whatever the host's load. The waits only bound how
// long a broken system may take to fail.

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_processes.h"
#include "sim_devices/sim_icm45686.h"
#include "sim_devices/sim_lsm6dsv256x.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using device::palvine::host::Icm45686Model;
using device::palvine::host::Lsm6dsv256xModel;
using vud_tool::ChannelClient;

constexpr uint64_t kMs = 1'000'000;
constexpr double kGravity = 9.81188;

// The chip's model gives the acceleration in g at a time on its clock.
using AccelTrace = Lsm6dsv256xModel::Vec3 (*)(uint64_t time_ns);

struct Image {
  const char* name;
  const char* program;
  const char* vendor;
  AccelTrace trace;
};
// Test names and failures show the image by its name.
void PrintTo(const Image& image, std::ostream* os) { *os << image.name; }
constexpr Image kImages[] = {
    {"base", VEK_MCU_FIRMWARE, "STMicro", &Lsm6dsv256xModel::DefaultAccelTrace},
    {"evt1", VEK_EVT1_FIRMWARE, "TDK", &Icm45686Model::DefaultAccelTrace},
};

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

// The trace (line) against the received samples (dots) over time.
void DrawPng(const std::string& path, const std::vector<vud_tool::Sample>& samples,
             AccelTrace trace, int axis, double sign) {
  constexpr int kWidth = 800;
  constexpr int kHeight = 300;
  std::vector<uint8_t> pixels(kWidth * kHeight * 3, 255);
  const uint64_t t0 = samples.front().timestamp_ns;
  const uint64_t t1 = samples.back().timestamp_ns;
  auto x_of = [&](uint64_t t) {
    return static_cast<int>((t - t0) * (kWidth - 1) / std::max<uint64_t>(t1 - t0, 1));
  };
  auto y_of = [&](double v) {
    const double range = 0.75 * kGravity;
    return std::clamp(static_cast<int>((0.5 - v / (2 * range)) * (kHeight - 1)), 0, kHeight - 1);
  };
  auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    uint8_t* p = &pixels[(y * kWidth + x) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  };
  for (int x = 0; x < kWidth; ++x) {
    const uint64_t t = t0 + (t1 - t0) * static_cast<uint64_t>(x) / (kWidth - 1);
    put(x, y_of(trace(t).x * kGravity), 40, 40, 200);
    put(x, y_of(0), 200, 200, 200);
  }
  for (const auto& s : samples) {
    const int x = x_of(s.timestamp_ns);
    const int y = y_of(sign * s.values[axis]);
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

class ImuE2eTest : public SimulatedWatchTest, public testing::WithParamInterface<Image> {};

TEST_P(ImuE2eTest, ApClientSamplesTheAccelerometerAt50Hz) {
  const Image& image = GetParam();
  StartFirmware(image.program);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  auto [status, output] = RunProgram(VEK_VUD_TOOL, "registry-set / loaded=1");
  for (int i = 0; i < 5 && status != 0; ++i) {
    std::tie(status, output) = RunProgram(VEK_VUD_TOOL, "registry-set / loaded=1");
  }
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(WaitForOutput("Imu sensors inited", 20s)) << Output();
  ASSERT_TRUE(WaitForOutput("\"VUD Ready\"", 20s));

  std::string error;
  std::unique_ptr<ChannelClient> client = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(client, nullptr) << error;
  std::vector<int32_t> sensors;
  ASSERT_EQ(client->SensorList(&sensors), vud::kErrNone);
  int32_t accel = -1;
  std::string vendor;
  for (int32_t handle : sensors) {
    vud_tool::SensorInfo info;
    if (client->GetSensorInfo(handle, &info) == vud::kErrNone && info.name == "Accelerometer") {
      accel = handle;
      vendor = info.vendor;
    }
  }
  ASSERT_NE(accel, -1) << "no Accelerometer among the sensors";
  EXPECT_EQ(vendor, image.vendor);
  Received received;
  client->SetSampleHandler([&](const vud_tool::SampleBatch& batch) { received.Add(batch); });
  uint32_t id = 0;
  ASSERT_EQ(client->StartSampling(accel, {.period_ns = 20 * kMs}, &id), vud::kErrNone);
  ASSERT_TRUE(received.WaitForSpan(4000 * kMs));
  EXPECT_EQ(client->StopSampling(accel, id), vud::kErrNone);
  std::vector<vud_tool::Sample> samples = received.Get();
  ASSERT_GT(samples.size(), 150u);
  // Past the first batch (its samples are spread from the start time).
  samples.erase(samples.begin(), samples.begin() + 10);

  // The sway shows on one axis (the board's orientation moves and turns
  // it), gravity on another. The MCU's clock starts later than the chip
  // model's, so the trace is matched at the best offset within its period.
  int best_axis = -1;
  double best_sign = 1;
  double best_error = 1e9;
  int64_t best_offset = 0;
  for (int axis = 0; axis < 3; ++axis) {
    for (double sign : {1.0, -1.0}) {
      for (int64_t offset = 0; offset < 2000; offset += 2) {
        double sum = 0;
        for (const auto& s : samples) {
          ASSERT_EQ(s.values.size(), 3u);
          const double want = image.trace(s.timestamp_ns + offset * kMs).x * kGravity;
          sum += (sign * s.values[axis] - want) * (sign * s.values[axis] - want);
        }
        const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
        if (rms < best_error) {
          best_error = rms;
          best_axis = axis;
          best_sign = sign;
          best_offset = offset;
        }
      }
    }
  }
  for (auto& s : samples) s.timestamp_ns += best_offset * kMs;
  DrawPng(std::string(VEK_IMU_E2E_PNG_PREFIX) + image.name + ".png", samples, image.trace,
          best_axis, best_sign);
  EXPECT_LT(best_error, 0.02 * kGravity) << "axis " << best_axis << " offset " << best_offset;
  double gravity = 0;
  for (int axis = 0; axis < 3; ++axis) {
    if (axis != best_axis)
      gravity = std::max(gravity, static_cast<double>(std::fabs(samples.back().values[axis])));
  }
  EXPECT_NEAR(gravity, kGravity, 0.05 * kGravity);
  for (size_t i = 1; i < samples.size(); ++i) {
    ASSERT_GT(samples[i].timestamp_ns, samples[i - 1].timestamp_ns);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, ImuE2eTest, testing::ValuesIn(kImages),
                         [](const testing::TestParamInfo<Image>& info) { return info.param.name; });

}  // namespace
}  // namespace vek::e2e
