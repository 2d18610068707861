#ifndef WELLNESS_TESTING_PLOT_CANVAS_H_
#define WELLNESS_TESTING_PLOT_CANVAS_H_

// The picture programs' canvas: a white 1000-pixel-wide picture with a
// label margin on the left, text, step lines over time, and a save that
// reads the picture back.

#include <cairo.h>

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

// A step line of values[i] at x(i), mapped into [top, top + h] from [0, max].
inline void StepLine(cairo_t* cr, const std::vector<double>& v, double top, double h, double max,
                     double r, double g, double b) {
  cairo_set_source_rgb(cr, r, g, b);
  cairo_set_line_width(cr, 1.5);
  const double w = kWidth - kLeft - kRight;
  for (size_t i = 0; i < v.size(); ++i) {
    const double x = kLeft + w * i / v.size(), y = top + h * (1 - v[i] / max);
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
    cairo_line_to(cr, kLeft + w * (i + 1) / v.size(), y);
  }
  cairo_stroke(cr);
}

}  // namespace wellness_plot

#endif  // WELLNESS_TESTING_PLOT_CANVAS_H_
