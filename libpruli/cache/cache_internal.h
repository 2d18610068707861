#pragma once

// What the cache's own files share: the context layout and record field
// helpers. Not for other modules.

#include "cache/cache.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "thread/thread.h"

struct cachecontext {
  gluecontext* ctx;
  thread_mutex* mutex;  // its own small allocation
  int32_t state;
  int32_t total;
  uint32_t count;  // records including the unused record 0
  uint32_t workers;
  uint32_t ctx_ref;  // the engine context as a record reference
  cache_sleep_func sleep;
  void* sleep_user;
  cache_resource_host resources;
  cache_lottie_parser lottie;
  cache_text_fonts fonts;
  cache_offload_link offload;
  // Table files that background reloads finished, whose loaded hook runs on
  // the engine's thread (the hook walks views); past the capacity only the
  // hook's timer work is done for them.
  static constexpr int kDeferredLoadedCapacity = 16;
  uint32_t deferred_loaded[kDeferredLoadedCapacity];
  uint32_t deferred_count;
  uint32_t deferred_overflow;
  // Loads that failed, so that a bad, missing or refused file costs one
  // refusal and one log line, not one per frame: the path's hash, the file
  // type asked for, the result and the change time of the file when it
  // failed (kNoChangeTime: missing, or a path that was refused). An entry
  // is forgotten when its file changes, when data for the path is pushed
  // or reloaded and when the cache is reset; past the capacity the oldest
  // entry makes room.
  struct Failure {
    uint32_t hash;
    int32_t type;
    int32_t result;
    int64_t change_time;
  };
  static constexpr int kFailureCapacity = 16;
  static constexpr int64_t kNoChangeTime = -1;
  Failure failures[kFailureCapacity];
  uint32_t failure_next;
  // `count` records follow.
  cachefile* records() { return reinterpret_cast<cachefile*>(this + 1); }
};

namespace cache_detail {

inline uint8_t* At(cachefile* f, int at) { return f->bytes + at; }
inline const uint8_t* At(const cachefile* f, int at) { return f->bytes + at; }

inline uint32_t Get32(const cachefile* f, int at) {
  const uint8_t* p = At(f, at);
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void Set32(cachefile* f, int at, uint32_t v) {
  uint8_t* p = At(f, at);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline int16_t Get16(const cachefile* f, int at) {
  const uint8_t* p = At(f, at);
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}
inline void Set16(cachefile* f, int at, int v) {
  uint8_t* p = At(f, at);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(static_cast<unsigned>(v) >> 8);
}
inline int8_t Get8(const cachefile* f, int at) { return static_cast<int8_t>(*At(f, at)); }
inline void Set8(cachefile* f, int at, int v) { *At(f, at) = static_cast<uint8_t>(v); }
inline uint64_t Get64(const cachefile* f, int at) {
  return static_cast<uint64_t>(Get32(f, at)) | static_cast<uint64_t>(Get32(f, at + 4)) << 32;
}
inline void Set64(cachefile* f, int at, uint64_t v) {
  Set32(f, at, static_cast<uint32_t>(v));
  Set32(f, at + 4, static_cast<uint32_t>(v >> 32));
}

// Whether a record is free to be claimed or evicted: not open, not loading,
// not waiting.
inline bool IsIdle(const cachefile* f) {
  return Get8(f, kCacheOpenAt) == 0 && Get8(f, kCacheLoadingAt) == 0 && *At(f, kCacheWaitingAt) == 0;
}

// Grows a loader's buffer to at least `size` bytes (the old content is not
// kept); false when the allocator has no memory.
bool GrowBuffer(gluecontext* ctx, int kind, void** holder, int32_t* allocated, int32_t size);

// Epoch seconds of the engine context.
uint32_t NowSeconds(gluecontext* ctx);

// Drops the remembered failure of a path's hash, or every one (hash 0).
// Under the cache lock or before the cache is shared.
void ForgetFailure(cachecontext* cache, uint32_t hash);

}  // namespace cache_detail
