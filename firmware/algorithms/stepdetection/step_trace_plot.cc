// Draws a generated walk for a person to look at: the acceleration
// magnitude, the true steps (grey ticks below) and the steps the time-domain
// counter released (red ticks above), as a PNG.
//
//   morvel_step_trace_plot OUT.png [seconds] [step_hz]

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "morvel/sensors/stepdetection/step_counter.h"
#include "morvel/sensors/stepdetection/step_traces.h"

namespace {

using morvel::sensors::testing::AccelSample;
using morvel::sensors::testing::Motion;
using morvel::sensors::testing::TraceGenerator;

// The context is the vector passed to stepCounterInitialize, so that vector has to outlive the
// feeding of samples.
void OnStep(void* context, StepCounterStepInfo info) {
  static_cast<std::vector<int64_t>*>(context)->push_back(info.timestamp_ns);
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means wrong usage, while 1 means that the counter or the PNG write failed.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.png [seconds] [step_hz]\n", argv[0]);
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 12.0;
  const double hz = argc > 3 ? std::atof(argv[3]) : 1.8;

  TraceGenerator gen(100.0);
  std::vector<AccelSample> trace;
  std::vector<int64_t> truth;
  gen.Append({Motion::kStill, 1.0}, &trace);
  // Only the walk passes &truth, so the still stretches before and after it add no true steps.
  gen.Append({Motion::kWalk, seconds, hz, hz}, &trace, &truth);
  gen.Append({Motion::kStill, 2.0}, &trace);

  static float window[9];
  static int64_t stamps[9];
  static StepPeak peaks[30];
  static float periodicity[168];
  static StepPeak* candidates[10];
  // Each capacity has to match the length of its array above: 9, 30, 168 and 10.
  const StepCounterBuffers buffers{9, window, stamps, 30, peaks, 168, periodicity, 10, candidates};
  StepCounterConfiguration config;
  getStepCounterWatchConfiguration(&config);
  std::vector<int64_t> counted;
  StepCounterState counter;
  if (!stepCounterInitialize(&counter, &config, &buffers, &OnStep, &counted)) return 1;
  for (const AccelSample& s : trace) {
    const float xyz[3] = {s.x, s.y, s.z};
    stepCounterProcessAccelSample(&counter, s.t_ns, xyz);
  }

  constexpr int kWidth = 1600, kHeight = 500, kMargin = 40;
  // Needs a trace that is not empty and spans some time, as x_of divides by t1 - t0.
  const int64_t t0 = trace.front().t_ns, t1 = trace.back().t_ns;
  // Maps time onto the width between the margins: the middle of the trace lands at 40 + 0.5 * 1520
  // = 800.
  auto x_of = [&](int64_t t) {
    return kMargin +
           static_cast<double>(t - t0) / static_cast<double>(t1 - t0) * (kWidth - 2 * kMargin);
  };
  constexpr double kLow = 2.0, kHigh = 18.0;  // m/s²
  // Pixel rows grow downwards, hence the subtraction: 2 m/s² lies at row 460, 18 at row 40 and
  // gravity near row 255. Values outside that range run into the margins.
  auto y_of = [&](double m) {
    return kHeight - kMargin - (m - kLow) / (kHigh - kLow) * (kHeight - 2 * kMargin);
  };

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  // A new image surface starts out black, so the background is painted first.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // Gravity line.
  cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, kMargin, y_of(9.80665));
  cairo_line_to(cr, kWidth - kMargin, y_of(9.80665));
  cairo_stroke(cr);
  // Magnitude.
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.8);
  cairo_set_line_width(cr, 1.2);
  for (size_t i = 0; i < trace.size(); ++i) {
    const AccelSample& s = trace[i];
    // The magnitude does not depend on how the device is turned, so one curve can stand for all
    // three axes.
    const double m = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    if (i == 0) {
      cairo_move_to(cr, x_of(s.t_ns), y_of(m));
    } else {
      cairo_line_to(cr, x_of(s.t_ns), y_of(m));
    }
  }
  cairo_stroke(cr);
  // True steps below, counted steps above.
  cairo_set_line_width(cr, 2);
  // The check program looks for this colour as 102 per channel (0.4 * 255) in rows 464 to 483, so
  // colour and rows must change in both places.
  cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
  for (int64_t t : truth) {
    cairo_move_to(cr, x_of(t), kHeight - kMargin + 4);
    cairo_line_to(cr, x_of(t), kHeight - kMargin + 24);
  }
  cairo_stroke(cr);
  // Checked likewise, as 217, 26, 26 in rows 4 to 35. Both rows of ticks stay in the margins,
  // clear of the plot area.
  cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
  for (int64_t t : counted) {
    cairo_move_to(cr, x_of(t), 4);
    cairo_line_to(cr, x_of(t), kMargin - 4);
  }
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  char label[160];
  std::snprintf(label, sizeof(label),
                "walk %.1f Hz, %.0f s: %zu true steps (grey, below), %zu counted (red, above)", hz,
                seconds, truth.size(), counted.size());
  cairo_move_to(cr, kMargin + 10, kMargin + 16);
  cairo_show_text(cr, label);
  cairo_destroy(cr);
  // The status is kept in a variable because the surface is destroyed before the exit code is
  // chosen.
  const cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
  cairo_surface_destroy(surface);
  // Release the font caches so that a leak checker sees only this program.
  cairo_debug_reset_static_data();
  // Follows the cairo reset, because cairo's font caches hold fontconfig objects until then.
  FcFini();
  std::printf("%s: %zu true, %zu counted\n", argv[1], truth.size(), counted.size());
  return status == CAIRO_STATUS_SUCCESS ? 0 : 1;
}
