// Serialized pictures from outside: read within their bounds, then played
// back onto a small surface.
#include <cstddef>
#include <cstdint>

#include "include/core/SkCanvas.h"
#include "include/core/SkPicture.h"
#include "include/core/SkSurface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sk_sp<SkPicture> picture = SkPicture::MakeFromData(data, size);
  if (!picture) return 0;
  sk_sp<SkSurface> surface = SkSurfaces::Raster(SkImageInfo::MakeN32Premul(32, 32));
  picture->playback(surface->getCanvas());
  // What was read serializes again and reads back.
  sk_sp<SkData> again = picture->serialize();
  if (!SkPicture::MakeFromData(again.get())) __builtin_trap();
  return 0;
}
