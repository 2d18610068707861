// Writes the seed corpus of pruli_cache_loader_fuzz: PNG and JPEG files
// encoded with libpng and libjpeg, BMP files and a stored timed file made by
// the cache's own writer, each behind its loader byte.
//
// Regenerate (from a host build):
//   build/host/libpruli/cache/pruli_cache_seeds libpruli/cache/fuzz_corpus
#include <png.h>
#include <stdio.h>

#include <jpeglib.h>

#include <cstring>
#include <string>
#include <vector>

#include "cache/cache_timed.h"
#include "fuzz_testing/seed_writer.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"

namespace {

using vek::fuzz::Seed;

// The plain case goes through libpng's simplified API, which cannot interlace, so the interlaced
// case drives the full writer. That branch ignores format and needs channels to be 3.
Seed Png(int width, int height, uint32_t format, int channels, bool interlaced = false) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * channels));
  // A repeatable pattern that wraps at 256: 3, 32, 61 and so on, with index 9 giving 264, stored
  // as 8.
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint8_t>(i * 29 + 3);
  if (!interlaced) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    png_alloc_size_t size = 0;
    // With no output memory this call only reports the size needed; the second call encodes, and
    // the vector is then trimmed to the size it reports.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    Seed out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
  }
  Seed out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The lambda captures nothing so that it can serve as a C callback; it finds the output through
  // the io pointer. libpng calls it repeatedly, so it appends.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep bytes, size_t length) {
        auto* o = static_cast<Seed*>(png_get_io_ptr(p));
        o->insert(o->end(), bytes, bytes + length);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // libpng keeps only these row pointers, so both rows and pixels must stay alive until
  // png_write_png returns.
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  // At width 11 a row is 33 bytes, so row 2 starts at byte 66.
  for (int y = 0; y < height; y++) rows[static_cast<size_t>(y)] = pixels.data() + y * width * 3;
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Seed Jpeg(int width, int height, int components) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * components), 0x40);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint8_t>(i * 7);
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  // Must precede jpeg_create_compress, which already reports its errors through this handler.
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one with malloc and may replace it as the output grows,
  // hence the free below.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first.
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline, which moves the loop on.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = pixels.data() + c.next_scanline * width * components;
    jpeg_write_scanlines(&c, &row, 1);
  }
  // The buffer pointer and size are final only after this call, so the copy follows it.
  jpeg_finish_compress(&c);
  Seed out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  free(buffer);
  return out;
}

// Stores the value low byte first: 54 becomes 36 00 00 00 in hex. The four bytes must already
// exist in the vector.
void Put32(Seed& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Builds a 14-byte file header, a 40-byte info header and the pixel rows. A negative height marks
// rows stored top down, so its absolute value gives the row count while the signed value goes into
// the header.
Seed Bmp(int32_t width, int32_t height, int bits) {
  // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes, rounded up to
  // 16. Three such rows make a 102-byte file.
  int row = (width * bits / 8 + 3) & ~3;
  int rows = height < 0 ? -height : height;
  Seed b(54 + static_cast<size_t>(row * rows), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(width));
  Put32(b, 22, static_cast<uint32_t>(height));
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bits);
  for (size_t i = 54; i < b.size(); i++) b[i] = static_cast<uint8_t>(i * 13);
  return b;
}

// Output callback for write_timed_cache_file; it appends, so the file may arrive in several
// pieces.
int Collect(void* user, const void* bytes, int length) {
  auto* out = static_cast<Seed*>(user);
  out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
  return 0;
}

Seed Timed() {
  gluecontext* ctx = glueCreate(nullptr);
  void* header = nullptr;
  int32_t length = 0, allocated = 0;
  // The 3 passed here equals the number of items appended below.
  init_timed_cache_file_header(ctx, &header, &length, &allocated, kTimedFlagTexts, 3);
  const char* texts[] = {"late", "middle", "early"};
  // Start and end of each item's window, listed with the latest start first.
  uint32_t windows[][2] = {{100, 0xFFFFFFF0u}, {50, 0xFFFFFF00u}, {0, 0xFFFFF000u}};
  std::vector<void*> data;
  for (int i = 0; i < 3; i++) {
    // The stored length includes the terminating zero, so "late" takes 5 bytes.
    size_t n = strlen(texts[i]) + 1;
    void* block = glueAllocMemory(ctx, 5, static_cast<int>(n));
    memcpy(block, texts[i], n);
    data.push_back(block);
    append_timed_cache_item_header(header, static_cast<int32_t>(n), 1, windows[i][0], windows[i][1], 0, 0, 0, block);
  }
  Seed out;
  write_timed_cache_file(header, Collect, &out);
  // The items are released through the header, so this comes before the header itself is freed,
  // and both come before the context is deleted.
  free_timed_cache_items(ctx, header);
  glueFreeMemory(ctx, header);
  glueDelete(ctx);
  return out;
}

// Puts the loader byte in front, so a 102-byte BMP becomes a 103-byte seed.
Seed With(uint8_t kind, Seed file) {
  file.insert(file.begin(), kind);
  return file;
}

}  // namespace

// The loader bytes used are 0 for PNG, 1 for JPEG, 2 for BMP and 3 for the timed file. Exits with
// 2 if the writer cannot be opened, otherwise with the result of Finish.
int main(int argc, char** argv) {
  vek::fuzz::SeedWriter seeds;
  if (!seeds.Open(argc, argv)) return 2;
  seeds.Add("png-rgba", With(0, Png(7, 5, PNG_FORMAT_RGBA, 4)));
  seeds.Add("png-grey", With(0, Png(9, 3, PNG_FORMAT_GRAY, 1)));
  seeds.Add("png-grey-alpha", With(0, Png(4, 4, PNG_FORMAT_GA, 2)));
  seeds.Add("png-interlaced", With(0, Png(11, 9, 0, 3, true)));
  seeds.Add("jpeg-rgb", With(1, Jpeg(16, 9, 3)));
  seeds.Add("jpeg-grey", With(1, Jpeg(8, 8, 1)));
  seeds.Add("bmp-24-bottom-up", With(2, Bmp(5, 3, 24)));
  seeds.Add("bmp-32-top-down", With(2, Bmp(3, -4, 32)));
  seeds.Add("timed-texts", With(3, Timed()));
  return seeds.Finish();
}
