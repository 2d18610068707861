// pruliGetImageBitmapSize: the width and height of a bitmap.
#include "glue/glue.h"
#include "graphics/graphics.h"
#include "pruliapi/frame.h"

extern "C" void pruli_get_image_bitmap_size_function(void) {}

extern "C" {

int pruliGetImageBitmapSize(svgml* view, const GraphicsImageBitmap* bitmap, int32_t* out_width,
                            int32_t* out_height) {
  static constexpr char kFunction[] = "pruliGetImageBitmapSize";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (bitmap == nullptr || out_width == nullptr || out_height == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, "Bitmap must not be null", nullptr);
  }
  void* graphics = glueGetGraphics(view->ctx);
  if (graphics == nullptr) return PRULI_API_FAIL(kPruliInvalid, "No graphics", nullptr);
  int width = 0, height = 0;
  const int result = get_graphics_image_bitmap_size(graphics, bitmap, &width, &height);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to get image bitmap size", nullptr);
  *out_width = width;
  *out_height = height;
  return 0;
}

}  // extern "C"
