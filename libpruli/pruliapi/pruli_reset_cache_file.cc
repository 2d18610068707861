// pruliResetCacheFile: resets a cached file (or every file of a manifest)
// and, per the flags, has the peer engine discard its copy.
#include "glue/glue.h"
#include "pruliapi/cache_file_api.h"
#include "pruliapi/frame.h"
#include "view/view_assets.h"

extern "C" void pruli_reset_cache_file_function(void) {}

extern "C" {

int pruliResetCacheFile(svgml* view, int flags, const char* path) {
  static constexpr char kFunction[] = "pruliResetCacheFile";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (path == nullptr || path[0] == '\0')
    return PRULI_API_FAIL(kPruliInvalid, "path not valid", nullptr);
  const int result = cache_file_reset(view->ctx, pruliapi::CacheFileFlags(flags), path);
  if (result == kPruliBrokenPipe) return pruliapi::NotConnected(path, kFunction);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to reset cache file", path);
  return 0;
}

}  // extern "C"
