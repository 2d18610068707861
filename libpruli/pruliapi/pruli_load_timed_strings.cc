// pruliLoadTimedStrings: texts shown each in its own window of time, kept as
// a timed cache file; the text elements that show the href read it anew.
#include "cache/cache.h"
#include "cache/cache_timed.h"
#include "glue/glue.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_lookup.h"

extern "C" void pruli_load_timed_strings_function(void) {}

extern "C" {

int pruliLoadTimedStrings(svgml* view, const char* href, const cache_timed_string* strings,
                          int count) {
  static constexpr char kFunction[] = "pruliLoadTimedStrings";
  pruliapi::Enter(view, kFunction);
  auto* cache = pruliapi::IsValidView(view)
                    ? static_cast<cachecontext*>(glueGetCacheContext(view->ctx))
                    : nullptr;
  if (cache == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (href == nullptr || href[0] == '\0') {
    return PRULI_API_FAIL(kPruliInvalid, "path not valid", nullptr);
  }
  int result = reset_text_href_update_time(view, href);
  if (result != 0 && result != kPruliNotFound) {
    return PRULI_API_FAIL(result, "Failed to reset update time", href);
  }
  result = load_cache_timed_strings(cache, href, strings, count);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to load timed strings", href);
  return pruliPostRedisplay(view);
}

}  // extern "C"
