// The fixed-rate accelerometer end to end, on the base image (the ST IMU)
// and the "evt1" image (the TDK IMU): the host image runs the IMU driver on
// its chip model, the ST accelerometer in its normal rate family (120 Hz for
// a client of "Accelerometer" at 120 Hz); an application-processor client
// samples "Accelerometer 50Hz" beside it, checks its vendor and gets the
// chip model's sway resampled at a 20 ms period. Input and output are drawn
// into a PNG per image kept in the build folder.
//
// The processes run on the wall clock; sample timestamps are the MCU's, so
// the checks hold whatever the host's load. The waits only bound how long a
// broken system may take to fail.

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <ostream>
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
constexpr uint32_t kAccelerometer50HzType = 91;

// The 120 Hz input (blue) and the 50 Hz output (red) of one axis.
void DrawPng(const std::string& path, const std::vector<DecodedSample>& input,
             const std::vector<DecodedSample>& output, int axis) {
  constexpr int kWidth = 1000;
  constexpr int kHeight = 300;
  std::vector<uint8_t> pixels(kWidth * kHeight * 3, 255);
  const uint64_t t0 = output.front().timestamp_ns;
  const uint64_t t1 = output.back().timestamp_ns;
  double lo = 1e9, hi = -1e9;
  for (const auto& s : output) {
    lo = std::min(lo, static_cast<double>(s.values[axis]));
    hi = std::max(hi, static_cast<double>(s.values[axis]));
  }
  const double pad = 0.1 * (hi - lo) + 1e-3;
  auto put = [&](uint64_t t, double v, uint8_t r, uint8_t g, uint8_t b, int size) {
    if (t < t0 || t > t1) return;
    const int x = static_cast<int>((t - t0) * (kWidth - 1) / std::max<uint64_t>(t1 - t0, 1));
    const int y = static_cast<int>((hi + pad - v) / (hi - lo + 2 * pad) * (kHeight - 1));
    for (int dx = -size; dx <= size; ++dx) {
      for (int dy = -size; dy <= size; ++dy) {
        const int px = x + dx, py = y + dy;
        if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
        uint8_t* p = &pixels[(py * kWidth + px) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
      }
    }
  };
  // Output as larger red marks, the input's blue dots drawn over them.
  for (const auto& s : output) put(s.timestamp_ns, s.values[axis], 230, 120, 120, 2);
  for (const auto& s : input) put(s.timestamp_ns, s.values[axis], 20, 20, 200, 0);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB;
  png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr);
}

struct Image {
  const char* name;
  const char* program;
  const char* vendor;
  // The accelerometer's registry node where its rate family must be set.
  const char* accel_node;
};
// Test names and failures show the image by its name.
void PrintTo(const Image& image, std::ostream* os) { *os << image.name; }
constexpr Image kImages[] = {
    {"base", VEK_MCU_FIRMWARE, "STMicro", "/dev/lsm6dsv256x/0/accel"},
    {"evt1", VEK_EVT1_FIRMWARE, "TDK", nullptr},
};

class ImuFixedRateE2eTest : public SimulatedWatchTest, public testing::WithParamInterface<Image> {};

