// A picture of a climb of ten floors (3 m each, one per 15 s, a step every
// 0.5 s, barometer noise of 0.01 hPa) through the elevation wrapper: the
// true height (green), the filtered elevation relative to the start (blue),
// the summed elevation gain (orange) and the floors counted, drawn at 3 m a
// floor (red).
//   morvel_elevation_climb_plot OUT.png
// Reads the picture back and exits non-zero unless the gain is 30 ± 1.5 m
// and the floors are 10.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "morvel/sensors/elevation/elevation_gain.h"
#include "testing/elevation_walk.h"

namespace {

using morvel::sensors::elevation::ElevationGainWrapper;
using morvel::sensors::elevation::ElevationListener;
namespace walk = morvel::sensors::elevation::testing;

// Keeps running sums only, so a value read at any moment is the total up to the last event; the
// plot callback in main samples both sums that way.
struct Totals : ElevationListener {
  void OnElevationGainEvent(int64_t, float m) override { gain_m += m; }
  void OnFlightsOfStairsEvent(int64_t, int32_t n) override { floors += n; }
  void OnAbsoluteElevationEvent(int64_t, float) override {}
  void OnElevationConfigurationEvent(const distance_elevation_ElevationConfiguration&) override {}
  void OnElevationConfigurationPollEvent(
      const distance_elevation_Response_ElevationConfigurationPoll&) override {}
  float gain_m = 0;
  int32_t floors = 0;
};

struct Point {
  double t_s, truth_m, estimate_m, gain_m, floors;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  ElevationGainWrapper wrapper(nullptr);
  Totals totals;
  wrapper.SetListener(&totals);
  walk::Noise noise(0.01f);
  std::vector<Point> points;
  // NaN marks the start height as not yet known; zero could not serve, as it is a possible
  // estimate.
  double start_m = NAN;
  walk::Climb(wrapper, 10, noise, [&](int64_t t, float h) {
    // Samples before the filter has started carry no usable elevation, so the curves begin with
    // the first initialised sample, and that sample's estimate becomes the zero of the blue curve.
    if (!wrapper.estimator().IsInitialized()) return;
    const double estimate = wrapper.estimator().GetRelativeElevationM();
    if (std::isnan(start_m)) start_m = estimate;
    points.push_back({static_cast<double>(t) * 1e-9, h, estimate - start_m, totals.gain_m,
                      static_cast<double>(totals.floors)});
  });

  constexpr int kWidth = 1000, kHeight = 560, kLeft = 60, kRight = 20, kTop = 40, kBottom = 70;
  // The 1 keeps px from dividing by zero when no point was recorded; the axes are then still
  // drawn, and the check at the end fails on the missing gain.
  const double t_max = points.empty() ? 1 : points.back().t_s;
  constexpr double kMaxM = 33;
  auto px = [&](double t) { return kLeft + (kWidth - kLeft - kRight) * t / t_max; };
  // Covers -1 m to 33 m, upside down because cairo's y grows downwards: m = 33 gives 40, the top
  // margin, and m = -1 gives 40 + 450 = 490. The metre below zero leaves room for estimates that
  // dip under the start.
  auto py = [&](double m) {
    return kTop + (kHeight - kTop - kBottom) * (1 - (m + 1) / (kMaxM + 1));
  };
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 13);
  cairo_set_line_width(cr, 1);
  for (int m = 0; m <= 30; m += 3) {  // one line a floor
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_move_to(cr, kLeft, py(m));
    cairo_line_to(cr, kWidth - kRight, py(m));
    cairo_stroke(cr);
    char label[16];
    std::snprintf(label, sizeof(label), "%d m", m);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 8, py(m) + 4);
    cairo_show_text(cr, label);
  }
  for (int s = 0; s <= static_cast<int>(t_max); s += 30) {
    char label[16];
    std::snprintf(label, sizeof(label), "%d s", s);
    cairo_move_to(cr, px(s) - 10, kHeight - kBottom + 18);
    cairo_show_text(cr, label);
  }
  // Member pointers let one loop draw three curves. The array order is the drawing order: the wide
  // green line goes first so the thinner ones stay visible where they overlap it.
  struct Series {
    double Point::*value;
    double r, g, b, width;
  } const series[] = {{&Point::truth_m, 0.1, 0.6, 0.1, 4},
                      {&Point::estimate_m, 0.1, 0.3, 0.85, 1.5},
                      {&Point::gain_m, 0.95, 0.55, 0.05, 2}};
  for (const Series& s : series) {
    cairo_set_source_rgb(cr, s.r, s.g, s.b);
    cairo_set_line_width(cr, s.width);
    for (size_t i = 0; i < points.size(); ++i) {
      const double x = px(points[i].t_s), y = py(points[i].*s.value);
      if (i == 0)
        cairo_move_to(cr, x, y);
      else
        cairo_line_to(cr, x, y);
    }
    cairo_stroke(cr);
  }
  cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);  // floors, 3 m each, as steps
  cairo_set_line_width(cr, 2);
  for (size_t i = 0; i < points.size(); ++i) {
    const double x = px(points[i].t_s), y = py(3 * points[i].floors);
    if (i == 0) {
      cairo_move_to(cr, x, y);
    } else {
      // Goes level to the new time at the old count, then straight up, so a new floor shows as a
      // vertical edge and not as a slope between two samples.
      cairo_line_to(cr, x, py(3 * points[i - 1].floors));
      cairo_line_to(cr, x, y);
    }
  }
  cairo_stroke(cr);
  char label[240];
  std::snprintf(label, sizeof(label),
                "true height (green), filtered elevation (blue), summed gain (orange) %.2f m, "
                "floors (red, 3 m each) %d",
                totals.gain_m, static_cast<int>(totals.floors));
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, kLeft, kHeight - 20);
  cairo_show_text(cr, label);
  cairo_move_to(cr, kLeft, 22);
  cairo_show_text(cr, "Ten floors at one per 15 s, a step every 0.5 s, barometer noise 0.01 hPa");
  cairo_destroy(cr);
  // The status is kept because the surface is destroyed before the result is decided.
  const cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
  cairo_surface_destroy(surface);

  // Cairo returns an error surface and not null when the file can't be read, so the status is
  // asked first, and destroying the surface is valid either way.
  cairo_surface_t* back = cairo_image_surface_create_from_png(argv[1]);
  const bool read_back = cairo_surface_status(back) == CAIRO_STATUS_SUCCESS &&
                         cairo_image_surface_get_width(back) == kWidth &&
                         cairo_image_surface_get_height(back) == kHeight;
  cairo_surface_destroy(back);
  // Cairo's font caches hold fontconfig objects, so they are dropped before FcFini shuts
  // fontconfig down.
  cairo_debug_reset_static_data();
  FcFini();
  // Any gain from 28.5 m to 31.5 m passes, but the floors must match exactly.
  const bool right = std::fabs(totals.gain_m - 30.0f) <= 1.5f && totals.floors == 10;
  std::printf("%s: gain %.2f m, %d floors\n", argv[1], static_cast<double>(totals.gain_m),
              static_cast<int>(totals.floors));
  return status == CAIRO_STATUS_SUCCESS && read_back && right ? 0 : 1;
}
