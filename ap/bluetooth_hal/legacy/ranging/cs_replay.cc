// cs_replay: channel-sounding raw data through the ranging algorithm, as a
// person checks recorded procedures. It reads the records (the text form of
// raw_data_records.h), configures the algorithm from the
// "bluetooth.vendor.cs." properties, and prints per procedure
//
//   procedure <n>: <distance> m, confidence <c>
//
// ("skipped" when the algorithm could not take it). With --png it also
// draws, for the last procedure, the ZP-IFFT response, the MUSIC
// pseudo-spectrum and the combined impulse response with its peak, each
// against distance in metres.
//
//   cs_replay [--png FILE] RECORDS
//
// Exits 0 on success, 1 when the records cannot be read, 2 on a usage
// error.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bluetooth_hal/legacy/ranging/channel_sounding_algorithm.h"
#include "bluetooth_hal/legacy/ranging/raw_data_records.h"

namespace {

using namespace android::hardware::bluetooth::ranging;

// x and y run in parallel; where their lengths differ, drawing stops at the shorter. A value of y
// that is not finite leaves a gap in the line.
struct Curve {
  const char* title;
  const char* unit;
  std::vector<double> x;  // metres
  std::vector<double> y;
  double marker = NAN;  // a distance to mark, if any
};

void DrawPanel(cairo_t* cr, const Curve& curve, double top, double width, double height) {
  const double left = 70;
  const double right = width - 20;
  const double bottom = top + height - 40;
  const double upper = top + 30;
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_font_size(cr, 14);
  cairo_move_to(cr, left, top + 18);
  cairo_show_text(cr, curve.title);
  // Only finite values set the vertical range, since a single infinite dB value would make the
  // scale useless.
  std::vector<double> finite;
  for (double v : curve.y) {
    if (std::isfinite(v)) finite.push_back(v);
  }
  if (curve.x.empty() || finite.empty()) {
    cairo_move_to(cr, left, (upper + bottom) / 2);
    cairo_show_text(cr, "(nothing to draw)");
    return;
  }
  const double x0 = curve.x.front();
  // x is taken to ascend, so its ends are the range. The small addition keeps px from dividing by
  // zero on a single point, as y0 + 1 below does in py for a flat curve.
  const double x1 = std::max(curve.x.back(), x0 + 1e-9);
  double y0 = *std::min_element(finite.begin(), finite.end());
  double y1 = *std::max_element(finite.begin(), finite.end());
  if (y1 - y0 < 1e-9) y1 = y0 + 1;
  auto px = [&](double x) { return left + (x - x0) / (x1 - x0) * (right - left); };
  // Cairo's y grows downwards, so the value is subtracted from the bottom edge. In a 900 by 300
  // panel at top 0 the box spans 70 to 880 across and 30 to 260 down, which puts y0 at 260 and y1
  // at 30.
  auto py = [&](double y) { return bottom - (y - y0) / (y1 - y0) * (bottom - upper); };
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, left, upper, right - left, bottom - upper);
  cairo_stroke(cr);
  cairo_set_font_size(cr, 11);
  for (int t = 0; t <= 5; ++t) {
    const double xv = x0 + (x1 - x0) * t / 5;
    char label[32];
    std::snprintf(label, sizeof(label), "%.1f m", xv);
    cairo_move_to(cr, px(xv) - 15, bottom + 15);
    cairo_show_text(cr, label);
    const double yv = y0 + (y1 - y0) * t / 5;
    std::snprintf(label, sizeof(label), "%.1f %s", yv, curve.unit);
    cairo_move_to(cr, 5, py(yv) + 4);
    cairo_show_text(cr, label);
  }
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.8);
  // False means the next finite point starts a new stroke, so no line bridges a gap.
  bool pen = false;
  for (size_t i = 0; i < curve.x.size() && i < curve.y.size(); ++i) {
    if (!std::isfinite(curve.y[i])) {
      pen = false;
      continue;
    }
    if (pen) {
      cairo_line_to(cr, px(curve.x[i]), py(curve.y[i]));
    } else {
      cairo_move_to(cr, px(curve.x[i]), py(curve.y[i]));
      pen = true;
    }
  }
  cairo_stroke(cr);
  if (std::isfinite(curve.marker) && curve.marker >= x0 && curve.marker <= x1) {
    cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
    cairo_move_to(cr, px(curve.marker), upper);
    cairo_line_to(cr, px(curve.marker), bottom);
    cairo_stroke(cr);
    char label[32];
    std::snprintf(label, sizeof(label), "peak %.2f m", curve.marker);
    cairo_move_to(cr, px(curve.marker) + 4, upper + 14);
    cairo_show_text(cr, label);
  }
}

