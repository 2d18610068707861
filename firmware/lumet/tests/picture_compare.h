#pragma once

// The picture tests' comparison with a checked-in reference PNG in
// LUMET_TESTDATA; VEK_UPDATE_REFERENCE=1 rewrites the reference instead.

#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace lumet {

// Writes the reference when asked; otherwise compares: at most 0.5% of the
// pixels may differ by more than 48 in a channel (antialiasing may vary
// between FreeType and cairo builds).
inline void CompareWithReference(cairo_surface_t* got, const std::string& name) {
  std::string path = std::string(LUMET_TESTDATA) + "/" + name;
  cairo_surface_flush(got);
  if (getenv("VEK_UPDATE_REFERENCE") != nullptr) {
    ASSERT_EQ(cairo_surface_write_to_png(got, path.c_str()), CAIRO_STATUS_SUCCESS);
    return;
  }
  cairo_surface_t* want = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(want), CAIRO_STATUS_SUCCESS) << "no reference at " << path;
  cairo_surface_t* converted =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(want),
                                 cairo_image_surface_get_height(want));
  cairo_t* cr = cairo_create(converted);
  cairo_set_source_surface(cr, want, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(converted);
  int w = cairo_image_surface_get_width(got), h = cairo_image_surface_get_height(got);
  ASSERT_EQ(cairo_image_surface_get_width(converted), w);
  ASSERT_EQ(cairo_image_surface_get_height(converted), h);
  const uint8_t* a = cairo_image_surface_get_data(got);
  const uint8_t* b = cairo_image_surface_get_data(converted);
  int strideA = cairo_image_surface_get_stride(got),
      strideB = cairo_image_surface_get_stride(converted);
  long differing = 0, ink = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * 4; ++x) {
      int d = abs(a[y * strideA + x] - b[y * strideB + x]);
      if ((x & 3) == 0 && a[y * strideA + x] < 128) ++ink;
      if (d > 48) ++differing;
    }
  }
  EXPECT_GT(ink, 100) << "the picture shows text";
  EXPECT_LE(differing, static_cast<long>(w) * h * 4 / 200) << name;
  cairo_surface_destroy(converted);
  cairo_surface_destroy(want);
}

}  // namespace lumet
