// Pictures of the HRV beats and of SpO2 against their truth:
//  - hrv_rr_beats.png: 25 Hz PPG whose beats follow a known RR series
//    (800 ms ± 20 ms, an early weak beat, a missed beat and a four-second
//    motion burst) through the beat detector: the true RR at each beat
//    (green) and the accepted intervals at their beats (blue; gaps marked
//    red at the axis).
//  - spo2_minutes.png: red / infrared / third-wavelength PPG whose ratio of
//    ratios steps 0.5, 0.65, 0.8 every ten minutes on a still wrist,
//    through the SpO2 engine: the regression of the signal's true features
//    (green) and the minute values (blue when valid, grey otherwise).
//   wellness_hrv_spo2_plot OUT_DIR
// Reads the pictures back and exits non-zero unless at least 90 % of the
// true beats outside the disturbances are accepted within 15 ms, and every
// valid minute whose last six minutes had one ratio is within 1 % of the
// truth.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hrv_test_signals.h"
#include "spo2_test_signals.h"
#include "wellness/hrv_beats.h"
#include "wellness/spo2.h"

// The library's assertion: a picture of a failed run is no picture.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assertion %s:%d: %s\n", file, line, expression);
  std::abort();
}

namespace {

struct Beat {
  uint64_t time_ms;
  uint16_t rr;
  int gap;
};

void Collect(void* ctx, uint64_t time_ms, uint16_t rr, int gap) {
  static_cast<std::vector<Beat>*>(ctx)->push_back({time_ms, rr, gap});
}

void CollectMinute(void* ctx, const spo2_minute_record_t* r) {
  static_cast<std::vector<spo2_minute_record_t>*>(ctx)->push_back(*r);
}

// A plot area with value axes; `x` and `y` map data to pixels.
struct Frame {
  static constexpr int kWidth = 1000, kHeight = 520, kLeft = 70, kRight = 20, kTop = 40,
                       kBottom = 70;
  double x0, x1, y0, y1;
  double X(double x) const { return kLeft + (kWidth - kLeft - kRight) * (x - x0) / (x1 - x0); }
  double Y(double y) const {
    return kTop + (kHeight - kTop - kBottom) * (1 - (y - y0) / (y1 - y0));
  }
};

cairo_t* Begin(cairo_surface_t** surface) {
  *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Frame::kWidth, Frame::kHeight);
  cairo_t* cr = cairo_create(*surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 13);
  return cr;
}

void Axes(cairo_t* cr, const Frame& f, double y_step, const char* y_unit, double x_step,
          const char* x_unit) {
  cairo_set_line_width(cr, 1);
  for (double y = f.y0; y <= f.y1 + 1e-9; y += y_step) {
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_move_to(cr, Frame::kLeft, f.Y(y));
    cairo_line_to(cr, Frame::kWidth - Frame::kRight, f.Y(y));
    cairo_stroke(cr);
    char label[24];
    std::snprintf(label, sizeof(label), "%g %s", y, y_unit);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 6, f.Y(y) + 4);
    cairo_show_text(cr, label);
  }
  for (double x = f.x0; x <= f.x1 + 1e-9; x += x_step) {
    char label[24];
    std::snprintf(label, sizeof(label), "%g %s", x, x_unit);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, label, &extents);
    cairo_move_to(cr, std::min(f.X(x) - extents.width / 2, Frame::kWidth - extents.width - 2),
                  Frame::kHeight - Frame::kBottom + 18);
    cairo_show_text(cr, label);
  }
}

bool Finish(cairo_t* cr, cairo_surface_t* surface, const std::string& path, const char* title,
            const std::string& legend) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, Frame::kLeft, 22);
  cairo_show_text(cr, title);
  cairo_move_to(cr, Frame::kLeft, Frame::kHeight - 20);
  cairo_show_text(cr, legend.c_str());
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  cairo_surface_t* back = cairo_image_surface_create_from_png(path.c_str());
  const bool read_back = cairo_surface_status(back) == CAIRO_STATUS_SUCCESS &&
                         cairo_image_surface_get_width(back) == Frame::kWidth &&
                         cairo_image_surface_get_height(back) == Frame::kHeight;
  cairo_surface_destroy(back);
  return status == CAIRO_STATUS_SUCCESS && read_back;
}

void Dot(cairo_t* cr, double x, double y, double r) {
  cairo_arc(cr, x, y, r, 0, 2 * spo2_test::kPi);
  cairo_fill(cr);
}

