// PNG encoding with libpng.
#include "include/encode/SkPngEncoder.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "include/core/SkImage.h"

namespace {

// Called by libpng from inside the png_write calls in Encode(). On a failed write png_error() does
// not return but jumps to the setjmp() there, which ends the encoding with false.
void WriteToStream(png_structp png, png_bytep data, png_size_t length) {
  auto* stream = static_cast<SkWStream*>(png_get_io_ptr(png));
  if (!stream->write(data, length)) png_error(png, "write failed");
}

void FlushStream(png_structp png) { static_cast<SkWStream*>(png_get_io_ptr(png))->flush(); }

}  // namespace

namespace SkPngEncoder {

bool Encode(SkWStream* dst, const SkPixmap& src, const Options& options) {
  if (dst == nullptr || src.addr() == nullptr || src.width() <= 0 || src.height() <= 0) return false;
  int w = src.width(), h = src.height();
  // Everything is written as 8-bit unpremultiplied RGBA.
  SkImageInfo rgba = SkImageInfo::Make(w, h, kRGBA_8888_SkColorType, kUnpremul_SkAlphaType);
  // The cast makes the product size_t: 40000 by 20000 pixels need 3.2 billion bytes, more than an
  // int holds. PNG stores straight alpha, so premultiplied half-transparent red (128, 0, 0, 128)
  // is converted to (255, 0, 0, 128).
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  if (!src.readPixels(SkPixmap(rgba, pixels.data(), static_cast<size_t>(w) * 4), 0, 0)) return false;

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = pixels.data() + static_cast<size_t>(y) * w * 4;
  // Both vectors are built before this point, so a jump back skips no constructor and they are
  // freed by the return. Keep objects with destructors out of the code below. The stream may
  // already hold part of a file on failure.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, dst, WriteToStream, FlushStream);
  // Levels outside 0..9 are clamped, so -1 means no compression here and not zlib's default.
  int level = options.fZLibLevel < 0 ? 0 : options.fZLibLevel > 9 ? 9 : options.fZLibLevel;
  png_set_compression_level(png, level);
  int filters = static_cast<int>(options.fFilterFlags);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters == 0 ? PNG_FILTER_NONE : filters);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Collects the file in memory, so a failed encoding yields null and not truncated data.
sk_sp<SkData> Encode(GrDirectContext*, const SkImage* image, const Options& options) {
  if (image == nullptr) return nullptr;
  SkPixmap pixmap;
  image->peekPixels(&pixmap);
  SkDynamicMemoryWStream stream;
  if (!Encode(&stream, pixmap, options)) return nullptr;
  return stream.detachAsData();
}

}  // namespace SkPngEncoder
