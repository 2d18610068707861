// The loaders: images against their libraries' own decodes, BMP sizes from
// outside, binary read steps, host bitmaps and strings.
#include <android/bitmap.h>
#include <android_fake/fake_jni.h>

#include "cache/cache_android.h"
#include "cache/cache_loaders.h"
#include "cache/cache_test_util.h"
#include "cache/cache_timed.h"

namespace {

using namespace cache_testing;

// Checks the cache's loaders by giving them files built in the test and comparing format, size and
// bytes with values known beforehand or decoded by the image library itself. FromMemory and
// FromFile prepare the load record for the two source kinds, call the loader and leave the result
// in load, where Pixels reads it. Both first free the previous result, so a test must finish with
// one image before loading the next. Tests that need a Java runtime install a fake one and remove
// it at the end.
class LoaderTest : public CacheTest {
 protected:
  // Runs a loader over a memory block; the result's buffer is freed by the
  // fixture.
  int FromMemory(int (*loader)(cache_load*), const Bytes& bytes) {
    Release();
    load = cache_load{};
    load.cache = cache;
    load.kind = kCacheSourceMemory;
    load.source = const_cast<uint8_t*>(bytes.data());
    load.length = static_cast<int32_t>(bytes.size());
    return loader(&load);
  }
  int FromFile(int (*loader)(cache_load*), const std::string& name, const Bytes& bytes) {
    Release();
    Write(name, bytes);
    vfs_file* file = open_vfs_file(ctx, name.c_str(), "rb", 0);
    EXPECT_NE(file, nullptr);
    load = cache_load{};
    load.cache = cache;
    load.kind = kCacheSourceFile;
    load.source = file;
    int result = loader(&load);
    // The file is closed before the caller looks at the result, so the loaded data must not depend
    // on the open file.
    close_vfs_file(file);
    return result;
  }
  // Frees the last result and nulls the pointer, since the next load and TearDown both come
  // through here. Items inside a timed buffer are not freed; a test has to do that itself first.
  void Release() {
    if (load.buffer != nullptr) glueFreeMemory(ctx, load.buffer);
    load.buffer = nullptr;
  }
  void TearDown() override {
    // The buffer goes back through ctx, so it is freed before the base fixture tears down.
    Release();
    CacheTest::TearDown();
  }
  const uint8_t* Pixels() const { return static_cast<const uint8_t*>(load.buffer); }

