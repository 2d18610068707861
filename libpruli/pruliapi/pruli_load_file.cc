// pruliLoadFile: pushes a file (or every file of a manifest) into the asset
// cache and, per the flags, to the peer engine.
#include "glue/glue.h"
#include "pruliapi/cache_file_api.h"
#include "pruliapi/frame.h"
#include "view/view_assets.h"

extern "C" void pruli_load_file_function(void) {}

extern "C" {

int pruliLoadFile(svgml* view, int flags, const char* path) {
  static constexpr char kFunction[] = "pruliLoadFile";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (path == nullptr || path[0] == '\0')
    return PRULI_API_FAIL(kPruliInvalid, "path not valid", nullptr);
  const int result = cache_file_push(view->ctx, pruliapi::CacheFileFlags(flags), path);
  if (result == kPruliBrokenPipe) return pruliapi::NotConnected(path, kFunction);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to load file", path);
  return 0;
}

}  // extern "C"