TEST_P(ImuFixedRateE2eTest, ApClientGetsAccelerometer50HzAtA20MsPeriod) {
  const Image& image = GetParam();
  StartFirmware(image.program);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  ASSERT_TRUE(WaitForOutput("Imu sensors inited", 20s)) << Output();
  if (image.accel_node != nullptr) {
    // The ST accelerometer's normal rate family (60, 120, 240 Hz).
    auto [status, output] =
        RunProgram(VEK_VUD_TOOL, std::string("registry-set ") + image.accel_node + " power_mode=0");
    ASSERT_EQ(status, 0) << output;
  }

  std::string error;
  std::unique_ptr<ChannelClient> client = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(client, nullptr) << error;
  const int32_t accel = FindSensor(*client, "Accelerometer");
  const int32_t fixed = FindSensor(*client, "Accelerometer 50Hz");
  ASSERT_NE(accel, -1);
  ASSERT_NE(fixed, -1) << "no Accelerometer 50Hz among the sensors";
  vud_tool::SensorInfo info;
  ASSERT_EQ(client->GetSensorInfo(fixed, &info), vud::kErrNone);
  EXPECT_EQ(info.vendor, image.vendor);
  SampleCollector input;
  SampleCollector resampled;
  client->SetSampleHandler([&](const vud_tool::SampleBatch& batch) {
    (batch.sensor_type == kAccelerometer50HzType ? resampled : input).Add(batch);
  });
  uint32_t accel_id = 0;
  uint32_t fixed_id = 0;
  ASSERT_EQ(client->StartSampling(accel, {.period_ns = 8333333}, &accel_id), vud::kErrNone);
  ASSERT_EQ(client->StartSampling(fixed, {.period_ns = 20 * kMs}, &fixed_id), vud::kErrNone);
  ASSERT_TRUE(resampled.WaitForSpan(4000 * kMs));
  EXPECT_EQ(client->StopSampling(fixed, fixed_id), vud::kErrNone);
  EXPECT_EQ(client->StopSampling(accel, accel_id), vud::kErrNone);
  std::vector<DecodedSample> out = resampled.samples();
  const std::vector<DecodedSample> in = input.samples();
  ASSERT_GT(out.size(), 150u);
  ASSERT_GT(in.size(), 300u);
  ASSERT_EQ(out[0].values.size(), 3u);
  // Past the filter's start.
  out.erase(out.begin(), out.begin() + 10);

  // The output keeps a 20 ms period. Its times follow the input's (a tenth
  // of each input's deviation, a jump past half an input period), and in
  // the simulated watch the chip's batch times move with the host's
  // scheduling, so single gaps move with them: the median gap is 20 ms and
  // the run's mean period 20 ms.
  std::vector<double> gaps;
  for (size_t i = 1; i < out.size(); ++i) {
    ASSERT_GT(out[i].timestamp_ns, out[i - 1].timestamp_ns) << i;
    gaps.push_back(static_cast<double>(out[i].timestamp_ns - out[i - 1].timestamp_ns));
  }
  std::vector<double> sorted = gaps;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  EXPECT_NEAR(sorted[sorted.size() / 2], 20e6, 50e3);
  // The mean period is the slope of a least-squares line through the output
  // times: a late batch at either end of the run moves the first or last
  // time, not the slope.
  double mean_i = 0, mean_t = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    mean_i += static_cast<double>(i);
    mean_t += static_cast<double>(out[i].timestamp_ns - out[0].timestamp_ns);
  }
  mean_i /= static_cast<double>(out.size());
  mean_t /= static_cast<double>(out.size());
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double di = static_cast<double>(i) - mean_i;
    sxy += di * (static_cast<double>(out[i].timestamp_ns - out[0].timestamp_ns) - mean_t);
    sxx += di * di;
  }
  EXPECT_NEAR(sxy / sxx, 20e6, 20e3);

  // The output follows the input: on the swaying axis, each output is the
  // input interpolated at its time, within 2 % of the sway's range.
  int sway_axis = 0;
  double best_range = 0;
  for (int axis = 0; axis < 3; ++axis) {
    double lo = 1e9, hi = -1e9;
    for (const auto& s : in) {
      lo = std::min(lo, static_cast<double>(s.values[axis]));
      hi = std::max(hi, static_cast<double>(s.values[axis]));
    }
    if (hi - lo > best_range) {
      best_range = hi - lo;
      sway_axis = axis;
    }
  }
  ASSERT_GT(best_range, 0.5);
  size_t j = 1;
  double worst = 0;
  for (const auto& s : out) {
    while (j < in.size() && in[j].timestamp_ns < s.timestamp_ns) ++j;
    if (j >= in.size()) break;
    const auto& a = in[j - 1];
    const auto& b = in[j];
    if (a.timestamp_ns > s.timestamp_ns) continue;
    const double f = static_cast<double>(s.timestamp_ns - a.timestamp_ns) /
                     static_cast<double>(b.timestamp_ns - a.timestamp_ns);
    const double want = a.values[sway_axis] + f * (b.values[sway_axis] - a.values[sway_axis]);
    worst = std::max(worst, std::fabs(s.values[sway_axis] - want));
  }
  DrawPng(std::string(VEK_IMU_FIXED_RATE_E2E_PNG_PREFIX) + image.name + ".png", in, out, sway_axis);
  EXPECT_LT(worst, 0.02 * best_range);
}

INSTANTIATE_TEST_SUITE_P(Images, ImuFixedRateE2eTest, testing::ValuesIn(kImages),
                         [](const testing::TestParamInfo<Image>& info) { return info.param.name; });

}  // namespace
}  // namespace vek::e2e
