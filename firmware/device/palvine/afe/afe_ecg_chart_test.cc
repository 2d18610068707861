// The picture of the ECG: 10 s of the board's ECG on the chip model drawn
// as a PNG (libpng): the raw values (top) and the high-pass filtered ones
// (bottom), with the lead detector's reports as vertical marks (red: leads
// off, green: leads on). The electrodes lose contact at 4 s and touch again
// at 6.5 s. The file goes to $VEK_ECG_CHART_PNG, or "ecg_chart.png" in the
// working directory; the test reads it back and checks what it drew.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/ecg_sim_fixture.h"
#include "vek/sensors/testing/png_canvas.h"

namespace vek::device::palvine::afe {
namespace {

using ::vek::sensors::testing::PngCanvas;
using ::vek::sensors::testing::Rgb;

constexpr int kWidth = 1000;
constexpr int kHeight = 500;
constexpr int kMargin = 20;
constexpr double kSeconds = 10.0;
constexpr Rgb kOffMark{230, 40, 40};
constexpr Rgb kOnMark{40, 180, 60};

// A plot area: x is time (0 to 10 s), y the value between `low` and `high`.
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

struct Point {
  double t, raw, filtered;
};

class EcgChartTest : public testing::EcgSimFixture {
 protected:
  void SetUp() override {
    SetUpEcg();
    // Off the skin the input settles well inside the plotted range.
    host::Afe4510Model::EcgTrace trace;
    trace.lead_off_codes = 100000.0f;
    model_.SetEcgTrace(trace);
  }
  void TearDown() override { TearDownEcg(); }
};

TEST_F(EcgChartTest, TenSecondsOfEcgWithLeadMarksAsAPng) {
  const uint64_t start_ns = vud::VudGetCurrentTimeNs();
  using Kind = host::Afe4510Model::EcgEventKind;
  model_.ScriptEcgEvents(
      {{start_ns + 4000 * kMs, Kind::kLeadOff}, {start_ns + 6500 * kMs, Kind::kLeadOn}});
  const uint32_t lead = Start(lead_, 40, 0, 0x10002);
  const uint32_t ecg = Start(ecg_, 4, 0, 0x10001);
  std::vector<Point> points;
  std::vector<std::pair<double, float>> marks;
  Run(static_cast<uint32_t>(kSeconds * 1000), [&] {
    for (const auto& bytes : ap_->TakeBatches()) {
      vud::testing::DecodedBatch batch;
      if (!vud::testing::DecodeCompactBatch(bytes, &batch)) continue;
      for (size_t i = 0; i < batch.count; ++i) {
        const double t = (batch.timestamps[i] - start_ns) / 1e9;
        if (batch.sensor_type == kEcgType)
          points.push_back({t, batch.values[i][0], batch.values[i][1]});
        if (batch.sensor_type == kLeadType) marks.emplace_back(t, batch.values[i][0]);
      }
    }
  });
  Stop(ecg_, ecg, 0x10001);
  Stop(lead_, lead, 0x10002);
  ASSERT_GT(points.size(), 2400u);  // 250 a second
  // Contact at the start, lost at 4 s, back at 6.5 s.
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[1].second, 0.0f);
  EXPECT_NEAR(marks[1].first, 4.0, 0.06);
  EXPECT_EQ(marks[2].second, 1.0f);
  EXPECT_NEAR(marks[2].first, 6.5, 0.06);

  PngCanvas canvas(kWidth, kHeight);
  const Plot top{kMargin, kHeight / 2 - kMargin, -20000, 120000};
  const Plot bottom{kHeight / 2 + kMargin, kHeight - kMargin, -60000, 60000};
  for (const Plot& plot : {top, bottom}) {
    canvas.Line(kMargin, plot.Y(0), kWidth - kMargin, plot.Y(0), {170, 170, 170});
    canvas.Line(kMargin, plot.bottom, kWidth - kMargin, plot.bottom, {0, 0, 0});
    canvas.Line(kMargin, plot.top, kMargin, plot.bottom, {0, 0, 0});
  }
  for (const auto& [t, on] : marks) {
    canvas.Line(top.X(t), top.top, top.X(t), bottom.bottom, on != 0.0f ? kOnMark : kOffMark);
  }
  for (size_t i = 1; i < points.size(); ++i) {
    const Point& a = points[i - 1];
    const Point& b = points[i];
    canvas.Line(top.X(a.t), top.Y(a.raw), top.X(b.t), top.Y(b.raw), {30, 60, 200});
    canvas.Line(bottom.X(a.t), bottom.Y(a.filtered), bottom.X(b.t), bottom.Y(b.filtered),
                {120, 40, 160});
  }
  const char* env = std::getenv("VEK_ECG_CHART_PNG");
  const std::string path = env != nullptr ? env : "ecg_chart.png";
  ASSERT_TRUE(canvas.Write(path)) << path;

  // Read it back: the size, and the lead-off mark's colour below the
  // filtered trace's range in the bottom plot.
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  ASSERT_TRUE(PngCanvas::Read(path, width, height, pixels)) << path;
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  const Rgb mark =
      pixels[static_cast<size_t>((bottom.bottom - 2) * kWidth + bottom.X(marks[1].first))];
  EXPECT_EQ(mark.r, kOffMark.r);
  EXPECT_EQ(mark.g, kOffMark.g);
  // The heart beats in both traces while the leads touch; off the skin the
  // raw value sits at the input's rest level.
  float raw_peak = 0, filtered_peak = 0, off_raw = 0;
  for (const Point& p : points) {
    if (p.t > 1.0 && p.t < 3.9) {
      raw_peak = std::max(raw_peak, static_cast<float>(p.raw));
      filtered_peak = std::max(filtered_peak, static_cast<float>(p.filtered));
    }
    if (p.t > 5.0 && p.t < 6.4) off_raw = static_cast<float>(p.raw);
  }
  EXPECT_GT(raw_peak, 30000.0f);
  EXPECT_GT(filtered_peak, 20000.0f);
  EXPECT_NEAR(off_raw, 100000.0f, 2100.0f);
  std::printf("ECG chart: %s (%zu samples, %zu lead marks)\n", path.c_str(), points.size(),
              marks.size());
}

}  // namespace
}  // namespace vek::device::palvine::afe
