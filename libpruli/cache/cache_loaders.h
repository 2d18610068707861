#pragma once

// The cache's loaders: one per file type, each turning a source (a file of
// the virtual file system open for reading, or a memory block the host
// supplied) into a record's data. Every loader takes one cache_load: on
// input the source, its kind, a memory block's size in `length` and a
// buffer that may be reused (`buffer`, `allocated`); on output the format,
// the geometry, the data length and the (possibly grown) buffer. A loader
// grows the buffer when it is too small (the old content is not kept); on
// failure the buffer stays in the cache_load for the caller to free.
// Loaders run outside the cache lock and touch only the source and the
// cache_load.

#include "cache/cache.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kCacheSourceFile = 1,
  kCacheSourceMemory = 3,
  kCacheChunk = 256,        // PNG and JPEG are fed this many bytes at a time
  kCacheBinaryStep = 8000,  // binary buffers grow by this much
  kTextureRGBA8888 = 0x208888,
  kTextureA8 = 0x80008,
  kCacheReasonSize = 80,
};

typedef struct cache_load {
  cachecontext* cache;
  void* source;  // vfs_file* or the memory block
  int kind;
  uint32_t format;
  int width;
  int height;
  int32_t length;
  int32_t allocated;
  void* buffer;
  uint32_t begin;
  uint32_t end;
  // Number of read requests a file loader made (binary files), for tests.
  int reads;
  // Why a decoder refused its source (empty when it gave no reason), and
  // the line the caller logs for it with the file (null: "Cannot decode
  // file").
  char reason[kCacheReasonSize];
  const char* failure_message;
} cache_load;

// Records why a decoder refused its source; the first reason stands.
void set_cache_load_reason(cache_load* load, const char* reason);

int load_cache_text(cache_load* load);
int load_cache_binary(cache_load* load);
int load_cache_font(cache_load* load);
int load_cache_bmp(cache_load* load);
int load_cache_png(cache_load* load);
int load_cache_jpeg(cache_load* load);
int load_cache_lottie(cache_load* load);
int load_cache_timed_asset(cache_load* load);
// Host bitmaps and host timed lists (memory sources holding host object
// references); 95 in builds without a host runtime.
int load_cache_android_bitmap(cache_load* load);
int load_cache_android_timed_item(cache_load* load);

#ifdef __cplusplus
}
#endif
