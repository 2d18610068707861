#pragma once

// The event module's services around the asset cache: the loaded hook the
// cache calls after every load, and the cache update timer that fires when
// timed content changes next.

#include "cache/cache.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kCacheTimerLimitMs = 43199999 };  // under 12 hours

// After a load (called under the cache lock): the texts of a timed text
// file are laid out again, and the update timer re-armed; 0, or 22 when
// the timer fails.
int cache_file_loaded(gluecontext* ctx, void* cache_file);
// Arms the cache update timer for the next change of cached content, when
// that is between 1 ms and 12 hours away; 0 also when nothing is due.
int reschedule_cache_update_timer(gluecontext* ctx);
// The timer's work: a full redraw of every view, then the next timer.
int glue_cache_update(gluecontext* ctx);
// The engine timer callback that runs it.
int glue_cache_update_callback(gluecontext* ctx, int64_t now, uint64_t value);

#ifdef __cplusplus
}
#endif
