/*
 * Keeps an image in memory as one row-major array of pixels, white at first, draws points and
 * lines into it, and moves it to and from 8-bit RGB PNG files through libpng. Drawing clips to the
 * canvas, so callers may pass coordinates outside it. Write hands the array to libpng row by row
 * without converting it, and Read fills a caller's array the same way.
 */
#pragma once

// A small RGB drawing surface written as a PNG (libpng), for the charts
// tests draw of what they ran (host tests).

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vek::sensors::testing {

// Rows of these are cast to bytes for libpng, so the struct must stay three bytes, in red, green,
// blue order, with no padding.
struct Rgb {
  uint8_t r, g, b;
};

class PngCanvas {
 public:
  PngCanvas(int width, int height)
      : width_(width),
        height_(height),
        pixels_(static_cast<size_t>(width * height), Rgb{255, 255, 255}) {}
  void Put(int x, int y, Rgb c) {
    if (x >= 0 && x < width_ && y >= 0 && y < height_)
      pixels_[static_cast<size_t>(y * width_ + x)] = c;
  }
  // Unlike Put, this has no bounds check: x and y must lie on the canvas.
  Rgb At(int x, int y) const { return pixels_[static_cast<size_t>(y * width_ + x)]; }
  void Line(int x0, int y0, int x1, int y1, Rgb c) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // err tracks how far the drawn points stray from the ideal line and decides whether x, y or
    // both step next. From (0,0) to (3,1) it starts at 3 - 1 = 2, and the points drawn are (0,0),
    // (1,0), (2,1) and (3,1).
    int err = dx + dy;
    for (;;) {
      Put(x0, y0, c);
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
  bool Write(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports an error in a later call by jumping back to this setjmp, so this branch also
    // cleans up after a failed header or row.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      std::fclose(file);
      return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height_; ++y) {
      png_write_row(png,
                    reinterpret_cast<png_const_bytep>(&pixels_[static_cast<size_t>(y * width_)]));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the file only at the close, so its result decides success too.
    return std::fclose(file) == 0;
  }
  // Reads a PNG written by Write back into `out` (false when it is not one).
  static bool Read(const std::string& path, int& width, int& height, std::vector<Rgb>& out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
      png_destroy_read_struct(&png, &info, nullptr);
      std::fclose(file);
      return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    width = static_cast<int>(png_get_image_width(png, info));
    height = static_cast<int>(png_get_image_height(png, info));
    const bool rgb8 =
        png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8;
    // Another PNG format returns false with out untouched, though width and height are already
    // set.
    if (rgb8) {
      out.assign(static_cast<size_t>(width * height), Rgb{0, 0, 0});
      for (int y = 0; y < height; ++y) {
        png_read_row(png, reinterpret_cast<png_bytep>(&out[static_cast<size_t>(y * width)]),
                     nullptr);
      }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return rgb8;
  }

 private:
  int width_;
  int height_;
  std::vector<Rgb> pixels_;
};

}  // namespace vek::sensors::testing
