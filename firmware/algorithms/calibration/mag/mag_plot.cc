// A picture of magnetometer samples of a watch turned through many
// directions with a hard-iron offset, on the three planes xy, xz and yz,
// with the true centre (green) and the calibration's fitted centre (red).
//   calibration_mag_plot OUT.png
// Reads the picture back and exits non-zero unless the fit lies within
// 1 uT of the truth.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "calibration/mag/mag_gyro_diverse_cal.h"
#include "calibration/testing/imu_streams.h"

// Has C linkage so that the symbol keeps its plain name for the code that calls it. It ends the
// process, so a failed assertion never returns to its caller.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "%s:%d: %s\n", file, line, expression);
  std::abort();
}

namespace {

using calibration_testing::Dir;
using calibration_testing::kMillisecond;
using calibration_testing::kSecond;
using calibration_testing::Noise;

// In uT, added to every sample below and compared with the fit at the end.
constexpr Dir kHardIron = {20, -10, 5};
// Radius in uT of the sphere on which the samples lie before offset and noise.
constexpr double kField = 50;
constexpr double kPi = 3.14159265358979;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  online_calibration::MagGyroDiverseCal cal;
  cal.Initialize(online_calibration::kMagGyroDiverseCalParameters, true, true, 9);
  Noise noise(3);
  std::vector<Dir> samples;
  // From 1 s up to but not including 9 s in 20 ms steps, which gives 400 samples.
  for (uint64_t t = kSecond; t < 9 * kSecond; t += 20 * kMillisecond) {
    // Runs from 0 towards 1 every 4 s. The first sample, at 1 s, has u = 0.25, and the 8 s cover
    // the sphere twice.
    const double u = std::fmod(double(t) * 1e-9 / 4.0, 1.0);
    // A spiral from pole to pole with seven turns; s is the circle's radius at height z, which
    // keeps the direction at unit length. At u = 0.25, z = 0.5, s = 0.866 and phi = 3.5 pi, so
    // without noise m is (20, -53.3, 30).
    const double z = 1 - 2 * u, phi = 2 * kPi * 7 * u, s = std::sqrt(1 - z * z);
    const Dir m = {kField * s * std::cos(phi) + kHardIron.x + noise.Gauss(0.3),
                   kField * s * std::sin(phi) + kHardIron.y + noise.Gauss(0.3),
                   kField * z + kHardIron.z + noise.Gauss(0.3)};
    samples.push_back(m);
    // Only magnetometer samples go in, so the offset has to come from the field alone, with no
    // gyroscope rate to help.
    cal.SetMeasurement({t,
                        {float(m.x), float(m.y), float(m.z)},
                        online_calibration::SensorType::kMagnetometer,
                        0});
  }
  const float* fit = cal.GetSensorCalibration().offset;
  const Dir fitted = {fit[0], fit[1], fit[2]};

  // The picture is 1260 by 490 pixels: 40 above the panels for their names and 30 below for the
  // label.
  constexpr int kPanel = 420, kMargin = 30, kWidth = 3 * kPanel, kHeight = kPanel + 70;
  constexpr double kRange = 80;  // uT from the panel's centre to its edge
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  struct Plane {
    const char* name;
    // Pointers to members pick the two axes, so one loop body draws all three planes.
    double Dir::*a;
    double Dir::*b;
  } const planes[] = {
      {"x-y", &Dir::x, &Dir::y}, {"x-z", &Dir::x, &Dir::z}, {"y-z", &Dir::y, &Dir::z}};
  for (int p = 0; p < 3; ++p) {
    const double cx = p * kPanel + kPanel / 2.0, cy = 40 + kPanel / 2.0;
    // (210 - 30) / 80 = 2.25 pixels per uT.
    const double scale = (kPanel / 2.0 - kMargin) / kRange;
    auto px = [&](double v) { return cx + v * scale; };
    // Cairo's y grows downwards, hence the minus: a value of -10 uT lands at 250 + 22.5 = 272.5.
    auto py = [&](double v) { return cy - v * scale; };
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, px(-kRange), py(0));
    cairo_line_to(cr, px(kRange), py(0));
    cairo_move_to(cr, px(0), py(-kRange));
    cairo_line_to(cr, px(0), py(kRange));
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.1, 0.3, 0.8);
    for (const Dir& m : samples) {
      cairo_arc(cr, px(m.*planes[p].a), py(m.*planes[p].b), 1.5, 0, 2 * kPi);
      // Filling also clears the path; otherwise the next arc would be joined to this one by a
      // line.
      cairo_fill(cr);
    }
    auto cross = [&](const Dir& c, double size, double width, double r, double g, double b) {
      cairo_set_source_rgb(cr, r, g, b);
      cairo_set_line_width(cr, width);
      const double x = px(c.*planes[p].a), y = py(c.*planes[p].b);
      cairo_move_to(cr, x - size, y - size);
      cairo_line_to(cr, x + size, y + size);
      cairo_move_to(cr, x - size, y + size);
      cairo_line_to(cr, x + size, y - size);
      cairo_stroke(cr);
    };
    cross(kHardIron, 12, 5, 0.1, 0.6, 0.1);  // under the fitted one
    cross(fitted, 7, 2, 0.85, 0.1, 0.1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, p * kPanel + 10, 22);
    cairo_show_text(cr, planes[p].name);
  }
  char label[200];
  std::snprintf(label, sizeof(label),
                "true centre (green) %.1f, %.1f, %.1f uT; fitted (red) %.2f, %.2f, %.2f uT",
                kHardIron.x, kHardIron.y, kHardIron.z, fitted.x, fitted.y, fitted.z);
  cairo_move_to(cr, 10, kHeight - 12);
  cairo_show_text(cr, label);
  cairo_destroy(cr);
  cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
  cairo_surface_destroy(surface);

  // On failure cairo returns a surface in an error state, not null, so the status is tested first
  // and the destroy below holds either way.
  cairo_surface_t* back = cairo_image_surface_create_from_png(argv[1]);
  const bool read_back = cairo_surface_status(back) == CAIRO_STATUS_SUCCESS &&
                         cairo_image_surface_get_width(back) == kWidth &&
                         cairo_image_surface_get_height(back) == kHeight;
  cairo_surface_destroy(back);
  // Cairo wants none of its objects alive at this call, so it follows the last surface destroy.
  cairo_debug_reset_static_data();
  FcFini();
  // Each axis is judged on its own, and a NaN fails because its comparison is false.
  const bool close = std::fabs(fitted.x - kHardIron.x) < 1 &&
                     std::fabs(fitted.y - kHardIron.y) < 1 && std::fabs(fitted.z - kHardIron.z) < 1;
  std::printf("%s: fitted %.2f, %.2f, %.2f\n", argv[1], fitted.x, fitted.y, fitted.z);
  return status == CAIRO_STATUS_SUCCESS && read_back && close ? 0 : 1;
}
