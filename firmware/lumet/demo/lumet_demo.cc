// lumet_demo OUT.png
//
// Draws the GPU canvas's reference scene (reference_scene.h) on the host's
// GPU kit, which rasterises the submitted command lists, and writes the
// 480 x 480 frame as a PNG.
#include <cairo.h>
#include <stdio.h>
#include <stdlib.h>

#include "reference_scene.h"

// Exits with 0 when the sole argument starts with a dash, 2 for a wrong argument count, and 1 when
// the font or the output file fails.
int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return argc == 2 ? 0 : 2;
  }
  unsigned char* font = nullptr;
  unsigned long fontSize = 0;
  if (!lumet::demo::LoadSceneFont(&font, &fontSize)) {
    fprintf(stderr, "lumet_demo: DejaVu Sans is missing (fonts-dejavu-core)\n");
    return 1;
  }
  lumet::SkTypeface typeface = lumet::SkTypeface::MakeFromTTF(font, fontSize, 0);
  constexpr int kSize = lumet::demo::kSceneSize;
  // 480 x 480 words are 921,600 bytes, so the frame is static rather than on the stack.
  static uint32_t pixels[kSize * kSize];
  lumet::SkCanvasStateStack storage;
  lumet::SkNemaGraphicsContext context(0);
  lumet::SkNemaSurface surface(&context, lumet::SkImageInfo{kSize, kSize, 4, 0}, kSize * 4,
                               &storage, pixels);
  lumet::demo::DrawReferenceScene(surface, typeface);

  // RGB24 still uses 32 bits per pixel with the top byte unused. Cairo chooses the row stride, so
  // it is asked for and not assumed.
  cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSize, kSize);
  lumet::demo::RgbaToXrgb(pixels, kSize, kSize, cairo_image_surface_get_data(png),
                          cairo_image_surface_get_stride(png));
  // Cairo must be told that the pixels were changed behind its back.
  cairo_surface_mark_dirty(png);
  const cairo_status_t status = cairo_surface_write_to_png(png, argv[1]);
  cairo_surface_destroy(png);
  // The typeface refers to these bytes without copying them, so they are freed only after drawing.
  free(font);
  if (status != CAIRO_STATUS_SUCCESS) {
    fprintf(stderr, "lumet_demo: cannot write %s: %s\n", argv[1], cairo_status_to_string(status));
    return 1;
  }
  return 0;
}
