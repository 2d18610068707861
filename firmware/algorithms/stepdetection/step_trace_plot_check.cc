// Reads back the walk picture written by morvel_step_trace_plot and checks
// that it decodes at the drawn size and holds the two rows of step ticks:
// red (counted) in the top margin and grey (true) in the bottom margin.
//
//   morvel_step_trace_plot_check IN.png

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kWidth = 1600, kHeight = 500, kMargin = 40;

// Columns in rows [y0, y1) holding a pixel of the given colour (±24 per channel).
int TickColumns(cairo_surface_t* s, int y0, int y1, int r, int g, int b) {
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  int columns = 0;
  for (int x = 0; x < kWidth; ++x) {
    for (int y = y0; y < y1; ++y) {
      uint32_t px;
      std::memcpy(&px, data + y * stride + x * 4, sizeof(px));
      const int pr = static_cast<int>((px >> 16) & 0xff), pg = static_cast<int>((px >> 8) & 0xff),
                pb = static_cast<int>(px & 0xff);
      auto near = [](int a, int want) { return a > want - 24 && a < want + 24; };
      if (near(pr, r) && near(pg, g) && near(pb, b)) {
        ++columns;
        break;
      }
    }
  }
  return columns;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s IN.png\n", argv[0]);
    return 2;
  }
  cairo_surface_t* s = cairo_image_surface_create_from_png(argv[1]);
  int failures = 0;
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "%s: %s\n", argv[1], cairo_status_to_string(cairo_surface_status(s)));
    cairo_surface_destroy(s);
    return 1;
  }
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  if (w != kWidth || h != kHeight) {
    std::fprintf(stderr, "%s: %dx%d, want %dx%d\n", argv[1], w, h, kWidth, kHeight);
    cairo_surface_destroy(s);
    return 1;
  }
  const int counted = TickColumns(s, 4, kMargin - 4, 217, 26, 26);
  const int truth = TickColumns(s, kHeight - kMargin + 4, kHeight - kMargin + 24, 102, 102, 102);
  std::printf("%s: %dx%d, %d red tick columns, %d grey tick columns\n", argv[1], w, h, counted,
              truth);
  if (counted == 0) {
    std::fprintf(stderr, "no counted-step ticks\n");
    ++failures;
  }
  if (truth == 0) {
    std::fprintf(stderr, "no true-step ticks\n");
    ++failures;
  }
  cairo_surface_destroy(s);
  return failures == 0 ? 0 : 1;
}
