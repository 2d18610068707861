#pragma once

// An oval as four cubics (a quarter each, starting at its rightmost point),
// added to cairo's path and returned as its 13 knots on the scan
// converter's grid: the start, then three points per cubic.
#include <cairo.h>

#include <vector>

#include "src/core/SkScanline.h"

namespace skia_testing {

inline std::vector<skstub::FixedPoint> OvalKnots(cairo_t* cr, double cx, double cy, double rx, double ry) {
  auto fixed = [](double x, double y) { return skstub::FixedPoint{skstub::ToFixed(x), skstub::ToFixed(y)}; };
  const double kx = 0.5522847498 * rx, ky = 0.5522847498 * ry;
  const double pts[4][2] = {{cx + rx, cy}, {cx, cy + ry}, {cx - rx, cy}, {cx, cy - ry}};
  const double tangents[4][2] = {{0, ky}, {-kx, 0}, {0, -ky}, {kx, 0}};
  std::vector<skstub::FixedPoint> knots{fixed(pts[0][0], pts[0][1])};
  cairo_move_to(cr, pts[0][0], pts[0][1]);
  for (int i = 0; i < 4; ++i) {
    const double* p0 = pts[i];
    const double* p1 = pts[(i + 1) % 4];
    const double* t0 = tangents[i];
    const double* t1 = tangents[(i + 1) % 4];
    const double c[6] = {p0[0] + t0[0], p0[1] + t0[1], p1[0] - t1[0], p1[1] - t1[1], p1[0], p1[1]};
    cairo_curve_to(cr, c[0], c[1], c[2], c[3], c[4], c[5]);
    for (int j = 0; j < 3; ++j) knots.push_back(fixed(c[2 * j], c[2 * j + 1]));
  }
  cairo_close_path(cr);
  return knots;
}

}  // namespace skia_testing