// The RR picture; true when the detected beats follow the truth.
bool DrawBeats(const std::string& path) {
  std::vector<uint16_t> rr = hrv_test::JitteredRr(150);
  rr[40] = 500;  // an early, weak beat ...
  rr[41] = 1100;
  rr[70] = 1600;  // ... and a missed one
  std::vector<double> scale(rr.size(), 1.0);
  scale[40] = 0.4;
  const hrv_test::PpgTrace t = hrv_test::MakePpg(rr, 1000000, 200000.0, 1500.0, scale);
  const size_t burst_from = static_cast<size_t>((t.beat_ms[100] - t.time_ms[0]) / 40);
  const size_t burst_to = burst_from + 100;
  hrv_detector_t d;
  std::vector<Beat> beats;
  txalg_hrv_detector_init(&d, Collect, &beats);
  for (size_t i = 0; i < t.ppg.size(); ++i) {
    int16_t ax = 0;
    if (i >= burst_from && i < burst_to) ax = static_cast<int16_t>((i % 2) ? 8000 : -8000);
    txalg_hrv_detector_add_sample(&d, t.time_ms[i], t.ppg[i], 0, ax, 0, 4096);
  }
  if (beats.empty()) return false;
  // The filters delay every beat alike: the delay is the first beat's
  // distance to its nearest true beat.
  auto nearest = [&](int64_t at) {
    size_t best = 0;
    for (size_t k = 1; k < t.beat_ms.size(); ++k) {
      if (std::llabs(static_cast<int64_t>(t.beat_ms[k]) - at) <
          std::llabs(static_cast<int64_t>(t.beat_ms[best]) - at))
        best = k;
    }
    return best;
  };
  const int64_t first = static_cast<int64_t>(beats[0].time_ms);
  const int64_t delay = first - static_cast<int64_t>(t.beat_ms[nearest(first)]);
  const double origin = static_cast<double>(t.beat_ms[0] - rr[0]);
  auto seconds = [&](double ms) { return (ms - origin) / 1000.0; };

  // Beats that count: away from the early and missed beats and the burst.
  const uint64_t burst_start = t.time_ms[burst_from], burst_end = t.time_ms[burst_to];
  auto disturbed = [&](size_t k) {
    return (k >= 40 && k <= 42) || (k >= 70 && k <= 71) ||
           (t.beat_ms[k] + 1000 >= burst_start && t.beat_ms[k] <= burst_end + 2000) || k < 8;
  };
  std::vector<bool> matched(rr.size(), false);
  for (const Beat& b : beats) {
    if (b.gap) continue;
    const size_t k = nearest(static_cast<int64_t>(b.time_ms) - delay);
    if (std::abs(static_cast<int>(b.rr) - static_cast<int>(rr[k])) <= 15) matched[k] = true;
  }
  size_t counted = 0, found = 0;
  for (size_t k = 0; k < rr.size(); ++k) {
    if (disturbed(k)) continue;
    ++counted;
    if (matched[k]) ++found;
  }

  Frame f{0, 130, 400, 1800};
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = Begin(&surface);
  Axes(cr, f, 200, "ms", 10, "s");
  cairo_set_source_rgba(cr, 0.95, 0.6, 0.1, 0.25);  // the motion burst
  cairo_rectangle(
      cr, f.X(seconds(static_cast<double>(burst_start))), Frame::kTop,
      f.X(seconds(static_cast<double>(burst_end))) - f.X(seconds(static_cast<double>(burst_start))),
      Frame::kHeight - Frame::kTop - Frame::kBottom);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.1, 0.6, 0.1);
  cairo_set_line_width(cr, 3);
  for (size_t k = 0; k < rr.size(); ++k) {
    const double x = f.X(seconds(static_cast<double>(t.beat_ms[k]))), y = f.Y(rr[k]);
    if (k == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_stroke(cr);
  int gaps = 0;
  for (const Beat& b : beats) {
    const double x = f.X(seconds(static_cast<double>(b.time_ms) - static_cast<double>(delay)));
    if (b.gap) {
      ++gaps;
      cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
      Dot(cr, x, f.Y(f.y0) - 6, 4);
      continue;
    }
    cairo_set_source_rgb(cr, 0.1, 0.3, 0.85);
    Dot(cr, x, f.Y(b.rr), 3);
  }
  char legend[240];
  std::snprintf(legend, sizeof(legend),
                "true RR (green), accepted intervals (blue) %u of %zu beats, gaps (red) %d; "
                "%zu of %zu undisturbed beats within 15 ms",
                static_cast<unsigned>(d.accepted), rr.size(), gaps, found, counted);
  const bool drawn = Finish(cr, surface, path,
                            "Beats of an 800 ms +/- 20 ms RR series: an early weak beat at 40, a "
                            "missed beat at 70, motion (orange)",
                            legend);
  std::printf("%s: %zu of %zu undisturbed beats within 15 ms\n", path.c_str(), found, counted);
  return drawn && counted > 0 && found * 10 >= counted * 9;
}

// The SpO2 picture; true when the settled valid minutes follow the truth.
bool DrawSpo2(const std::string& path) {
  constexpr double kRatios[] = {0.5, 0.65, 0.8};
  constexpr uint32_t kStepS = 600;
  auto context = std::make_unique<spo2_context_t>();
  if (txalg_spo2_init(context.get()) != sizeof(spo2_context_t)) return false;
  std::vector<spo2_minute_record_t> minutes;
  txalg_spo2_register_minute_callback(context.get(), CollectMinute, &minutes);
  txalg_spo2_process_state_change(context.get(), 1);
  spo2_test::OximetrySignal s;
  std::vector<double> truth;
  for (double r : kRatios) {
    s.r = r;
    float features[7];
    spo2_test::TrueFeatures(s, features);
    truth.push_back(spo2_regression(98.49f, features));
  }
  uint32_t second = 0;
  for (size_t step = 0; step < 3; ++step) {
    s.r = kRatios[step];
    for (uint32_t k = 0; k < kStepS; ++k, ++second) {
      spo2_batch_t b = spo2_test::Batch(s, second);
      txalg_spo2_process_unsynchronized_data(context.get(), &b, 0);
    }
  }
  txalg_spo2_process_state_change(context.get(), 0);
  if (minutes.empty()) return false;
  // Minutes are stamped with their start; the first starts the session.
  const uint32_t start_s = minutes.front().time_s;

  size_t checked = 0, close = 0;
  Frame f{0, 30, 88, 100};
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = Begin(&surface);
  Axes(cr, f, 2, "%", 5, "min");
  cairo_set_source_rgb(cr, 0.1, 0.6, 0.1);
  cairo_set_line_width(cr, 3);
  for (size_t step = 0; step < 3; ++step) {
    const double from = static_cast<double>(step * kStepS) / 60.0, to = from + kStepS / 60.0;
    cairo_move_to(cr, f.X(from), f.Y(truth[step]));
    cairo_line_to(cr, f.X(to), f.Y(truth[step]));
    if (step < 2) cairo_line_to(cr, f.X(to), f.Y(truth[step + 1]));
  }
  cairo_stroke(cr);
  for (const spo2_minute_record_t& m : minutes) {
    const double value = 50.0 + static_cast<double>(m.code & 0x1FF) / 10.0;
    const uint32_t from = m.time_s - start_s;
    const double x = f.X(static_cast<double>(from) / 60.0 + 0.5);
    const bool valid = (m.flags & 1) != 0;
    if (valid)
      cairo_set_source_rgb(cr, 0.1, 0.3, 0.85);
    else
      cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    Dot(cr, x, f.Y(std::clamp(value, f.y0, f.y1)), 5);
    // A minute whose last six minutes had one ratio has settled.
    const uint32_t end = from + 60;
    const bool settled = end >= 360 && (end - 1) / kStepS == (end - 360) / kStepS;
    if (valid && settled) {
      ++checked;
      const double want = truth[std::min<size_t>(from / kStepS, 2)];
      if (std::fabs(value - want) <= 0.01 * want) ++close;
    }
  }
  char legend[240];
  std::snprintf(legend, sizeof(legend),
                "regression of the true features (green), minute values (blue valid, grey not); "
                "%zu of %zu settled valid minutes within 1 %%",
                close, checked);
  const bool drawn = Finish(cr, surface, path,
                            "SpO2 of a still wrist with the ratio of ratios at 0.5, 0.65 and 0.8 "
                            "for ten minutes each",
                            legend);
  std::printf("%s: %zu of %zu settled valid minutes within 1 %%\n", path.c_str(), close, checked);
  return drawn && checked >= 8 && close == checked;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const bool beats = DrawBeats(dir + "/hrv_rr_beats.png");
  const bool spo2 = DrawSpo2(dir + "/spo2_minutes.png");
  cairo_debug_reset_static_data();
  FcFini();
  return beats && spo2 ? 0 : 1;
}
