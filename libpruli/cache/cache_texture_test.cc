// Texture geometry, pixel conversion, dithering and the run-length
// encodings, which a separate decoder (rle_decode.py) reverses.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cache/cache_internal.h"
#include "cache/cache_test_util.h"
#include "cache/cache_texture.h"

namespace {

using namespace cache_testing;

// Checks texture conversion against fixed values and the encoders against an independent decoder.
// The first tests call the geometry, rounding and pixel functions directly. The run-length tests
// compare a hand-traced row byte by byte and then round-trip generated images through a Python
// script. The last test goes through a real cache record and also covers refused conversions and
// format mapping.
TEST(TextureTest, RowGeometry) {
  int row_pixels = 0, rows = 0, row_bytes = 0;
  get_texture_buffer_size(0x208888, 1, 3, 2, &row_pixels, &rows, &row_bytes);
  EXPECT_EQ(row_pixels, 4);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(row_bytes, 16);
  get_texture_buffer_size(0x180888, 0, 3, 1, nullptr, nullptr, &row_bytes);
  EXPECT_EQ(row_bytes, 12);
  get_texture_buffer_size(0x180888, 0, 5, 1, nullptr, nullptr, &row_bytes);
  EXPECT_EQ(row_bytes, 16);
  get_texture_buffer_size(0x10180888, 0, 5, 1, nullptr, nullptr, &row_bytes);
  EXPECT_EQ(row_bytes, 15);
  EXPECT_EQ(get_texture_16_pixels_alignment_in_bytes(0x1100565), 32);
  EXPECT_EQ(get_texture_16_pixels_alignment_in_bytes(0x40208888), 64);
  EXPECT_EQ(get_texture_16_pixels_alignment_in_bytes(0x2186666), 4);
}

TEST(TextureTest, Quantising) {
  EXPECT_EQ(round_color_component(255, 5), 248);
  // 4 is equally far from the levels 0 and 8, and the tie goes up; 3 below is nearer to 0.
  EXPECT_EQ(round_color_component(4, 5), 8);
  EXPECT_EQ(round_color_component(3, 5), 0);
  EXPECT_EQ(round_color_component(128, 1), 128);
}

// Each case writes one pixel at (0, 0) and compares its little-endian value. The pairs 127 and 128
// sit on either side of the alpha threshold and of the 1-bit cut.
TEST(TextureTest, PixelsAcrossFormats) {
  struct Case {
    const char* what;
    uint32_t format;
    uint32_t color;
    int premultiply;
    uint32_t expected;
  } cases[] = {
      {"blue at alpha 127 is dropped", 0x1100565, 0x7FFF0000, 0, 0},
      {"blue at alpha 128 stays", 0x1100565, 0x80FF0000, 0, 0x001F},
      {"blue in RGB565", 0x100565, 0xFFFF0000, 0, 0xF800},
      {"transparent RGBA8888", 0x208888, 0x00123456, 0, 0},
      {"ABGR8888", 0x2208888, 0x80402010, 0, 0x10204080},
      {"RGBA4444", 0x104444, 0xFF00FF00, 0, 0xF0F0},
      {"1-bit alpha", 0x105551, 0x80FFFFFF, 0, 0xFFFF},
      {"A2 of white", 0x20002, 0xFFFFFFFF, 0, 3},
      {"A4 of white", 0x40004, 0xFFFFFFFF, 0, 15},
      {"A1 of grey 127", 0x10001, 0xFF7F7F7F, 0, 0},
      {"A1 of grey 128", 0x10001, 0xFF808080, 0, 1},
      {"A8 straight", 0x80008, 0x80FFFFFF, 0, 128},
      {"A8 premultiplied", 0x80008, 0x80FFFFFF, 1, 255},
  };
  for (const auto& c : cases) {
    uint8_t pixel[4] = {};
    ASSERT_EQ(set_buffer_color(pixel, c.format, 0, 0, 4, c.color, c.premultiply), 0) << c.what;
    uint32_t value = pixel[0] | pixel[1] << 8 | pixel[2] << 16 | static_cast<uint32_t>(pixel[3]) << 24;
    int bits = static_cast<int>((c.format >> 16) & 0xFF);
    if (bits < 32) value &= (1u << bits) - 1;
    EXPECT_EQ(value, c.expected) << c.what;
  }
  uint8_t none[4] = {};
  EXPECT_EQ(set_buffer_color(none, 0x123, 0, 0, 4, 0, 0), kPruliInvalid);
  uint8_t rgba[4] = {255, 128, 0, 128};
  // Red is 255 * 128 / 255 = 0x80 and green 128 * 128 / 255 = 0x40, rounded down; alpha stays
  // 0x80.
  EXPECT_EQ(get_buffer_color(rgba, 0x208888, 0, 0, 4, 1), 0x80004080u);
}

// Encodes with one of the two encoders and checks that the separate decoder
// gives back the packed pixels.
class RleTest : public ::testing::Test {
 protected:
  // Passes the encoded bytes to the decoder through temporary files and returns what it wrote.
  // Needs python3 on the path and a script path defined by the build. A failed command is
  // recorded, but the function still returns a result.
  Bytes Decode(const Bytes& encoded, int bits, int count) {
    // Named per process: the cases run in parallel.
    std::string stem = ::testing::TempDir() + "rle_" + std::to_string(getpid());
    std::string in = stem + "_in", out = stem + "_out";
    // The temporary stream closes at the end of this statement, so the data is on file before the
    // command starts.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    std::string command = std::string("python3 ") + VEK_RLE_DECODER + " " + in + " " + out + " " +
                          std::to_string(bits) + " " + std::to_string(count);
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream f(out, std::ios::binary);
    Bytes decoded(std::istreambuf_iterator<char>(f), {});
    std::remove(in.c_str());
    std::remove(out.c_str());
    return decoded;
  }
};

TEST_F(RleTest, RunsOfFourBecomeRunsAndShorterStayLiteral) {
  // One row of 32-bit pixels: A B B B C C C C D.
  const uint32_t row[] = {1, 2, 2, 2, 3, 3, 3, 3, 4};
  constexpr int kWidth = 9;
  // Three times the pixel size, because compress_texture puts its packed copy behind the row.
  Bytes buffer(kWidth * 4 * 3, 0);
  memcpy(buffer.data(), row, sizeof(row));
  int size = compress_texture(buffer.data(), kWidth, 1, kWidth * 4, kWidth * 4, 32, 0);
  ASSERT_GT(size, 0);
  Bytes encoded(buffer.begin(), buffer.begin() + size);
  // Literals 1 2 2 2, then 0x84 and the pixel 3, then 4 alone.
  ASSERT_EQ(encoded[0], 4);
  EXPECT_EQ(encoded[1 + 16], 0x84);
  EXPECT_EQ(encoded[1 + 16 + 1], 3);
  EXPECT_EQ(encoded[1 + 16 + 5], 0x81);
  // One header and four literal pixels, a run of 1 + 4 bytes, and the last pixel in another 1 + 4
  // make 27 bytes.
  EXPECT_EQ(size, 1 + 16 + 5 + 5);
  EXPECT_EQ(Decode(encoded, 32, kWidth),
            Bytes(reinterpret_cast<const uint8_t*>(row), reinterpret_cast<const uint8_t*>(row) + sizeof(row)));
}

TEST_F(RleTest, BothEncodersRoundTrip) {
  uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1103515245 + 12345;
    return seed >> 16;
  };
  for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
    for (int alignment : {0, 4}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, alignment " << alignment);
      // At 37 pixels a row of 1, 2 or 4-bit pixels ends inside a byte, so the packed order differs
      // from the row layout.
      const int width = 37, height = 5;
      int row_bytes = 0;
      get_texture_buffer_size(static_cast<uint32_t>(bits) << 16, 0, width, height, nullptr, nullptr, &row_bytes);
      int size = row_bytes * height;
      Bytes buffer(size * 4 + 64, 0);
      // Stretches of equal pixels of random lengths.
      int per = bits < 8 ? 8 / bits : 1;
      Bytes packed((width * height * bits + 7) / 8, 0);
      uint32_t value = 0;
      int left = 0;
      for (int j = 0; j < width * height; j++) {
        if (left-- <= 0) {
          value = next();
          // Gives stretches of 1 to 7 pixels, on both sides of the four that make a run. The fixed
          // seed repeats the same image on each execution.
          left = static_cast<int>(next() % 7);
        }
        int x = j % width, y = j / width;
        if (bits < 8) {
          uint32_t v = value & ((1u << bits) - 1);
          buffer[y * row_bytes + x / per] |= static_cast<uint8_t>(v << (bits * (x % per)));
          packed[j / per] |= static_cast<uint8_t>(v << (bits * (j % per)));
        } else {
          for (int k = 0; k < bits / 8; k++) {
            buffer[y * row_bytes + x * bits / 8 + k] = static_cast<uint8_t>(value >> (8 * k));
            packed[j * bits / 8 + k] = static_cast<uint8_t>(value >> (8 * k));
          }
        }
      }
      // The decoder is not told the alignment, so the round trip also shows that padding zeros are
      // skipped.
      int encoded = bits < 8 ? compress_texture_a2_a4(buffer.data(), width, height, row_bytes, size, bits, alignment)
                             : compress_texture(buffer.data(), width, height, row_bytes, size, bits, alignment);
      ASSERT_GT(encoded, 0);
      EXPECT_EQ(Decode(Bytes(buffer.begin(), buffer.begin() + encoded), bits, width * height), packed);
    }
  }
}

