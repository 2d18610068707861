// pruliDeleteImageBitmap: frees a bitmap of pruliLoadImageBitmap.
#include "glue/glue.h"
#include "graphics/graphics.h"
#include "pruliapi/frame.h"

extern "C" void pruli_delete_image_bitmap_function(void) {}

extern "C" {

int pruliDeleteImageBitmap(svgml* view, GraphicsImageBitmap* bitmap) {
  static constexpr char kFunction[] = "pruliDeleteImageBitmap";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (bitmap == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Bitmap must not be null", nullptr);
  void* graphics = glueGetGraphics(view->ctx);
  if (graphics == nullptr) return PRULI_API_FAIL(kPruliInvalid, "No graphics", nullptr);
  const int result = delete_graphics_image_bitmap(graphics, bitmap);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to delete image bitmap", nullptr);
  return 0;
}

}  // extern "C"
