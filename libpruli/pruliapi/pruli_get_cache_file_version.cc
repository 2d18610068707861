// pruliGetCacheFileVersion: the version of the cache file format.
#include "cache/cache.h"
#include "pruliapi/frame.h"

extern "C" void pruli_get_cache_file_version_function(void) {}

extern "C" {

int pruliGetCacheFileVersion(svgml* view, int32_t* out_version) {
  static constexpr char kFunction[] = "pruliGetCacheFileVersion";
  pruliapi::EnterIfView(view, kFunction);
  if (out_version == nullptr) return kPruliInvalid;
  *out_version = get_cache_file_version();
  return 0;
}

}  // extern "C"
