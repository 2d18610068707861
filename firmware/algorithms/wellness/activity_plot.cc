// Pictures of the activity modules on their generated traces:
//   wellness_activity_plot OUT_DIR
// writes OUT_DIR/sleep_hypnogram.png (twelve hours through the library:
// the true sleep, the motion level of each 30 s epoch and the sleep state)
// and OUT_DIR/swim_laps.png (ten pool laps of 25 m through the swim
// statistics: pressure, the strokes detected and the laps kept). Reads both
// back and exits non-zero unless the night is asleep within 30 minutes of
// its onset and awake within 10 minutes of its end, and the swim gives
// 10 +- 1 laps.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/activity_traces.h"
#include "testing/plot_canvas.h"
#include "wellness/algo.h"
#include "wellness/sleep.h"
#include "wellness/velmore.h"
#include "wellness_internal.h"

// Has C linkage so that callers find it under its unmangled name. It prints the failed expression
// and aborts, so a failed assertion never returns to its caller.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace {

using namespace wellness_traces;
using namespace wellness_plot;

// Simulated clock in milliseconds, handed to the library as both time hooks. It moves only when
// DrawNight advances it, so the night does not depend on real time.
uint64_t g_ms = 1000;
uint64_t Now() { return g_ms; }

bool DrawNight(const std::string& path) {
  // The context size is known only at run time. Words of 8 bytes keep the block aligned, and the
  // extra 2 cover the remainder lost in the division: 1001 bytes give 125 + 2 words, or 1016
  // bytes.
  std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2, 0);
  auto* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  g_ms = 1000;
  // The calls run in this order, and the first non-zero result skips the rest.
  if (algo_init_unsafe(ctx) != 0 || algo_set_time_hooks_unsafe(ctx, Now, Now) != 0 ||
      algo_start_unsafe(ctx) != 0 || algo_enable_processing_unsafe(ctx, ALGO_ID_SLEEP, 1) != 0)
    return false;
  wellness_client_t* c = &ctx->clients[CLIENT_ACCEL_20HZ];
  wellness_traces::Night trace;
  std::vector<double> truth, level, state;  // one a minute
  // Seconds into the trace; 0 means not seen yet.
  uint32_t asleep_at = 0, awake_at = 0;
  for (uint32_t sec = 0; sec < trace.kTotal; ++sec) {
    for (int i = 0; i < 20; ++i) {
      algo_accel_sample_t s = trace.Sample(sec, i);
      c->base.process_samples(ctx, &c->base, &s, 1, ACCELEROMETER);
    }
    // The clock moves on after the second's 20 samples and before the tick, so the tick runs at
    // the end of the second it covers.
    g_ms += 1000;
    algo_process_tick_unsafe(ctx, 1000);
    const uint8_t st = algo_get_sleep_state_unsafe(ctx);
    // Only the first match is kept, and a sleep state reported before the true onset does not
    // count.
    if (trace.Asleep(sec) && st == SLEEP_ASLEEP && asleep_at == 0) asleep_at = sec;
    if (sec >= trace.kEnd && st == SLEEP_AWAKE && awake_at == 0) awake_at = sec;
    if (sec % 60 == 59) {
      truth.push_back(trace.Asleep(sec) ? 1 : 0);
      level.push_back(ctx->sleep_metric >> 1);
      state.push_back(st == SLEEP_ASLEEP ? 1 : 0);
    }
  }
  Canvas k(420);
  const double w = kWidth - kLeft - kRight;
  for (int h = 0; h <= 12; h += 2) {
    char label[16];
    std::snprintf(label, sizeof label, "%d h", h);
    k.Text(kLeft + w * h / 12 - 8, 395, label);
  }
  k.Text(8, 80, "truth");
  StepLine(k.cr, truth, 50, 40, 1, 0.1, 0.6, 0.1);
  k.Text(8, 190, "motion level");
  StepLine(k.cr, level, 120, 120, 15, 0.1, 0.3, 0.85);
  k.Text(8, 320, "sleep state");
  StepLine(k.cr, state, 290, 40, 1, 0.6, 0.2, 0.7);
  char label[200];
  std::snprintf(label, sizeof label,
                "Twelve hours, asleep 2 h - 10 h: asleep %u min after onset, awake %u min after "
                "the end (high: asleep)",
                (asleep_at - trace.kOnset) / 60, (awake_at - trace.kEnd) / 60);
  k.Text(kLeft, 24, label);
  // A transition that was never seen fails by its 0. With onset at 7200 s, asleep_at 7500 is a
  // delay of 300 s and passes.
  const bool right = asleep_at != 0 && asleep_at - trace.kOnset <= 1800 && awake_at != 0 &&
                     awake_at - trace.kEnd <= 600;
  std::printf("%s: asleep after %u s, awake after %u s\n", path.c_str(), asleep_at - trace.kOnset,
              awake_at - trace.kEnd);
  // Save comes first so that the picture is written even when the check fails.
  return k.Save(path) && right;
}

