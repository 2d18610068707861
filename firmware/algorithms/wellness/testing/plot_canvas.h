#ifndef WELLNESS_TESTING_PLOT_CANVAS_H_
#define WELLNESS_TESTING_PLOT_CANVAS_H_

// The picture programs' canvas: a white 1000-pixel-wide picture with a
// label margin on the left, text, step lines and lines over time in value bands with
// their grid and labels, legend entries, and a save that reads the picture
// back.

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace wellness_plot {

inline constexpr int kWidth = 1000, kLeft = 90, kRight = 20;

struct Canvas {
  cairo_surface_t* surface;
  cairo_t* cr;
  int height;
  explicit Canvas(int h) : height(h) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, h);
    cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13);
  }
  void Text(double x, double y, const char* s) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, s);
  }
  // Writes and reads back the picture.
  bool Save(const std::string& path) {
    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    cairo_surface_t* back = cairo_image_surface_create_from_png(path.c_str());
    const bool ok = cairo_surface_status(back) == CAIRO_STATUS_SUCCESS &&
                    cairo_image_surface_get_width(back) == kWidth &&
                    cairo_image_surface_get_height(back) == height;
    cairo_surface_destroy(back);
    return written && ok;
  }
};

// A band of values [lo, hi] drawn in the pixel rows [top, top + h].
struct Band {
  double top, h, lo, hi;
  double Y(double v) const { return top + h * (1 - (v - lo) / (hi - lo)); }
};

// A step line of values[i] at x(i) over the plot's width, in band `band`.
inline void StepLine(cairo_t* cr, const std::vector<double>& v, const Band& band, double r,
                     double g, double b, double width = 1.5) {
  cairo_set_source_rgb(cr, r, g, b);
  cairo_set_line_width(cr, width);
  const double w = kWidth - kLeft - kRight;
  for (size_t i = 0; i < v.size(); ++i) {
    const double x = kLeft + w * i / v.size(), y = band.Y(v[i]);
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
    cairo_line_to(cr, kLeft + w * (i + 1) / v.size(), y);
  }
  cairo_stroke(cr);
}

// A line through values[i] at the middle of x(i)'s step, in band `band`.
inline void PolyLine(cairo_t* cr, const std::vector<double>& v, const Band& band, double r,
                     double g, double b, double width = 1.5) {
  cairo_set_source_rgb(cr, r, g, b);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  const double w = kWidth - kLeft - kRight;
  for (size_t i = 0; i < v.size(); ++i) {
    const double x = kLeft + w * (i + 0.5) / v.size(), y = band.Y(v[i]);
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_stroke(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
}

// A step line of values[i] at x(i), mapped into [top, top + h] from [0, max].
inline void StepLine(cairo_t* cr, const std::vector<double>& v, double top, double h, double max,
                     double r, double g, double b) {
  StepLine(cr, v, Band{top, h, 0, max}, r, g, b);
}

// Grey grid lines across the plot every `step` from the band's bottom to its
// top, labelled "<value> <unit>" right-aligned in the label margin.
inline void ValueAxis(cairo_t* cr, const Band& band, double step, const char* unit) {
  cairo_set_line_width(cr, 1);
  for (double v = band.lo; v <= band.hi + 1e-9; v += step) {
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    cairo_move_to(cr, kLeft, band.Y(v));
    cairo_line_to(cr, kWidth - kRight, band.Y(v));
    cairo_stroke(cr);
    char label[24];
    std::snprintf(label, sizeof label, "%g%s%s", v, *unit ? " " : "", unit);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, label, &extents);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, kLeft - 6 - extents.x_advance, band.Y(v) + 4);
    cairo_show_text(cr, label);
  }
}

// Labels "<t> <unit>" every `step` along the baseline y of a plot spanning
// `total` units of time over its width.
inline void TimeAxis(cairo_t* cr, double y, double total, double step, const char* unit) {
  const double w = kWidth - kLeft - kRight;
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (double t = 0; t <= total + 1e-9; t += step) {
    char label[24];
    std::snprintf(label, sizeof label, "%g %s", t, unit);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, label, &extents);
    const double x = kLeft + w * t / total - extents.x_advance / 2;
    cairo_move_to(cr, std::min(x, kWidth - extents.x_advance - 2), y);
    cairo_show_text(cr, label);
  }
}

// A legend entry at (x, y): a swatch of the line's colour and its label.
// Returns the x where the next entry goes.
inline double LegendEntry(cairo_t* cr, double x, double y, const char* label, double r, double g,
                          double b) {
  cairo_set_source_rgb(cr, r, g, b);
  cairo_rectangle(cr, x, y - 9, 24, 8);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, x + 30, y);
  cairo_show_text(cr, label);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, label, &extents);
  return x + 30 + extents.x_advance + 24;
}

}  // namespace wellness_plot

#endif  // WELLNESS_TESTING_PLOT_CANVAS_H_
