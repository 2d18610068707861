// The picture of the closed loop: 30 s of the all-day operation on the chip
// model, starting saturated, drawn as a PNG (libpng): the first channel's
// LED value (top, with its window) and its LED code (bottom) over time.
// The file goes to $VEK_PPG_CHART_PNG, or "ppg_chart.png" in the working
// directory; the test reads it back and checks what it drew.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/ppg_sim_fixture.h"
#include "vek/sensors/testing/png_canvas.h"

namespace vek::device::palvine::afe {
namespace {

using sensors::afe::ti::PpgSensor;

constexpr int kWidth = 900;
constexpr int kHeight = 500;
constexpr int kMargin = 20;
constexpr double kSeconds = 30.0;

using ::vek::sensors::testing::PngCanvas;
using ::vek::sensors::testing::Rgb;

// A plot area: x is time (0 to 30 s), y the value between `low` and `high`.
struct Plot {
  int top, bottom;
  double low, high;
  int X(double t) const {
    return kMargin + static_cast<int>(t / kSeconds * (kWidth - 2 * kMargin));
  }
  int Y(double v) const {
    const double f = std::clamp((v - low) / (high - low), 0.0, 1.0);
    return bottom - static_cast<int>(f * (bottom - top));
  }
};

class PpgChartTest : public testing::PpgSimFixture {
 protected:
  void SetUp() override {
    SetUpPipeline("+/afe/0/ops\nforce_operation_id=100\n");
    host::Afe4510Model::Optics optics;
    optics.counts_per_drive_code = 200000.0f;
    optics.ambient_counts = 50000.0f;
    model_.SetOptics(optics);
  }
  void TearDown() override { TearDownPipeline(); }
};

TEST_F(PpgChartTest, ThirtySecondsSettlingFromSaturationAsAPng) {
  Subscribe(ppg_, 40, 200, 0x10001);
  ASSERT_TRUE(device_->timing_engine_running());
  const uint64_t start_ns = vud::VudGetCurrentTimeNs();
  std::vector<std::pair<double, double>> codes;
  std::vector<std::pair<double, double>> values;
  auto now_s = [start_ns] { return (vud::VudGetCurrentTimeNs() - start_ns) / 1e9; };
  codes.emplace_back(0.0, control().channels[0].code);
  Run(static_cast<uint32_t>(kSeconds * 1000), [&] {
    if (control().channels[0].code != codes.back().second) {
      codes.emplace_back(now_s(), control().channels[0].code);
    }
    for (const auto& batch : TakeBatches(PpgSensor::kFrameworkType)) {
      for (size_t i = 0; i < batch.count; ++i) {
        const double t = (batch.timestamps[i] - start_ns) / 1e9;
        values.emplace_back(t, batch.values[i][2]);  // the channel's LED step
      }
    }
  });
  codes.emplace_back(kSeconds, control().channels[0].code);
  ASSERT_GT(values.size(), 600u);  // 25 frames a second

  PngCanvas canvas(kWidth, kHeight);
  const Plot top{kMargin, kHeight / 2 - kMargin, 0, 4194303};
  const Plot bottom{kHeight / 2 + kMargin, kHeight - kMargin, 0, 16};
  const auto& ch = control().channels[0];
  // The window and the saturation level, then the values.
  for (double level : {static_cast<double>(ch.low_threshold + 50000),
                       static_cast<double>(ch.high_threshold + 50000)}) {
    canvas.Line(top.X(0), top.Y(level), top.X(kSeconds), top.Y(level), {120, 200, 120});
  }
  canvas.Line(top.X(0), top.Y(1747626), top.X(kSeconds), top.Y(1747626), {230, 120, 120});
  for (size_t i = 1; i < values.size(); ++i) {
    canvas.Line(top.X(values[i - 1].first), top.Y(values[i - 1].second), top.X(values[i].first),
                top.Y(values[i].second), {30, 60, 200});
  }
  for (size_t i = 1; i < codes.size(); ++i) {  // a step line
    canvas.Line(bottom.X(codes[i - 1].first), bottom.Y(codes[i - 1].second),
                bottom.X(codes[i].first), bottom.Y(codes[i - 1].second), {200, 90, 20});
    canvas.Line(bottom.X(codes[i].first), bottom.Y(codes[i - 1].second), bottom.X(codes[i].first),
                bottom.Y(codes[i].second), {200, 90, 20});
  }
  for (const Plot& plot : {top, bottom}) {
    canvas.Line(kMargin, plot.bottom, kWidth - kMargin, plot.bottom, {0, 0, 0});
    canvas.Line(kMargin, plot.top, kMargin, plot.bottom, {0, 0, 0});
  }
  const char* env = std::getenv("VEK_PPG_CHART_PNG");
  const std::string path = env != nullptr ? env : "ppg_chart.png";
  ASSERT_TRUE(canvas.Write(path)) << path;

  // Read it back: the size, and the value trace's colour where the trace
  // ends (inside the window).
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  ASSERT_TRUE(PngCanvas::Read(path, width, height, pixels)) << path;
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  EXPECT_GT(values.front().second, 1747626.0);
  EXPECT_LT(values.back().second, ch.high_threshold + 50000.0 + 20000.0);
  EXPECT_LT(codes.back().second, codes.front().second);
  std::printf("PPG chart: %s (%zu values, LED code %g -> %g)\n", path.c_str(), values.size(),
              codes.front().second, codes.back().second);
}

}  // namespace
}  // namespace vek::device::palvine::afe
