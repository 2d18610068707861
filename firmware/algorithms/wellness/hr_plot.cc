// A picture of the heart-rate pipeline on the generated traces of its tests:
//   wellness_hr_plot OUT_DIR
// writes OUT_DIR/hr_truth_estimate.png with three panels, a minute of rest
// at 72 bpm, a ramp from 70 to 120 bpm and a run at 170 steps/min with the
// arm artefact at the cadence: the true rate (green), the estimate (blue),
// the cadence (grey, dashed) and, beneath each, the confidence (orange,
// 0-3). Seconds from 30 s into a trace (into the run for the run) are
// settled. Reads the picture back and exits non-zero unless every settled
// second of the rest is within 3 bpm with confidence 2 or more, every
// settled second of the ramp is within 5 bpm of the rate at the centre of
// the 10 s spectrum window (5 s earlier), and at least 80 % of the settled
// seconds of the run are within 8 bpm, none within 3 bpm of the cadence.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hr_test_run.h"
#include "hr_test_signals.h"
#include "testing/plot_canvas.h"
#include "wellness/hr_algo.h"

// The library's assertion: a picture of a failed run is no picture.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assertion %s:%d: %s\n", file, line, expression);
  std::abort();
}

namespace {

using namespace wellness_plot;

constexpr int kSettledS = 30;
constexpr double kTruth[] = {0.45, 0.8, 0.4}, kEstimate[] = {0.1, 0.3, 0.85},
                 kConfidence[] = {0.95, 0.55, 0.05}, kCadence[] = {0.5, 0.5, 0.5};

// One trace through the pipeline, as drawn.
struct Scene {
  std::vector<double> truth, estimate, confidence;
  int settled_from = kSettledS;  // first settled second
  int mode_change_at = -1;       // second the running mode begins (-1: none)
};

void Append(Scene* scene, const std::vector<hr_test::Second>& trace,
            const std::vector<hr_test::Output>& out) {
  for (size_t s = 0; s < trace.size(); ++s) {
    scene->truth.push_back(trace[s].truth_bpm);
    scene->estimate.push_back(out[s].bpm);
    scene->confidence.push_back(out[s].confidence);
  }
}

Scene Rest(hr_state_t* state) {
  hr_algo_init(state);
  const auto trace = hr_test::MakeTrace(hr_test::kRestSeconds, hr_test::RestOptions());
  Scene scene;
  Append(&scene, trace, hr_test::RunTrace(state, trace, HR_MODE_DEFAULT));
  return scene;
}

Scene Ramp(hr_state_t* state) {
  hr_algo_init(state);
  const auto trace = hr_test::MakeTrace(hr_test::kRampSeconds, hr_test::RampOptions());
  Scene scene;
  Append(&scene, trace, hr_test::RunTrace(state, trace, HR_MODE_DEFAULT));
  return scene;
}

Scene Run(hr_state_t* state) {
  hr_algo_init(state);
  Scene scene;
  const auto before = hr_test::MakeTrace(hr_test::kRunRestSeconds, hr_test::RunRestOptions());
  Append(&scene, before, hr_test::RunTrace(state, before, HR_MODE_DEFAULT));
  hr_algo_restart_trackers(state);  // entering a running mode
  const auto run = hr_test::MakeTrace(hr_test::kRunSeconds, hr_test::RunOptions());
  Append(&scene, run, hr_test::RunTrace(state, run, HR_MODE_RUN));
  scene.mode_change_at = hr_test::kRunRestSeconds;
  scene.settled_from = hr_test::kRunRestSeconds + kSettledS;
  return scene;
}

// Settled seconds, and those within `tolerance` bpm of the truth `lag_s`
// seconds earlier.
struct Share {
  int within = 0, settled = 0;
};
Share Within(const Scene& scene, double tolerance, int lag_s) {
  Share share;
  for (size_t s = scene.settled_from; s < scene.estimate.size(); ++s) {
    ++share.settled;
    if (std::fabs(scene.estimate[s] - scene.truth[s - lag_s]) <= tolerance) ++share.within;
  }
  return share;
}

// A panel 306 pixels high from `top`: its caption, the rates in a band of
// [lo, hi] bpm and the confidence beneath.
void DrawPanel(Canvas* k, double top, const Scene& scene, double lo, double hi, double bpm_step,
               double time_step, double cadence, const std::string& caption) {
  cairo_t* cr = k->cr;
  const double seconds = static_cast<double>(scene.truth.size());
  const double w = kWidth - kLeft - kRight;
  auto x = [&](double t) { return kLeft + w * t / seconds; };
  k->Text(kLeft, top + 14, caption.c_str());
  const Band rates{top + 26, 170, lo, hi}, confidence{top + 214, 54, 0, 3};
  ValueAxis(cr, rates, bpm_step, "bpm");
  ValueAxis(cr, confidence, 1, "");
  k->Text(2, confidence.Y(1.5) + 4, "confidence");
  TimeAxis(cr, top + 288, seconds, time_step, "s");
  // Settled seconds on a light ground.
  cairo_set_source_rgba(cr, 0.3, 0.5, 0.9, 0.07);
  cairo_rectangle(cr, x(scene.settled_from), rates.top, x(seconds) - x(scene.settled_from),
                  rates.h);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1);
  if (scene.mode_change_at >= 0) {
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_move_to(cr, x(scene.mode_change_at), rates.top);
    cairo_line_to(cr, x(scene.mode_change_at), confidence.top + confidence.h);
    cairo_stroke(cr);
    k->Text(x(scene.mode_change_at) + 4, rates.top + 40, "running mode");
  }
  if (cadence > 0) {
    const double dash = 6;
    cairo_set_source_rgb(cr, kCadence[0], kCadence[1], kCadence[2]);
    cairo_set_line_width(cr, 1.5);
    cairo_set_dash(cr, &dash, 1, 0);
    cairo_move_to(cr, x(scene.mode_change_at), rates.Y(cadence));
    cairo_line_to(cr, x(seconds), rates.Y(cadence));
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    char label[48];
    std::snprintf(label, sizeof label, "cadence %g steps/min", cadence);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, label, &extents);
    k->Text(x(seconds) - extents.x_advance - 4, rates.Y(cadence) - 5, label);
  }
  // Rates outside the band (the first seconds before an estimate) are cut.
  cairo_save(cr);
  cairo_rectangle(cr, kLeft, rates.top - 3, w, rates.h + 6);
  cairo_clip(cr);
  PolyLine(cr, scene.truth, rates, kTruth[0], kTruth[1], kTruth[2], 5);
  StepLine(cr, scene.estimate, rates, kEstimate[0], kEstimate[1], kEstimate[2], 1.8);
  cairo_restore(cr);
  StepLine(cr, scene.confidence, confidence, kConfidence[0], kConfidence[1], kConfidence[2], 1.8);
}

