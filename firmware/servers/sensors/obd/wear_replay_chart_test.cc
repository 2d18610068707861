// The replays through the off-body algorithm as the board configures it
// (the compiled tree scores the chunks, cEDA is supported and fed) and the
// on-desk state machine, on the replay's own clock: the tree scores the
// worn chunks as worn, the decisions follow the truth, each once, the desk
// follows 3 s after removal; the IR PPG with both decisions is drawn as a
// PNG kept in the build folder.

#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/wear_traces.h"
#include "vek/sensors/obd/llob_algo.h"
#include "vek/sensors/obd/on_desk_state.h"
#include "vek/sensors/testing/png_canvas.h"

namespace vek::sensors::obd {
namespace {

using ::vek::sensors::testing::PngCanvas;
using ::vek::sensors::testing::Rgb;

struct Event {
  uint64_t t_ns;
  float value;
};

// The tree's score of the chunk completed at a trace point (none when a
// feature it needs is missing).
struct Score {
  size_t point;
  std::optional<float> value;
};

struct ReplayRun {
  std::vector<testing::TracePoint> trace;
  std::vector<Score> scores;
  std::vector<Event> off_body;
  std::vector<Event> on_desk;
};

// The replay's clock and what the machines under test said.
struct Context {
  ReplayRun run;
  uint64_t now = 0;
  std::optional<uint64_t> desk_deadline;
  OnDeskState* desk = nullptr;
};

ReplayRun Replay(const std::vector<testing::Segment>& segments) {
  Context ctx;
  Context* c = &ctx;
  ctx.run.trace = testing::Generate(segments);
  algos::v2::LlobAlgo algo(algos::v2::LlobAlgo::Config{});
  OnDeskState desk(OnDeskState::Config{},
                   OnDeskState::Hooks{[c](int8_t s) {
                                        c->run.on_desk.push_back({c->now, static_cast<float>(s)});
                                      },
                                      [c](uint64_t seconds) {
                                        c->desk_deadline = c->now + seconds * 1000000000ull;
                                        return true;
                                      },
                                      [c] { c->desk_deadline.reset(); },
                                      [c] { return c->desk_deadline.has_value(); }});
  ctx.desk = &desk;
  algo.SetCallbacks(
      [c](LowLatencyObdDecision d) {
        // The wrapper passes each decision on once.
        if (!c->run.off_body.empty() && c->run.off_body.back().value == static_cast<float>(d)) {
          return;
        }
        c->run.off_body.push_back({c->now, static_cast<float>(d)});
        c->desk->OnOffbodySample(d);
      },
      nullptr, nullptr, nullptr, nullptr);
  algo.Start();
  for (size_t i = 0; i < ctx.run.trace.size(); ++i) {
    const testing::TracePoint& p = ctx.run.trace[i];
    ctx.now = p.t_ns;
    if (ctx.desk_deadline && ctx.now >= *ctx.desk_deadline) {
      ctx.desk_deadline.reset();
      desk.OnTimerExpired();
    }
    algo.OnAccelData(p.accel[0]);
    algo.OnAccelData(p.accel[1]);
    algo.OnCedaData(p.ceda);
    algo.OnPpgData(p.ppg);
    // A chunk every 25 samples once the two-second buffers are full.
    if ((i + 1) % algos::v2::LlobAlgo::kSamplesPerChunk == 0 &&
        i + 1 >= algos::v2::LlobAlgo::kPpgBuffer) {
      ctx.run.scores.push_back({i, algo.latest_score()});
    }
  }
  return ctx.run;
}

void Draw(const ReplayRun& run, const std::string& path) {
  constexpr int kW = 1200, kH = 400;
  PngCanvas canvas(kW, kH);
  const double t_end = static_cast<double>(run.trace.back().t_ns);
  auto x_of = [&](uint64_t t) {
    return static_cast<int>(static_cast<double>(t) / t_end * (kW - 1));
  };
  // IR PPG in the top 60 %, scaled 0..130000.
  int px = -1, py = 0;
  for (const auto& p : run.trace) {
    const int x = x_of(p.t_ns);
    const int y = static_cast<int>((1.0 - p.ppg.ir_ppg_a / 130000.0) * (kH * 0.6 - 1));
    if (px >= 0) canvas.Line(px, py, x, y, Rgb{40, 40, 200});
    px = x;
    py = y;
  }
  // Decisions as steps: off-body (red) and on-desk (green) in the lower part.
  auto steps = [&](const std::vector<Event>& events, int top, Rgb color) {
    float value = -1.0f;
    size_t next = 0;
    for (int x = 0; x < kW; ++x) {
      const uint64_t t = static_cast<uint64_t>(static_cast<double>(x) / (kW - 1) * t_end);
      while (next < events.size() && events[next].t_ns <= t) value = events[next++].value;
      const int y = top + (value > 0.5f ? 0 : (value < -0.5f ? 30 : 50));
      for (int dy = 0; dy < 3; ++dy) canvas.Put(x, y + dy, color);
    }
  };
  steps(run.off_body, static_cast<int>(kH * 0.62), Rgb{200, 30, 30});
  steps(run.on_desk, static_cast<int>(kH * 0.80), Rgb{20, 150, 40});
  ASSERT_TRUE(canvas.Write(path));
}

// Whether the three seconds of trace before `point` (more than the PPG and
// accelerometer buffers hold) are of one kind of segment only.
bool Settled(const ReplayRun& run, size_t point) {
  constexpr size_t kWindow = 3 * algos::v2::LlobAlgo::kSamplesPerChunk;
  if (point + 1 < kWindow) return false;
  const auto& end = run.trace[point];
  for (size_t k = point + 1 - kWindow; k < point; ++k) {
    if (run.trace[k].worn != end.worn || run.trace[k].moving != end.moving) return false;
  }
  return true;
}

TEST(WearReplayTest, WornRemovedWornFollowsTheTruth) {
  pw::log_host::ScopedCapture log;
  const ReplayRun run = Replay(testing::WornRemovedWorn());
  // The tree: worn and still well above the 0.7 that lets the watch be put
  // on, the arm swing and the bare sensor never that high.
  size_t worn_still = 0;
  for (const Score& s : run.scores) {
    if (!Settled(run, s.point)) continue;
    const auto& p = run.trace[s.point];
    if (p.worn && !p.moving) {
      ++worn_still;
      ASSERT_TRUE(s.value.has_value()) << p.t_ns;
      EXPECT_GT(*s.value, 0.9f) << p.t_ns;
    } else {
      EXPECT_LT(s.value.value_or(0.0f), 0.7f) << p.t_ns;
    }
  }
  EXPECT_GE(worn_still, 40u);
  ASSERT_EQ(run.off_body.size(), 3u);
  EXPECT_EQ(run.off_body[0].value, 1.0f);
  EXPECT_LT(run.off_body[0].t_ns, 8'000'000'000u);  // confirmed within seconds
  EXPECT_EQ(run.off_body[1].value, 0.0f);
  // Removed at 30 s: the per-sample rule decides within half a second.
  EXPECT_GE(run.off_body[1].t_ns, 30'000'000'000u);
  EXPECT_LT(run.off_body[1].t_ns, 30'500'000'000u);
  EXPECT_EQ(run.off_body[2].value, 1.0f);
  EXPECT_GT(run.off_body[2].t_ns, 50'000'000'000u);
  // The desk: off it once worn, on it 3 s after the removal, off it again.
  ASSERT_EQ(run.on_desk.size(), 3u);
  EXPECT_EQ(run.on_desk[1].value, 0.0f);
  EXPECT_NEAR(static_cast<double>(run.on_desk[1].t_ns - run.off_body[1].t_ns), 3e9, 0.05e9);
  EXPECT_EQ(run.on_desk[2].value, 1.0f);
  Draw(run, VEK_WEAR_REPLAY_PNG);
}

TEST(WearReplayTest, OnADeskStaysOffBody) {
  pw::log_host::ScopedCapture log;
  const ReplayRun run = Replay(testing::OnADesk());
  ASSERT_EQ(run.off_body.size(), 2u);
  EXPECT_EQ(run.off_body.back().value, 0.0f);
  ASSERT_EQ(run.on_desk.size(), 2u);
  EXPECT_EQ(run.on_desk.back().value, 0.0f);
}

}  // namespace
}  // namespace vek::sensors::obd
