// The asset cache's context and lock.
#include "cache/cache.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "prulilib/prulilib.h"
#include "thread/thread.h"

extern "C" void cache_function(void) {}

struct cache_context {
  gluecontext* ctx;
  thread_mutex mutex;
};

extern "C" {

void* create_cache(gluecontext* ctx) {
  auto* cache = glue_new_record<cache_context>(ctx);
  if (cache == nullptr) return nullptr;
  cache->ctx = ctx;
  if (create_thread_mutex(&cache->mutex) != 0) {
    glueFreeMemory(ctx, cache);
    return nullptr;
  }
  return cache;
}

void delete_cache(void* cache) {
  if (cache == nullptr) return;
  auto* c = static_cast<cache_context*>(cache);
  delete_thread_mutex(&c->mutex);
  glueFreeMemory(c->ctx, c);
}

int lock_cache(void* cache) {
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  return lock_thread_mutex(&static_cast<cache_context*>(cache)->mutex, kThreadLockBlocking);
}

int unlock_cache(void* cache) {
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  return unlock_thread_mutex(&static_cast<cache_context*>(cache)->mutex);
}

}  // extern "C"

namespace {

constexpr int kNameTooLong = 7;
constexpr char kSuffix[] = ".cache";
// Bytes that must be left after the name and its suffix.
constexpr int kRoomAfterSuffix = 8;

bool IsSeparator(char c) { return c == '/' || c == ':' || c == '\\'; }

bool IsAbsolute(const char* path) { return path[0] == '/' || path[0] == '\\' || (path[0] != '\0' && path[1] == ':'); }

}  // namespace

extern "C" int make_compiled_xml_path(gluecontext* ctx, const char* path, char* out, int size, int with_directory,
                                      int hashed) {
  if (path == nullptr || out == nullptr || size <= 0) return PRULI_REPORT(kPruliInvalid);
  if (pruli_strncmp(path, "http://", 7) == 0) path += 7;
  out[0] = '\0';
  if (with_directory != 0) {
    const char* directory = glueGetCompiledXmlDirectory(ctx);
    char work[kPruliErrorStringSize * 2];
    if (directory == nullptr || !IsAbsolute(directory)) {
      if (glueGetWorkPath(ctx, work, sizeof(work)) != 0) return kNameTooLong;
      pruli_strlcpy(out, work, size);
    }
    if (directory != nullptr) pruli_strlcat(out, directory, size);
  }
  out[size - 1] = '\0';
  int at = pruli_strlen(out);
  if (hashed != 0) {
    if (size - at < 9) return PRULI_REPORT(kPruliInvalid);
    unsigned hash = pruli_hash(path, pruli_strlen(path));
    pruli_snprintf(out + at, static_cast<size_t>(size - at), "%08X", hash);
    return 0;
  }
  const char* p = path;
  if (*p == '.' || IsSeparator(*p)) {
    if (at < size - 1) out[at++] = '#';
    p++;
  }
  for (; *p != '\0' && *p != '#'; p++) {
    if (at >= size - 1) return kNameTooLong;
    out[at++] = IsSeparator(*p) ? '-' : *p;
  }
  if (size - at - static_cast<int>(sizeof(kSuffix) - 1) < kRoomAfterSuffix) return kNameTooLong;
  pruli_memset(out + at, 0, size - at);
  pruli_strlcat(out, kSuffix, size);
  return 0;
}
