#pragma once

// The asset cache as the engine context creates and deletes it.

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The cache context: the engine context and the cache's own recursive mutex.
typedef struct cache_context cache_context;

void* create_cache(gluecontext* ctx);
void delete_cache(void* cache);
int lock_cache(void* cache);
int unlock_cache(void* cache);

#ifdef __cplusplus
}
#endif
