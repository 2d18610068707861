// The cache's loaded hook and update timer.
#include "cache/cache_assets.h"

#include "cache/cache_internal.h"
#include "cache/cache_timed.h"
#include "svgml/svgml_types.h"
#include "view/view_assets.h"

extern "C" {

// Redraws views when timed cache content changes. A finished load and a fired timer both end by
// asking the cache for its next change and starting a timer for it; that timer's callback marks
// the views for redraw and comes back to the same search.
int glue_cache_update_callback(gluecontext* ctx, int64_t now, uint64_t value) {
  (void)now, (void)value;
  return glue_cache_update(ctx);
}

int reschedule_cache_update_timer(gluecontext* ctx) {
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  if (cache == nullptr) return 0;
  int64_t now = glueEpochTime(ctx);
  uint32_t next = 0xFFFFFFFFu;
  int result = cache_find_next_update_time(cache, nullptr, now, &next);
  if (result != 0 || next == 0xFFFFFFFFu) return result;
  // next counts seconds and now milliseconds: next 100 with now 99250 gives 750 ms. A change
  // already reached gives 0 or less and starts no timer.
  int64_t delay = static_cast<int64_t>(next) * 1000 - now;
  if (delay < 1 || delay > kCacheTimerLimitMs) return 0;
  if (glueStartTimer(ctx, static_cast<uint32_t>(delay), glue_cache_update_callback, 0) != 0) {
    glueDumpUsedTimers(ctx);
    return kPruliInvalid;
  }
  return 0;
}

int glue_cache_update(gluecontext* ctx) {
  for (auto* view = static_cast<svgml*>(glueGetSVGML(ctx)); view != nullptr; view = view->next) {
    if ((view->view_flags & SVGML_VIEW_DELETED) == 0) view->view_flags |= SVGML_VIEW_FULL_REDRAW;
  }
  glueSetDirty(ctx);
  gluePostRedisplay(ctx);
  return reschedule_cache_update_timer(ctx);
}

int cache_file_loaded(gluecontext* ctx, void* cache_file) {
  if (cache_file != nullptr) relayout_timed_text_files(ctx, static_cast<const cachefile*>(cache_file));
  return reschedule_cache_update_timer(ctx) != 0 ? kPruliInvalid : 0;
}

}  // extern "C"
