/*
 * Reads and writes 8-bit RGB PNG files through libpng's simplified API, with rows packed without
 * padding both ways, so what the reader returns can go straight to the writer, and failure shows
 * as an empty image or as false.
 */
#include "display_offload_service/rgb_png.h"

#include <png.h>

#include <utility>

namespace vendor::norvale_hathwick::displayoffload3 {

RgbImage ReadRgbPng(const std::string& path) {
  RgbImage out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  // PNG_IMAGE_SIZE goes by the format, so it is set before the buffer is sized: a 4x2 image takes
  // 24 bytes.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
    png_image_free(&image);
    return out;
  }
  out.width = image.width;
  out.height = image.height;
  out.rgb = std::move(bytes);
  return out;
}

bool WriteRgbPng(const std::string& path, const RgbImage& image) {
  // The cast comes first so that the whole product is computed in size_t.
  if (image.width == 0 || image.height == 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
    return false;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGB;
  const bool written =
      png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
  png_image_free(&png);
  return written;
}

}  // namespace vendor::norvale_hathwick::displayoffload3
