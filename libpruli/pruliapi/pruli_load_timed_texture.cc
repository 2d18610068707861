// pruliLoadTimedTexture: a texture shown between two times, kept as a timed cache file.
#include "cache/cache.h"
#include "cache/cache_assets.h"
#include "cache/cache_timed.h"
#include "glue/glue.h"
#include "pruliapi/frame.h"

extern "C" void pruli_load_timed_texture_function(void) {}

extern "C" {

int pruliLoadTimedTexture(svgml* view, const char* href, uint32_t start, uint32_t finish,
                          uint32_t format, int32_t width, int32_t height, int32_t stride,
                          int32_t size, const void* texels) {
  static constexpr char kFunction[] = "pruliLoadTimedTexture";
  pruliapi::Enter(view, kFunction);
  auto* cache = pruliapi::IsValidView(view)
                    ? static_cast<cachecontext*>(glueGetCacheContext(view->ctx))
                    : nullptr;
  if (cache == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (href == nullptr || href[0] == '\0' || texels == nullptr || width < 1 || height < 1 ||
      size < 1 || stride < 1) {
    return PRULI_API_FAIL(kPruliInvalid, "Invalid texture", href);
  }
  // Bits 19-23 of the format word: bytes per texel.
  const int64_t texel = (format >> 19) & 0x1F;
  if (static_cast<int64_t>(stride) < static_cast<int64_t>(width) * texel ||
      static_cast<int64_t>(size) != static_cast<int64_t>(height) * stride) {
    return PRULI_API_FAIL(kPruliInvalid, "Texture size is incorrect", href);
  }
  if (finish == 0) finish = 0xFFFFFFFFu;
  if (start >= finish) {
    return PRULI_API_FAIL(kPruliInvalid, "Start time is greater than finish time", href);
  }
  const int result = load_cache_timed_texture(cache, href, start, finish, format, width, height,
                                              stride, size, texels);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to load timed texture", href);
  return reschedule_cache_update_timer(view->ctx);
}

}  // extern "C"
