// Image and timed files from outside, through the cache's loaders. The first
// byte picks the loader (0 PNG, 1 JPEG, 2 BMP, 3 stored timed file); the
// rest is the file. Images are read from memory and from a file; a decoded
// image must fill exactly the rows it reports.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cache/cache_internal.h"
#include "cache/cache_loaders.h"
#include "cache/cache_texture.h"
#include "cache/cache_timed.h"

namespace {

enum Kind { kPng, kJpeg, kBmp, kTimed, kKinds };

using Loader = int (*)(cache_load*);
const Loader kLoaders[kKinds] = {load_cache_png, load_cache_jpeg, load_cache_bmp, load_cache_timed_asset};

void Check(const cache_load& load, Kind kind) {
  if (kind == kTimed) return;
  int row_bytes = 0;
  get_texture_buffer_size(load.format, 0, load.width, load.height, nullptr, nullptr, &row_bytes);
  if (load.width <= 0 || load.height <= 0 || load.buffer == nullptr ||
      static_cast<int64_t>(row_bytes) * load.height != load.length || load.length > load.allocated) {
    __builtin_trap();
  }
  // Every byte is readable.
  volatile uint8_t sum = 0;
  for (int32_t i = 0; i < load.length; i++) sum = static_cast<uint8_t>(sum + static_cast<uint8_t*>(load.buffer)[i]);
}

void Run(cachecontext* cache, Kind kind, int source_kind, void* source, int32_t length) {
  cache_load load{};
  load.cache = cache;
  load.kind = source_kind;
  load.source = source;
  load.length = length;
  if (kLoaders[kind](&load) == 0) Check(load, kind);
  if (kind == kTimed && load.buffer != nullptr) free_timed_cache_items(get_cache_engine(cache), load.buffer);
  if (load.buffer != nullptr) glueFreeMemory(get_cache_engine(cache), load.buffer);
}

}  // namespace

// A BMP's pixel block may be short (the loader fills the rest with zeros),
// so a few header bytes can ask for an image of hundreds of megabytes that
// is then filled, converted and flipped in full: legitimate, but too slow to
// fuzz. Such headers are left out; the header checks still see every other.
bool HugeBmp(const uint8_t* file, size_t size) {
  if (size < 26) return false;
  auto le32 = [&](size_t at) {
    return static_cast<int64_t>(static_cast<int32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                                                     static_cast<uint32_t>(file[at + 3]) << 24));
  };
  const int64_t width = le32(18);
  const int64_t height = le32(22);
  const int64_t pixels = width * (height < 0 ? -height : height);
  return pixels > (int64_t{1} << 22);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static const std::string path = "/tmp/pruli_cache_fuzz_" + std::to_string(getpid());
  auto kind = static_cast<Kind>(data[0] % kKinds);
  if (kind == kBmp && HugeBmp(data + 1, size - 1)) return 0;
  gluecontext* ctx = glueCreate(nullptr);
  auto* cache = static_cast<cachecontext*>(create_cache(ctx));
  glueSetCacheContext(ctx, cache);
  if (kind != kTimed)
    Run(cache, kind, kCacheSourceMemory, const_cast<uint8_t*>(data + 1), static_cast<int32_t>(size - 1));
  if (FILE* out = fopen(path.c_str(), "wb")) {
    fwrite(data + 1, 1, size - 1, out);
    fclose(out);
    if (vfs_file* file = open_vfs_file(ctx, path.c_str(), "rb", 0)) {
      Run(cache, kind, kCacheSourceFile, file, 0);
      close_vfs_file(file);
    }
    unlink(path.c_str());
  }
  delete_cache(cache);
  glueDelete(ctx);
  return 0;
}
