// pruliReleaseResource: deletes a file from the asset cache.
#include "cache/cache.h"
#include "glue/glue.h"
#include "pruliapi/frame.h"

extern "C" void pruli_release_resource_function(void) {}

extern "C" {

int pruliReleaseResource(svgml* view, const char* name) {
  static constexpr char kFunction[] = "pruliReleaseResource";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(view->ctx));
  if (cache == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (name == nullptr || name[0] == '\0')
    return PRULI_API_FAIL(kPruliInvalid, "path not valid", nullptr);
  const int result = delete_cache_file(cache, name);
  if (result != 0) return PRULI_API_FAIL(result, "PRULI: Cannot delete resource file", name);
  return 0;
}

}  // extern "C"
