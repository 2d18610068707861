// The asset cache's context and lock.
#include "cache/cache.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "log/log.h"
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