bool WritePng(const std::string& path, const std::vector<Curve>& curves) {
  const int width = 900;
  const int panel = 300;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width,
                                                        panel * static_cast<int>(curves.size()));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (size_t i = 0; i < curves.size(); ++i) {
    DrawPanel(cr, curves[i], static_cast<double>(i) * panel, width, panel);
  }
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  // Context and surface both have to be gone before the static-data reset below, which requires
  // that no cairo object is in use.
  cairo_surface_destroy(surface);
  // Release the font caches so that a leak checker sees only this program.
  cairo_debug_reset_static_data();
  // Follows cairo's reset because cairo's cached fonts hold fontconfig objects.
  FcFini();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string png;
  std::string records;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A trailing --png without a file name fails this test and then the next one for its dash, so
    // it ends in the usage message, as a second records path does.
    if (arg == "--png" && i + 1 < argc) {
      png = argv[++i];
    } else if (records.empty() && !arg.empty() && arg[0] != '-') {
      records = arg;
    } else {
      std::fprintf(stderr, "usage: cs_replay [--png FILE] RECORDS\n");
      return 2;
    }
  }
  if (records.empty()) {
    std::fprintf(stderr, "usage: cs_replay [--png FILE] RECORDS\n");
    return 2;
  }
  std::ifstream in(records);
  if (!in) {
    std::fprintf(stderr, "cs_replay: cannot open %s\n", records.c_str());
    return 1;
  }
  std::vector<aidl::android::hardware::bluetooth::ranging::ChannelSoudingRawData> procedures;
  std::string error;
  // All records are parsed before the first is run, so one malformed record means no procedure is
  // printed.
  if (!ParseRawDataRecords(in, &procedures, &error)) {
    std::fprintf(stderr, "cs_replay: %s: %s\n", records.c_str(), error.c_str());
    return 1;
  }

  ChannelSoundingAlgorithm algo;
  // Has to come before the copies below, which take their configuration from this object and then
  // keep histories of their own.
  algo.change_config();
  // The views of the plot: the ZP-IFFT response with the impulse response
  // it combines, and the MUSIC pseudo-spectrum, with the same configuration.
  ChannelSoundingAlgorithm zp = algo;
  zp.algo_type = ChannelSoundingAlgorithm::AlgoType::ZP_IFFT;
  zp.use_post_combining = false;
  // Fills last_cir and filtered_distance, which the third panel draws.
  zp.use_cir_filtering = true;
  ChannelSoundingAlgorithm music = algo;
  music.algo_type = ChannelSoundingAlgorithm::AlgoType::MUSIC;
  music.use_post_combining = false;

  for (size_t n = 0; n < procedures.size(); ++n) {
    algo.reset_variables();
    const double distance = algo.estimate_distance(procedures[n]);
    // A skipped procedure does not end the loop, and the exit code stays 0.
    if (distance == kNoDistance) {
      std::printf("procedure %zu: skipped\n", n);
    } else {
      std::printf("procedure %zu: %.3f m, confidence %.2f\n", n, distance,
                  algo.get_confidence_level());
    }
    // The two views run on every procedure, not just the last, so that the histories they keep
    // build up as they do in algo.
    zp.reset_variables();
    zp.estimate_distance(procedures[n]);
    music.reset_variables();
    music.estimate_distance(procedures[n]);
  }
  if (png.empty()) return 0;

  std::vector<Curve> curves(3);
  curves[0] = {
      "ZP-IFFT response (after the shift)", "dB", {}, zp.ranging_algorithm.last_zp_ifft_level};
  // With 4096 points and tones 1 MHz apart a bin is 0.0366 m, so after a shift of 2 m bin 191
  // stands for 6.99 - 2 = 4.99 m and the axis starts at -2 m.
  const double fft_bin = kSpeedOfLight / (2.0 * zp.ranging_algorithm.fft_size * kToneSpacing);
  const double zp_shift = zp.ranging_algorithm.shift_distance;
  for (size_t i = 0; i < curves[0].y.size(); ++i) curves[0].x.push_back(i * fft_bin - zp_shift);
  curves[1] = {"MUSIC pseudo-spectrum", "dB", {}, music.ranging_algorithm.last_music_spectrum};
  // The max keeps the divisor from becoming 0 if channel_step is 0.
  const double music_bin = kSpeedOfLight / (2.0 * music.ranging_algorithm.music_size *
                                            std::max<int>(music.channel_step, 1) * kToneSpacing);
  // This shift is a whole number of bins, unlike the one in metres above. With size 256, step 1, 1
  // MHz tones and a 2 m shift a bin is 0.586 m, 3.4 bins round to 3, and the axis starts at -1.76
  // m.
  const double music_shift = std::round(2 * music.ranging_algorithm.shift_distance / music_bin / 2);
  for (size_t i = 0; i < curves[1].y.size(); ++i) {
    curves[1].x.push_back((static_cast<double>(i) - music_shift) * music_bin);
  }
  curves[2] = {"Combined impulse response", "", {}, {}};
  const auto& cir = zp.result_filtering.last_cir;
  for (size_t i = 0; i < cir.size(); ++i) {
    curves[2].x.push_back(i * zp.result_filtering.cir_step_size);
    curves[2].y.push_back(std::abs(cir[i]));
  }
  curves[2].marker = zp.filtered_distance;
  curves[0].marker = zp.distance;
  curves[1].marker = music.distance;
  if (!WritePng(png, curves)) {
    std::fprintf(stderr, "cs_replay: cannot write %s\n", png.c_str());
    // The procedure lines are already out by now; a failed plot shares exit code 1 with unreadable
    // records.
    return 1;
  }
  std::printf("plot: %s\n", png.c_str());
  return 0;
}
