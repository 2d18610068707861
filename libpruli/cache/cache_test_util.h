/*
 * Builds a fresh cache for each test and gives the test control over its time, waits and host.
 * SetUp enters a scratch directory, creates the context and cache and routes the cache's waits to
 * Sleep, which counts them and calls on_sleep. Tests block in that hook and in on_get of Resources
 * to force one order between threads. LockedHost is built inside a test body, once the context
 * exists, and must outlast the threads that use it. TearDown deletes the cache before the context
 * and then requires that no allocation is left, so each fixture test also checks for leaks.
 */
#pragma once

// Test support of the asset cache: an engine context with its cache on a
// clock the test owns (every wait of the cache is a virtual 100 ms), a
// scratch directory as the work directory, a host whose allocator may be
// used from worker threads, and encoders of the image files the loaders
// read.

#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <unistd.h>

#include <jpeglib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "android/glue_host.h"
#include "cache/cache.h"
#include "cache/cache_timed.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "testing/fake_host.h"

namespace cache_testing {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// Wraps the current host so that its allocator may be called from several
// threads.
class LockedHost {
 public:
  // The hooks are plain function pointers and cannot capture this object, so they find it through
  // instance_. Hence one LockedHost may be alive at a time.
  LockedHost() {
    inner_ = *glue_host_current();
    host_ = inner_;  // the other hooks keep the inner host's user
    instance_ = this;
    host_.alloc = [](void* u, gluecontext* c, int k, size_t s) {
      (void)u;
      LockedHost* self = instance_;
      std::lock_guard<std::mutex> lock(self->mutex_);
      return self->inner_.alloc(self->inner_.user, c, k, s);
    };
    host_.realloc = [](void* u, gluecontext* c, int k, void* b, size_t s) {
      (void)u;
      LockedHost* self = instance_;
      // One mutex covers all four replaced hooks, so a signal sent by a worker is serialised with
      // allocations on other threads too.
      std::lock_guard<std::mutex> lock(self->mutex_);
      return self->inner_.realloc(self->inner_.user, c, k, b, s);
    };
    host_.free = [](void* u, gluecontext* c, void* b) {
      (void)u;
      LockedHost* self = instance_;
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->inner_.free(self->inner_.user, c, b);
    };
    host_.signal_main_thread = [](void* u, gluecontext* c, int s) {
      (void)u;
      LockedHost* self = instance_;
      std::lock_guard<std::mutex> lock(self->mutex_);
      return self->inner_.signal_main_thread(self->inner_.user, c, s);
    };
    previous_ = glue_host_attach(&host_);
  }
  ~LockedHost() {
    // The earlier host is put back before instance_ is cleared; the other way round, a hook called
    // in between would follow a null pointer.
    glue_host_attach(previous_);
    instance_ = nullptr;
  }

 private:
  static inline LockedHost* instance_ = nullptr;
  std::mutex mutex_;
  glue_host inner_;
  glue_host host_;
  const glue_host* previous_;
};

// Host resources served from a map ("./Resources/..." paths).
struct Resources {
  struct Entry {
    Bytes bytes;
    int type;
  };
  std::map<std::string, Entry> entries;
  std::atomic<int> gets{0};
  std::atomic<int> releases{0};
  std::function<void(const std::string&)> on_get;
  // Copies of the entries, kept until their release. Map nodes do not move, so a block's address
  // stays valid while other handles come and go.
  std::map<int32_t, Bytes> handed_out;
  int32_t next_handle = 100;
  std::mutex mutex;

  // The returned struct carries this object's address, so the object must stay in place for as
  // long as loads may use it.
  cache_resource_host Host() {
    cache_resource_host h{};
    h.user = this;
    h.is_resource = [](void*, const char*) { return 1; };
    h.get = [](void* u, const char* path, void** block, int* size, int* type, int32_t* handle) {
      auto* self = static_cast<Resources*>(u);
      // The count goes up before on_get runs, so a test that sees it rise knows the loader has
      // reached the host, even while the hook holds it there.
      self->gets++;
      // The hook runs outside the lock, since a hook that blocks would otherwise hold up other
      // gets and releases as well.
      if (self->on_get) self->on_get(path);
      std::lock_guard<std::mutex> lock(self->mutex);
      auto it = self->entries.find(path);
      // An unknown path returns 2 and leaves the output arguments untouched.
      if (it == self->entries.end()) return 2;
      int32_t h = self->next_handle++;
      self->handed_out[h] = it->second.bytes;
      *block = self->handed_out[h].data();
      *size = static_cast<int>(it->second.bytes.size());
      *type = it->second.type;
      *handle = h;
      return 0;
    };
    h.release = [](void* u, int32_t handle) {
      auto* self = static_cast<Resources*>(u);
      self->releases++;
      std::lock_guard<std::mutex> lock(self->mutex);
      self->handed_out.erase(handle);
    };
    return h;
  }
};

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run in parallel processes out of each other's
    // files.
    dir = fs::temp_directory_path() / ("pruli_cache_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    old_cwd = fs::current_path();
    // The cache takes paths relative to the work directory and refuses absolute ones, so the
    // process itself has to move there.
    fs::current_path(dir);
    ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    cache = static_cast<cachecontext*>(create_cache(ctx));
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(glueSetCacheContext(ctx, cache), 0);
    set_cache_sleep_function(cache, &CacheTest::Sleep, this);
    // As the engine's hook does: a load brings the timed files up to date.
    glueSetCacheFileLoadedCallback(ctx, [](gluecontext* c, void*) {
      uint32_t next = 0;
      return cache_find_next_update_time(static_cast<cachecontext*>(glueGetCacheContext(c)), nullptr, glueEpochTime(c),
                                         &next);
    });
  }
  void TearDown() override {
    // The pointer is read again because a test may have grown the table or deleted the cache, in
    // which case this is null.
    cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
    if (cache != nullptr) {
      EXPECT_EQ(delete_cache(cache), 0);
    }
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
    // The process leaves the scratch directory before it is removed.
    fs::current_path(old_cwd);
    fs::remove_all(dir);
  }
  static void Sleep(void* user, int ms) {
    auto* self = static_cast<CacheTest*>(user);
    // Both counters are raised before on_sleep runs, so the hook sees its own wait already
    // counted.
    self->sleeps++;
    self->slept_ms += ms;
    if (self->on_sleep) self->on_sleep();
  }
  void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Epoch seconds of the test's wall clock.
  void SetNow(uint32_t seconds) { host.epoch_ms = static_cast<int64_t>(seconds) * 1000 + 500; }

  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  cachecontext* cache = nullptr;
  fs::path dir, old_cwd;
  std::atomic<int> sleeps{0};
  std::atomic<int64_t> slept_ms{0};
  std::function<void()> on_sleep;
};

