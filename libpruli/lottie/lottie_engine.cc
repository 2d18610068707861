// The Lottie module's hooks into the asset cache.
#include "lottie/lottie_engine.h"

#include "glue/glue.h"
#include "log/log.h"
#include "lottie/lottie_parser.h"
#include "lottie/lottie_widget.h"
#include "svgml/svgml_names.h"
#include "widget/widget.h"

namespace lottie {
namespace {

// Size in bytes of the stack buffer that receives the resolved asset path, its terminator
// included.
constexpr int kPathSize = 512;

// The cache's reader hook. A negative length is read as an empty document. The size is handed back
// as an int, so an animation above 0x7FFFFFFF bytes is refused and freed here by its unique_ptr.
void* Parse(void*, const char* json, int length, int* out_size) {
  size_t size = 0;
  std::unique_ptr<uint8_t[]> animation =
      ParseAnimation(json, length > 0 ? static_cast<size_t>(length) : 0, &size);
  if (animation == nullptr || size > 0x7FFFFFFF) {
    *out_size = 0;
    return nullptr;
  }
  *out_size = static_cast<int>(size);
  // Ownership leaves the unique_ptr here. The buffer came from new[], so Release has to free it
  // with delete[] on the same element type.
  return animation.release();
}
void Release(void*, void* animation) { delete[] static_cast<uint8_t*>(animation); }
int Offload(void*, void* view, uint32_t element) {
  return LottiePlayerOffloadActions(static_cast<svgml*>(view), element);
}

// A null view or a view without a context has no cache, and the callers take the null as nothing
// to open or close.
cachecontext* CacheOf(svgml* view) {
  return view != nullptr && view->ctx != nullptr
             ? static_cast<cachecontext*>(glueGetCacheContext(view->ctx))
             : nullptr;
}

}  // namespace

void InstallCacheHooks(cachecontext* cache) {
  // Static, because the cache is given the table's address and this function returns straight
  // after.
  static const cache_lottie_parser kParser = {Parse, Release, nullptr, Offload};
  set_cache_lottie_parser(cache, &kParser);
}

// The outputs are written on success alone. The caller then holds an open cache file and gives it
// back through CloseCachedAnimation, and the buffer belongs to that file.
bool OpenCachedAnimation(svgml* view, uint16_t source, const uint8_t** buffer, size_t* size,
                         void** file) {
  cachecontext* cache = CacheOf(view);
  const char* name = source != 0 ? get_svgml_name(view, source) : nullptr;
  if (cache == nullptr || name == nullptr || name[0] == '\0') return false;
  char path[kPathSize];
  if (make_assets_path(view->ctx, name, path, kPathSize) != 0) return false;
  cachefile* opened =
      open_cache_file_with_type(cache, path, kCacheTypeLottie, 0, kCacheOpenLoad, 0);
  if (opened == nullptr) return false;
  // An entry of another format is closed again before the refusal, so a false return leaves no
  // file open.
  if (get_cache_format(opened) != kCacheTypeLottie) {
    close_cache_file(cache, opened);
    return false;
  }
  *buffer = static_cast<const uint8_t*>(get_cache_buffer(opened));
  int32_t length = get_cache_length(opened);
  *size = length > 0 ? static_cast<size_t>(length) : 0;
  *file = opened;
  return true;
}

void CloseCachedAnimation(svgml* view, void* file) {
  if (cachecontext* cache = CacheOf(view)) close_cache_file(cache, static_cast<cachefile*>(file));
}

// An animation that can't be opened is no error here: the step still returns 0, and missing widget
// data is what gives a failure.
int LottiePlayerOffloadActions(svgml* view, uint32_t element) {
  auto* data = static_cast<uint8_t*>(pruliGetWidgetContext(view, element, &pruliLottiePlayer));
  if (data == nullptr)
    return fatal_error("libpruli/lottie/lottie_widget", __LINE__, 0, 0, 0, kPruliInvalid);
  const uint8_t* buffer = nullptr;
  size_t size = 0;
  void* file = nullptr;
  if (OpenCachedAnimation(view, Load<uint16_t>(data + widget_off::kSource), &buffer, &size,
                          &file)) {
    CloseCachedAnimation(view, file);
  }
  return 0;
}

}  // namespace lottie