class ConvertTest : public CacheTest {};

TEST_F(ConvertTest, ConvertsARecordAndRefusesPremultipliedToStraight) {
  // 2 x 2 RGBA pixels into BGRA4444 run-length encoded.
  Bytes pixels{255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  ASSERT_EQ(load_cache_timed_texture(cache, "red", 0, 0xFFFFFFFFu, 0x208888, 2, 2, 8, 16, pixels.data()), 0);
  cachefile* f = find_cache_file(cache, "red");
  ASSERT_NE(f, nullptr);
  alignas(4) uint8_t out[64] = {};
  int32_t size = 0;
  ASSERT_EQ(convert_texture(cache, f, 0x11104444, 4, out, &size), 0);
  // Four equal 16-bit pixels become one header, 0x84, and one pixel of 2 bytes. Opaque red in this
  // order is 0xF in bits 8 to 11 and 0xF in the alpha bits, hence 0xFF00.
  EXPECT_EQ(size, 3);
  EXPECT_EQ(out[0], 0x84);
  EXPECT_EQ(out[1] | out[2] << 8, 0xFF00);
  ASSERT_EQ(convert_texture(cache, f, 0x1100565, 4, out, &size), 0);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(out[0] | out[1] << 8, 0xF800);
  ASSERT_EQ(load_cache_timed_texture(cache, "pm", 0, 0xFFFFFFFFu, 0x40208888, 2, 2, 8, 16, pixels.data()), 0);
  // The loader strips the premultiplied bit from the format, so it is set on the record
  // afterwards.
  cache_set32(find_cache_file(cache, "pm"), kCacheFormatAt, 0x40208888);
  reset_error_code();
  EXPECT_EQ(convert_texture(cache, find_cache_file(cache, "pm"), 0x208888, 4, out, &size), kPruliInvalid);
  EXPECT_EQ(size, 0);
  glueEnable(ctx, 7, 1);
  // The compression bits are dropped here, while the next case keeps its premultiplied bit and
  // maps 24-bit colour to 5-6-5.
  EXPECT_EQ(map_file_format(cache, 0x11208888), 0x208888u);
  EXPECT_EQ(map_file_format(cache, 0x40180888), 0x40100565u);
  glueEnable(ctx, 7, 0);
  glueEnable(ctx, 6, 1);
  EXPECT_EQ(map_file_format(cache, 0x1104444), 0x2104444u);
}

}  // namespace