// --- Encoders --------------------------------------------------------------

// A PNG of the given libpng simplified format (PNG_FORMAT_RGBA, _GRAY, ...).
inline Bytes EncodePng(int width, int height, uint32_t format, const Bytes& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  png_alloc_size_t size = 0;
  // The first call has no buffer and yields the size needed; the second writes the file. A row
  // stride of 0 means packed rows.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// A PNG without gamma chunks of libpng colour type `color` (8-bit samples,
// rows packed).
inline Bytes EncodePlainPng(int width, int height, int color, const Bytes& pixels) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t length) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, color,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The row length comes from the data, so the channel count need not be known: 2 by 2 RGB pixels
  // are 12 bytes, or 6 a row. The height must not be 0.
  size_t row = pixels.size() / static_cast<size_t>(height);
  for (int y = 0; y < height; y++) png_write_row(png, pixels.data() + row * y);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// libpng's own decode of a PNG into RGBA (or grey).
inline Bytes DecodePng(const Bytes& file, uint32_t format, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  png_image_begin_read_from_memory(&image, file.data(), file.size());
  // The format is set after the header is read, because that step fills in the file's own. The
  // buffer size depends on it: 3 by 2 pixels in RGBA take 24 bytes.
  image.format = format;
  Bytes out(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return out;
}

// A JPEG of `components` (1 grey, 3 RGB, 4 CMYK) at quality 95.
inline Bytes EncodeJpeg(int width, int height, int components, const Bytes& pixels) {
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  // The colour space has to be set before jpeg_set_defaults, which derives its other settings from
  // it.
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // The cast is needed because libjpeg's row type is not const; the encoder just reads the row.
    // Writing it advances next_scanline, which ends the loop.
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + c.next_scanline * width * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // libjpeg may move the buffer as it grows, so its address and size are final once compression
  // has finished. It comes from malloc and is freed here after the copy.
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  free(buffer);
  return out;
}

// libjpeg's own decode (RGB or grey).
inline Bytes DecodeJpeg(const Bytes& file, int* width, int* height, int* components) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr error{};
  d.err = jpeg_std_error(&error);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), file.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  *width = static_cast<int>(d.output_width);
  *height = static_cast<int>(d.output_height);
  *components = d.output_components;
  // The output dimensions are known once decompression has started, so the buffer is sized here: 2
  // by 2 pixels of 3 components take 12 bytes.
  Bytes out(static_cast<size_t>(*width) * *height * *components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.data() + d.output_scanline * *width * *components;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

inline void Put32(Bytes& b, size_t at, uint32_t v) {
  // Shifting makes the order little-endian on any machine: 0x12345678 is stored as 78 56 34 12.
  // The four bytes must already exist in the vector.
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A BMP: 54-byte header, rows of B, G, R(, A) padded to 4 bytes, stored in
// the order given (the caller flips for positive heights).
inline Bytes EncodeBmp(int32_t width, int32_t height, int bits, const Bytes& rows, uint32_t data_offset = 54) {
  Bytes b(54 + rows.size(), 0);
  for (size_t i = 0; i < rows.size(); i++) b[54 + i] = rows[i];
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(54 + rows.size()));
  // The offset is merely recorded in the header. The rows stay at byte 54, so another value
  // describes a file whose pixel data is said to lie elsewhere.
  Put32(b, 10, data_offset);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(width));
  // A negative height keeps its bit pattern through the cast, which is how a BMP marks rows stored
  // top down.
  Put32(b, 22, static_cast<uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<uint16_t>(bits));
  return b;
}

}  // namespace cache_testing
