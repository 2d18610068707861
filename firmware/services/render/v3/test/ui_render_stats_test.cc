/*
 * Feeds UiRenderStats made-up tick times and checks both its getters and the exact lines that
 * DumpStats logs. The fixture's sink collects those lines in logs_, and Frame plays one request,
 * start and completion in that order. Expected figures follow from ticks cut to whole
 * milliseconds, with 32768 ticks to the second.
 */
#include "vek/mf_services/render/v3/ui_render_stats.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace vek::mf_services::render::v3 {
namespace {

using time_point = UiRenderStats::time_point;
time_point At(int64_t ticks) { return time_point(chrono::SteadyClock::duration(ticks)); }

class UiRenderStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink captures this, so TearDown has to put the old one back before the fixture is
    // destroyed.
    old_ = pw::log_host::SetSink(
        [this](const pw::log_host::Entry& e) { logs_.emplace_back(e.message); });
  }
  void TearDown() override { pw::log_host::SetSink(old_); }
  bool Logged(const std::string& text) const {
    for (const auto& line : logs_) {
      if (line == text) return true;
    }
    return false;
  }
  // A frame rendered from `start` for `ticks`.
  void Frame(int64_t start, int64_t ticks) {
    stats_.RecordRenderRequest(At(start));
    stats_.RecordRenderStart(At(start));
    stats_.RecordRenderComplete(At(start + ticks));
  }

  UiRenderStats stats_;
  std::vector<std::string> logs_;
  pw::log_host::Sink old_;
};

TEST_F(UiRenderStatsTest, FalseInteractiveFramesAbout12FpsCountBelow15NotBelow12) {
  // Only sets the mode; the period opens with the next completed frame.
  stats_.RecordFalseInteractive(At(1000), true);
  Frame(1000, 328);         // opens the period: 10 ms
  // Intervals run from start to start: 2731 ticks are cut to 83 ms, and 1000 / 83 is 12.05. The
  // 655 ticks of rendering become 19 ms.
  Frame(1000 + 2731, 655);  // 83 ms later: 12.05 fps
  EXPECT_EQ(stats_.false_interactive_frames(), 1u);
  EXPECT_NEAR(stats_.fps_smoothed(), 12.05f, 0.01f);
  EXPECT_EQ(stats_.below_15_fps(), 1u);
  EXPECT_EQ(stats_.below_12_fps(), 0u);
  // One such frame: the N/A lines.
  stats_.DumpStats(At(10000));
  // The mean uses the cut values: (10 + 19) / 2 = 14.5.
  EXPECT_TRUE(
      Logged("MCU render stats (version 0): 2 frames rendered, frame time min=10 ms, max=19 ms, "
             "mean=14.500 ms"));
  EXPECT_TRUE(Logged("False Interactive Frame Duration: N/A"));
  EXPECT_TRUE(Logged("False Interactive FPS: N/A"));
  // The first request came before the period opened.
  EXPECT_TRUE(Logged("Frames requested: 2/1 (total/false interactive)"));
  // A third frame, 9 fps: below 12.
  Frame(1000 + 2731 + 3641, 328);
  // 3641 ticks are cut to 111 ms, which gives 9.01 fps.
  EXPECT_EQ(stats_.below_12_fps(), 1u);
  logs_.clear();
  stats_.DumpStats(At(1000 + 32768));
  // The opening frame is left out, so the durations are 19 and 10, and 29 / 2 is cut to 14.
  EXPECT_TRUE(Logged("False Interactive Frame Duration: 10/19/14/2 (min/max/avg/count)"));
  EXPECT_TRUE(Logged("False Interactive FPS: 50.00% < 12fps < 50.00% < 15fps"));
  // The period opened at tick 1000 and is still open, so the dump sees 32768 ticks, or 1 second,
  // for 2 counted frames.
  EXPECT_TRUE(Logged("False Interactive FPS: 9.0/12.0/2.0 (min/max/avg)"));
}

TEST_F(UiRenderStatsTest, LeavingFalseInteractiveClosesThePeriod) {
  stats_.RecordFalseInteractive(At(0), true);
  Frame(32768, 100);
  stats_.RecordFalseInteractive(At(3 * 32768), false);
  // The period runs from the frame's start at 32768 to the exit at 98304, which is 65536 ticks.
  EXPECT_EQ(stats_.false_interactive_total_ms(), 2000);
  // Ordinary frames do not move the figures of false-interactive frames.
  Frame(4 * 32768, 100);
  Frame(5 * 32768, 100);
  // The only false-interactive frame opened the period, and an opening frame is not counted.
  EXPECT_EQ(stats_.false_interactive_frames(), 0u);
  stats_.ResetStats();
  logs_.clear();
  stats_.DumpStats(At(0));
  EXPECT_TRUE(Logged("MCU render stats (version 0): No frames rendered"));
}

TEST(UiRenderStatsTicks, MillisecondsAreCutTowardZero) {
  EXPECT_EQ(UiRenderStats::TicksToMs(2731), 83);
  EXPECT_EQ(UiRenderStats::TicksToMs(32768), 1000);
  // 32 ticks are about 0.98 ms, which shows that nothing is rounded up.
  EXPECT_EQ(UiRenderStats::TicksToMs(32), 0);
}

}  // namespace
}  // namespace vek::mf_services::render::v3
