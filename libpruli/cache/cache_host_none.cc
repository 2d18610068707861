// Builds without libpng, libjpeg or a Java runtime: those loaders answer 95.
#include "cache/cache_internal.h"
#include "cache/cache_loaders.h"

extern "C" {

int load_cache_png(cache_load* load) {
  (void)load;
  return kPruliNotSupported;
}
int load_cache_jpeg(cache_load* load) {
  (void)load;
  return kPruliNotSupported;
}
int load_cache_android_bitmap(cache_load* load) {
  (void)load;
  return kPruliNotSupported;
}
int load_cache_android_timed_item(cache_load* load) {
  (void)load;
  return kPruliNotSupported;
}

}  // extern "C"