struct Laps {
  std::vector<velmore_lap_stats_t> laps;
  // The user pointer carries the collector through the plain function pointer. The record is
  // copied, so it need not outlive the call.
  static void On(void* user, const velmore_lap_stats_t* lap) {
    static_cast<Laps*>(user)->laps.push_back(*lap);
  }
};

bool DrawSwim(const std::string& path) {
  velmore_t v;
  Laps got;
  txalg_velmore_initialize(&v, 25, 0, Laps::On, &got, nullptr, nullptr);
  const Pool pool{10};
  const double until = pool.Total() + 10;
  const uint32_t n = static_cast<uint32_t>(until * 25);
  std::vector<double> pressure, stroke_times;
  for (uint32_t i = 0; i < n; ++i) {
    const double t = i / 25.0;
    double yaw, pitch, pa;
    pool.At(t, &yaw, &pitch, &pa);
    imu_sample_t s{};
    // 25 Hz samples are 40 ms apart and the stamps start at 1000 ms, so they run one second ahead
    // of t.
    s.time_ms = 1000 + i * 40u;
    Orientation(yaw, pitch, 0, s.quaternion);
    s.accel[1] = static_cast<int16_t>(2000 * std::sin(2 * kPi * t / pool.stroke_s));
    s.gyro[1] = static_cast<int16_t>(3000 * std::cos(2 * kPi * t / pool.stroke_s));
    const uint32_t before = v.engine.strokes;
    txalg_velmore_handle_imu_sample(&v, static_cast<uint32_t>(s.time_ms), &s);
    // The mark goes 30 samples, or 1.2 s, before the engine's current count: a count of 130 gives
    // 4.0 s.
    if (v.engine.strokes != before) stroke_times.push_back((v.engine.samples - 30) / 25.0);
    // Every fifth sample carries pressure, which makes 5 Hz.
    if (i % 5 == 0) {
      txalg_velmore_handle_altim_sample(&v, static_cast<uint32_t>(s.time_ms),
                                        static_cast<int32_t>(std::lround(pa)));
      // Standard atmospheric pressure is taken off, leaving what the water adds.
      pressure.push_back(pa - 101325);
    }
  }
  // Pausing comes before got.laps is read, so a lap reported by the pause is still drawn and
  // counted. Its time uses the same 1000 ms base as the samples.
  txalg_velmore_pause(&v, static_cast<uint32_t>(1000 + until * 1000));
  Canvas k(420);
  const double w = kWidth - kLeft - kRight;
  auto px = [&](double t) { return kLeft + w * t / until; };
  for (int s = 0; s <= static_cast<int>(until); s += 60) {
    char label[16];
    std::snprintf(label, sizeof label, "%d s", s);
    k.Text(px(s) - 10, 395, label);
  }
  k.Text(8, 110, "pressure");
  k.Text(8, 126, "0-4 kPa");
  StepLine(k.cr, pressure, 50, 140, 4000, 0.1, 0.3, 0.85);
  k.Text(8, 240, "strokes");
  cairo_set_source_rgb(k.cr, 0.95, 0.55, 0.05);
  cairo_set_line_width(k.cr, 1.5);
  // Each move_to starts a separate segment, so the single cairo_stroke below draws all the ticks
  // without joining them.
  for (double t : stroke_times) {
    cairo_move_to(k.cr, px(t), 220);
    cairo_line_to(k.cr, px(t), 250);
  }
  cairo_stroke(k.cr);
  k.Text(8, 320, "laps kept");
  // A lap with start_s 31 and duration_s 28 is drawn from 30 s to 58 s.
  for (const velmore_lap_stats_t& lap : got.laps) {
    const double t0 = lap.start_s - 1.0;  // the first sample came at 1 s
    cairo_set_source_rgb(k.cr, 0.85, 0.1, 0.1);
    cairo_rectangle(k.cr, px(t0), 300, px(t0 + lap.duration_s) - px(t0), 30);
    cairo_fill(k.cr);
    char label[8];
    std::snprintf(label, sizeof label, "%u", lap.lap_number);
    k.Text(px(t0) + 3, 350, label);
  }
  char label[200];
  std::snprintf(label, sizeof label,
                "Ten laps of 25 m with a turn and glide at each wall: %zu strokes, %zu laps kept",
                stroke_times.size(), got.laps.size());
  k.Text(kLeft, 24, label);
  const bool right = got.laps.size() >= 9 && got.laps.size() <= 11;
  std::printf("%s: %zu laps, %zu strokes\n", path.c_str(), got.laps.size(), stroke_times.size());
  return k.Save(path) && right;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Both pictures are drawn before either result is tested, so a failed night still leaves the
  // swim plot.
  const bool night = DrawNight(dir + "/sleep_hypnogram.png");
  const bool swim = DrawSwim(dir + "/swim_laps.png");
  // Cairo's caches can hold fontconfig objects, so they are released before FcFini. No cairo
  // object may be in use by then.
  cairo_debug_reset_static_data();
  FcFini();
  return night && swim ? 0 : 1;
}