  cache_load load{};
};

// 2 x 3 pixels, B G R (A) per pixel, rows top-down.
Bytes BmpRows(int bits, bool bottom_up) {
  Bytes rows;
  for (int y = 0; y < 3; y++) {
    // y is the stored position and row the row of the picture. Bottom-up, the first stored row is
    // picture row 2, and the colours carry the picture row, so a missed flip shows in the values.
    int row = bottom_up ? 2 - y : y;
    // Padding counts from the start of the row: at 24 bits two pixels take 6 bytes and are padded
    // to 8, while at 32 bits they fill 8 and need none.
    size_t start = rows.size();
    for (int x = 0; x < 2; x++) {
      rows.push_back(static_cast<uint8_t>(10 * row + x));  // B
      rows.push_back(static_cast<uint8_t>(100 + row));     // G
      rows.push_back(static_cast<uint8_t>(200 + x));       // R
      if (bits == 32) rows.push_back(static_cast<uint8_t>(50 + row));
    }
    while ((rows.size() - start) % 4 != 0) rows.push_back(0);
  }
  return rows;
}

TEST_F(LoaderTest, BmpRowsComeOutTopDownInRgba) {
  struct Case {
    int bits;
    int32_t height;
    bool file;
  } cases[] = {{24, -3, false}, {24, 3, false}, {32, -3, true}, {32, 3, true}, {24, 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, height " << c.height << (c.file ? " file" : " memory"));
    // A positive BMP height means rows stored bottom-up, a negative one top-down. The row data
    // follows the sign, so both directions must give the same picture.
    Bytes bmp = EncodeBmp(2, c.height, c.bits, BmpRows(c.bits, c.height > 0));
    ASSERT_EQ(c.file ? FromFile(load_cache_bmp, "x.bmp", bmp) : FromMemory(load_cache_bmp, bmp), 0);
    EXPECT_EQ(load.format, static_cast<uint32_t>(kTextureRGBA8888));
    EXPECT_EQ(load.width, 2);
    EXPECT_EQ(load.height, 3);
    EXPECT_EQ(load.length, 3 * 8);
    for (int y = 0; y < 3; y++) {
      for (int x = 0; x < 2; x++) {
        // Output rows are 8 bytes without padding. The pixel at x 1, y 2 sits at byte 20 and reads
        // 201, 102, 21, with alpha 52 from a 32-bit file and 255 from a 24-bit one, which stores
        // no alpha.
        const uint8_t* p = Pixels() + y * 8 + x * 4;
        EXPECT_EQ(p[0], 200 + x);
        EXPECT_EQ(p[1], 100 + y);
        EXPECT_EQ(p[2], 10 * y + x);
        EXPECT_EQ(p[3], c.bits == 32 ? 50 + y : 255);
      }
    }
  }
}

TEST_F(LoaderTest, BmpHeadersFromOutsideAreChecked) {
  Bytes rows = BmpRows(24, false);
  // The sizes sit at the edges of the arithmetic: INT32_MIN has no positive counterpart in 32
  // bits, and a width of 0x40000000 at 4 bytes per pixel is already 2^32 bytes per row, before the
  // height is multiplied in.
  struct Case {
    const char* what;
    Bytes bmp;
  } cases[] = {
      {"palette offset", EncodeBmp(2, 3, 24, rows, 1078)},
      {"8 bits", EncodeBmp(2, 3, 8, rows)},
      {"INT_MIN height", EncodeBmp(2, INT32_MIN, 24, rows)},
      {"zero width", EncodeBmp(0, 3, 24, rows)},
      {"negative width", EncodeBmp(-2, 3, 24, rows)},
      {"rows times row bytes overflow", EncodeBmp(0x40000000, 0x40000000, 32, rows)},
      {"short header", Bytes{'B', 'M', 0}},
  };
  for (const auto& c : cases) {
    // Both source kinds are tried, so a bad header must be refused whether it comes from a block
    // or through file reads.
    EXPECT_EQ(FromMemory(load_cache_bmp, c.bmp), kPruliInvalid) << c.what;
    EXPECT_EQ(FromFile(load_cache_bmp, "bad.bmp", c.bmp), kPruliInvalid) << c.what;
  }
  // A short pixel block is zero-filled, not read past.
  Bytes shortened = EncodeBmp(2, -3, 24, rows);
  // Only 5 bytes of pixel data stay after the 54 bytes of headers, not even one whole row. Output
  // byte 16 is the red of the first pixel in row 2, which would be 200 in the full file, so 0
  // shows that the gap was filled.
  shortened.resize(54 + 5);
  ASSERT_EQ(FromMemory(load_cache_bmp, shortened), 0);
  EXPECT_EQ(Pixels()[2 * 8], 0);
}

TEST_F(LoaderTest, PngDecodesLikeLibpng) {
  Bytes rgba(5 * 4 * 4);
  for (size_t i = 0; i < rgba.size(); i++) rgba[i] = static_cast<uint8_t>(i * 37 + 11);
  Bytes rgb(5 * 4 * 3);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = static_cast<uint8_t>(i * 13 + 5);
  struct Case {
    const char* what;
    Bytes png;
  } cases[] = {{"rgba", EncodePng(5, 4, PNG_FORMAT_RGBA, rgba)}, {"rgb", EncodePng(5, 4, PNG_FORMAT_RGB, rgb)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int w = 0, h = 0;
    // libpng is asked for RGBA even when the file is RGB, so the expected bytes include the opaque
    // alpha the loader has to add. Comparing whole vectors also catches a wrong length.
    Bytes expected = DecodePng(c.png, PNG_FORMAT_RGBA, &w, &h);
    ASSERT_EQ(FromMemory(load_cache_png, c.png), 0);
    EXPECT_EQ(load.format, static_cast<uint32_t>(kTextureRGBA8888));
    EXPECT_EQ(load.width, w);
    EXPECT_EQ(load.height, h);
    EXPECT_EQ(Bytes(Pixels(), Pixels() + load.length), expected);
    ASSERT_EQ(FromFile(load_cache_png, "x.png", c.png), 0);
    EXPECT_EQ(Bytes(Pixels(), Pixels() + load.length), expected);
  }
}

TEST_F(LoaderTest, GreyPngBecomesAlpha) {
  Bytes grey{0, 64, 128, 255};
  ASSERT_EQ(FromMemory(load_cache_png, EncodePng(4, 1, PNG_FORMAT_GRAY, grey)), 0);
  EXPECT_EQ(load.format, static_cast<uint32_t>(kTextureA8));
  EXPECT_EQ(Bytes(Pixels(), Pixels() + 4), grey);
  // Grey with alpha: grey times alpha.
  Bytes grey_alpha{200, 255, 200, 128, 100, 0, 255, 255};
  ASSERT_EQ(FromMemory(load_cache_png, EncodePlainPng(4, 1, PNG_COLOR_TYPE_GRAY_ALPHA, grey_alpha)), 0);
  EXPECT_EQ(load.format, static_cast<uint32_t>(kTextureA8));
  EXPECT_EQ(Pixels()[0], 200);
  // 200 * 128 / 255 is about 100.4; the tolerance of 1 leaves the rounding to the loader.
  EXPECT_NEAR(Pixels()[1], 100, 1);
  EXPECT_EQ(Pixels()[2], 0);
  EXPECT_EQ(Pixels()[3], 255);
}

TEST_F(LoaderTest, TruncatedPngKeepsItsTopRows) {
  constexpr int kSize = 64;
  Bytes noise(kSize * kSize * 4);
  uint32_t seed = 1;
  for (auto& b : noise) {
    // Pseudo-random bytes hardly compress, so half of the file holds roughly half of the rows. A
    // plain picture could shrink so far that the cut would say little about which rows survive.
    // The fixed seed makes each run the same.
    seed = seed * 1103515245 + 12345;
    b = static_cast<uint8_t>(seed >> 16);
  }
  Bytes png = EncodePng(kSize, kSize, PNG_FORMAT_RGBA, noise);
  Bytes cut(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  ASSERT_EQ(FromMemory(load_cache_png, cut), 0);
  ASSERT_EQ(load.height, kSize);
  EXPECT_EQ(Bytes(Pixels(), Pixels() + kSize * 4), Bytes(noise.begin(), noise.begin() + kSize * 4));
  // The last row lies beyond the cut and must be zero, while the height above still reports the
  // full 64 rows.
  const uint8_t* last = Pixels() + (kSize - 1) * kSize * 4;
  EXPECT_EQ(Bytes(last, last + kSize * 4), Bytes(kSize * 4, 0));
  // Without even a header there is no image.
  EXPECT_EQ(FromMemory(load_cache_png, Bytes(png.begin(), png.begin() + 20)), kPruliInvalid);
  EXPECT_EQ(FromMemory(load_cache_png, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}), kPruliInvalid);
}

TEST_F(LoaderTest, JpegDecodesLikeLibjpegAndRefusesCmyk) {
  Bytes rgb(16 * 8 * 3);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = static_cast<uint8_t>((i * 7) & 0xFF);
  Bytes jpeg = EncodeJpeg(16, 8, 3, rgb);
  int w, h, n;
  // JPEG loses detail, so the input pixels cannot serve as the expected ones. libjpeg's own decode
  // of the same bytes can, and it must match exactly.
  Bytes expected = DecodeJpeg(jpeg, &w, &h, &n);
  ASSERT_EQ(FromFile(load_cache_jpeg, "x.jpg", jpeg), 0);
  EXPECT_EQ(load.format, static_cast<uint32_t>(kTextureRGBA8888));
  ASSERT_EQ(load.width, 16);
  ASSERT_EQ(load.height, 8);
  for (int i = 0; i < 16 * 8; i++) {
    ASSERT_EQ(Bytes(Pixels() + 4 * i, Pixels() + 4 * i + 3),
              Bytes(expected.begin() + 3 * i, expected.begin() + 3 * i + 3));
    ASSERT_EQ(Pixels()[4 * i + 3], 255);
  }
  Bytes grey(8 * 8, 90);
  ASSERT_EQ(FromMemory(load_cache_jpeg, EncodeJpeg(8, 8, 1, grey)), 0);
  EXPECT_EQ(load.format, static_cast<uint32_t>(kTextureA8));
  Bytes cmyk(8 * 8 * 4, 30);
  // Four components are neither grey nor RGB, and the loader has no texture format for them.
  EXPECT_EQ(FromMemory(load_cache_jpeg, EncodeJpeg(8, 8, 4, cmyk)), kPruliInvalid);
  // The data stops right after the start marker. The loader's source then supplies an end marker,
  // libjpeg finds no image before it, and the error exit turns that into a refusal.
  EXPECT_EQ(FromMemory(load_cache_jpeg, Bytes{0xFF, 0xD8, 0xFF}), kPruliInvalid);
}

TEST_F(LoaderTest, BinaryGrowsInSteps) {
  // The two sizes straddle a read step: 7999 bytes must arrive in one read, while 8000 take a
  // second one. The 20000-byte font below needs the buffer to grow further.
  ASSERT_EQ(FromFile(load_cache_binary, "a.bin", Bytes(7999, 1)), 0);
  EXPECT_EQ(load.reads, 1);
  EXPECT_EQ(load.length, 7999);
  ASSERT_EQ(FromFile(load_cache_binary, "b.bin", Bytes(8000, 2)), 0);
  EXPECT_EQ(load.reads, 2);
  EXPECT_EQ(load.length, 8000);
  EXPECT_EQ(Pixels()[8000], 0);  // a NUL follows the data
  ASSERT_EQ(FromFile(load_cache_font, "c.ttf", Bytes(20000, 3)), 0);
  EXPECT_EQ(load.format, static_cast<uint32_t>(kCacheTypeFont));
  EXPECT_EQ(load.length, 20000);
  ASSERT_EQ(FromFile(load_cache_text, "d.txt", Bytes{'a', 'b'}), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(Pixels()), "ab");
}

TEST_F(LoaderTest, TextsAndAnimationsFromTheHostEndAtTheirBlock) {
  // The vector has no NUL at its end, so the loader must add one itself and still report a length
  // of 3.
  Bytes unterminated{'a', 'b', 'c'};
  ASSERT_EQ(FromMemory(load_cache_text, unterminated), 0);
  EXPECT_EQ(load.length, 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(Pixels()), "abc");
  // The parser double hands back the JSON's length as a one-byte animation.
  cache_lottie_parser parser{};
  // The double allocates with new and its release deletes, so the pair must stay together. For a
  // length of 0 it returns null with size 0, as a parser that found nothing.
  parser.parse = [](void*, const char*, int length, int* size) -> void* {
    *size = length > 0 ? 1 : 0;
    return length > 0 ? new uint8_t(static_cast<uint8_t>(length)) : nullptr;
  };
  parser.release = [](void*, void* animation) { delete static_cast<uint8_t*>(animation); };
  set_cache_lottie_parser(cache, &parser);
  ASSERT_EQ(FromMemory(load_cache_lottie, Bytes{'{', '}', '}'}), 0);
  EXPECT_EQ(load.format, static_cast<uint32_t>(kCacheTypeLottie));
  EXPECT_EQ(Pixels()[0], 3);
  ASSERT_EQ(FromFile(load_cache_lottie, "a.json", Bytes{'{', '}'}), 0);
  EXPECT_EQ(Pixels()[0], 2);
  EXPECT_EQ(FromMemory(load_cache_lottie, Bytes{0}), kPruliInvalid);
  // The caller logs the refusal with the file.
  EXPECT_STREQ(load.failure_message, "PRULI: Failed to read Lottie cache file (empty animation)");
  // No memory for the animation's copy is a failure, not an empty success.
  host.fail_alloc_kind = kCacheMemLottie;
  EXPECT_EQ(FromMemory(load_cache_lottie, Bytes{'{', '}'}), kPruliNoMemory);
  EXPECT_TRUE(host.Logged("Cannot read Lottie cache file (out of memory)"));
  // The failure applies to a kind of allocation, not to a single call, so it is switched off again
  // before anything else runs.
  host.fail_alloc_kind = -1;
  set_cache_lottie_parser(cache, nullptr);
}

TEST_F(LoaderTest, HostBitmapsThroughTheJavaRuntime) {
  set_cache_java_vm(fake_jni_vm());
  Bytes pixels(3 * 12, 0);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint8_t>(i);
  // The stride is 12 bytes although two RGBA pixels need only 8, so a loader that copied the
  // bitmap in one piece would take padding for pixels.
  jobject bitmap =
      fake_jni_new_bitmap(2, 3, 12, ANDROID_BITMAP_FORMAT_RGBA_8888, ANDROID_BITMAP_FLAGS_ALPHA_PREMUL, pixels.data());
  // The source block holds the object reference itself, not pixels; the loader has to fetch those
  // through the runtime.
  Bytes block(sizeof(jobject));
  memcpy(block.data(), &bitmap, sizeof(jobject));
  ASSERT_EQ(FromMemory(load_cache_android_bitmap, block), 0);
  EXPECT_EQ(load.format, 0x208888u | 0x40000000u);
  EXPECT_EQ(load.length, 3 * 8);
  // Row 1 starts at byte 12 in the bitmap and at byte 8 in the packed result.
  EXPECT_EQ(Bytes(Pixels() + 8, Pixels() + 16), Bytes(pixels.begin() + 12, pixels.begin() + 20));
  // The loader must give up the bitmap reference and its pixel lock; the refused format below is
  // held to the same rule for references.
  EXPECT_EQ(fake_jni_live_objects(), 0);
  EXPECT_EQ(fake_jni_locked_bitmaps(), 0);

  jobject odd = fake_jni_new_bitmap(1, 1, 8, 9 /* F16 */, 0, pixels.data());
  memcpy(block.data(), &odd, sizeof(jobject));
  EXPECT_EQ(FromMemory(load_cache_android_bitmap, block), kPruliInvalid);
  EXPECT_EQ(fake_jni_live_objects(), 0);
  fake_jni_set_detached(1);
  EXPECT_EQ(FromMemory(load_cache_android_bitmap, block), kPruliInvalid);
  fake_jni_set_detached(0);
  // The runtime is set without a cache or context, so it would outlast this test if it were not
  // cleared.
  set_cache_java_vm(nullptr);
}

TEST_F(LoaderTest, HostTimedStringsBecomeATimedFile) {
  set_cache_java_vm(fake_jni_vm());
  // The host's list: a timed header whose items name host strings.
  void* list = nullptr;
  int32_t allocated = 0, length = 0;
  ASSERT_EQ(init_timed_cache_file_header(ctx, &list, &length, &allocated, kTimedFlagHostStrings, 2), 0);
  // The later string is added first, so that the order of the items differs from their order in
  // time.
  jobject later = fake_jni_new_string("later");
  jobject now = fake_jni_new_string("now");
  ASSERT_EQ(append_timed_cache_item_header(list, 0, 1, 100, 300, 0, 0, 0, later), 0);
  ASSERT_EQ(append_timed_cache_item_header(list, 0, 1, 0, 200, 0, 0, 0, now), 0);
  Bytes block(static_cast<const uint8_t*>(list), static_cast<const uint8_t*>(list) + allocated);
  ASSERT_EQ(FromMemory(load_cache_android_timed_item, block), 0);
  EXPECT_EQ(load.format, static_cast<uint32_t>(kCacheTypeTimed));
  // The file spans its items: the earliest begin of 100 and 0 is 0, the latest end of 300 and 200
  // is 300.
  EXPECT_EQ(load.begin, 0u);
  EXPECT_EQ(load.end, 300u);
  EXPECT_EQ(fake_jni_live_objects(), 0);
  cachefile view;
  ASSERT_EQ(init_timed_cache_file(&view, load.buffer, load.allocated), 0);
  cachefile item;
  // Index 1 is the second item appended, "now"; its length of 4 below counts the three letters and
  // the NUL.
  ASSERT_EQ(get_timed_cache_file_at_index(&view, &item, 1), 0);
  EXPECT_STREQ(static_cast<const char*>(get_cache_raw_buffer(&item)), "now");
  EXPECT_EQ(get_cache_length(&item), 4);
  // The items go first, while the buffer that lists them still exists; the fixture frees the
  // buffer itself later.
  free_timed_cache_items(ctx, load.buffer);
  cache_ref_drop(cache_get32(&view, kCacheBufferAt));
  // The host list's references were side-table entries of the test.
  for (int i = 0; i < 2; i++) {
    uint32_t ref;
    // Each item starts with the 4-byte reference of its string. The loader worked on a copy of the
    // list, so the original's references are dropped here, before the list is freed.
    memcpy(&ref, static_cast<uint8_t*>(list) + kTimedHeaderSize + kTimedItemSize * i, 4);
    cache_ref_drop(ref);
  }
  glueFreeMemory(ctx, list);
  set_cache_java_vm(nullptr);
}

TEST_F(LoaderTest, HostBitmapStandsInForAnImageFile) {
  set_cache_java_vm(fake_jni_vm());
  Resources resources;
  Bytes pixels(4, 0x55);
  jobject bitmap = fake_jni_new_bitmap(1, 1, 4, ANDROID_BITMAP_FORMAT_A_8, 0, pixels.data());
  Bytes block(sizeof(jobject));
  memcpy(block.data(), &bitmap, sizeof(jobject));
  // The entry is stored under the image's path with .abmp added, while the open below asks for the
  // plain .png path. The cache itself has to find the host bitmap.
  resources.entries["./Resources/x.png.abmp"] = {block, kCacheTypeHostBitmap};
  cache_resource_host h = resources.Host();
  set_cache_resource_host(cache, &h);
  cachefile* f = open_cache_file(cache, "./Resources/x.png", 0, kCacheOpenLoad);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(get_cache_format(f), static_cast<uint32_t>(kTextureA8));
  EXPECT_EQ(static_cast<uint8_t*>(get_cache_buffer(f))[0], 0x55);
  close_cache_file(cache, f);
  set_cache_java_vm(nullptr);
}

}  // namespace