std::string Percent(const Share& share) {
  char text[64];
  std::snprintf(text, sizeof text, "%d of %d settled seconds (%.0f %%)", share.within,
                share.settled, share.settled ? 100.0 * share.within / share.settled : 0.0);
  return text;
}

bool Draw(const std::string& path) {
  auto state = std::make_unique<hr_state_t>();
  const Scene rest = Rest(state.get()), ramp = Ramp(state.get()), run = Run(state.get());

  const Share rest_close = Within(rest, 3, 0);
  int rest_confident = 0;
  for (size_t s = rest.settled_from; s < rest.confidence.size(); ++s)
    rest_confident += rest.confidence[s] >= 2;
  const Share ramp_close = Within(ramp, 5, 5);
  const Share run_close = Within(run, 8, 0);
  int on_cadence = 0;
  for (size_t s = run.mode_change_at; s < run.estimate.size(); ++s)
    on_cadence += std::fabs(run.estimate[s] - hr_test::kRunCadenceSpm) <= 3;

  Canvas k(990);
  k.Text(kLeft, 22,
         "Heart rate from generated 25 Hz PPG and 100 Hz accelerometer traces: truth, estimate "
         "and confidence");
  double x = LegendEntry(k.cr, kLeft, 46, "true rate", kTruth[0], kTruth[1], kTruth[2]);
  x = LegendEntry(k.cr, x, 46, "estimate", kEstimate[0], kEstimate[1], kEstimate[2]);
  x = LegendEntry(k.cr, x, 46, "confidence (0-3)", kConfidence[0], kConfidence[1], kConfidence[2]);
  x = LegendEntry(k.cr, x, 46, "step cadence", kCadence[0], kCadence[1], kCadence[2]);
  k.Text(x, 46, "settled: shaded");
  DrawPanel(&k, 66, rest, 60, 90, 10, 10, 0,
            "Rest at 72 bpm: " + Percent(rest_close) + " within 3 bpm, " +
                std::to_string(rest_confident) + " with confidence 2 or more");
  DrawPanel(&k, 372, ramp, 60, 130, 10, 10, 0,
            "Ramp 70 -> 120 bpm: " + Percent(ramp_close) +
                " within 5 bpm of the rate 5 s earlier (the 10 s window's centre)");
  DrawPanel(&k, 678, run, 60, 180, 20, 20, hr_test::kRunCadenceSpm,
            "Rest, then a run at 170 steps/min with the arm artefact: " + Percent(run_close) +
                " within 8 bpm, " + std::to_string(on_cadence) + " s on the cadence");

  std::printf(
      "%s: rest %d/%d within 3 bpm (%d confident), ramp %d/%d within 5 bpm, run %d/%d "
      "within 8 bpm, %d s on the cadence\n",
      path.c_str(), rest_close.within, rest_close.settled, rest_confident, ramp_close.within,
      ramp_close.settled, run_close.within, run_close.settled, on_cadence);
  const bool right = rest_close.settled > 0 && rest_close.within == rest_close.settled &&
                     rest_confident == rest_close.settled && ramp_close.settled > 0 &&
                     ramp_close.within == ramp_close.settled && run_close.settled > 0 &&
                     run_close.within * 100 >= 80 * run_close.settled && on_cadence == 0;
  return k.Save(path) && right;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const bool drawn = Draw(std::string(argv[1]) + "/hr_truth_estimate.png");
  cairo_debug_reset_static_data();
  FcFini();
  return drawn ? 0 : 1;
}
