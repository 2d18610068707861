// pruliLoadImageBitmap: an image of the asset cache as a bitmap, by a path against the view's href.
#include "glue/glue.h"
#include "graphics/graphics.h"
#include "pruliapi/frame.h"
#include "svgml/svgml.h"

// Builds a full path from the view's own path and the given one, then has the graphics object load
// the bitmap.
extern "C" void pruli_load_image_bitmap_function(void) {}

extern "C" {

int pruliLoadImageBitmap(svgml* view, const char* path, GraphicsImageBitmap** out_bitmap) {
  static constexpr char kFunction[] = "pruliLoadImageBitmap";
  pruliapi::Enter(view, kFunction);
  // Cleared before the checks, so later failures up to the load leave a null bitmap.
  if (out_bitmap != nullptr) *out_bitmap = nullptr;
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  // The view's own path is the base for the new one, so a view without a record or path is
  // refused.
  if (path == nullptr || path[0] == '\0' || out_bitmap == nullptr || view->record == nullptr ||
      view->record->path[0] == '\0') {
    return PRULI_API_FAIL(kPruliInvalid, "path not valid", path);
  }
  char full[kSvgmlPathSize];
  if (make_svgml_path(view->ctx, view->record->path, path, full, sizeof(full)) != 0) {
    return PRULI_API_FAIL(kPruliInvalid, "path not valid", path);
  }
  void* graphics = glueGetGraphics(view->ctx);
  if (graphics == nullptr) return PRULI_API_FAIL(kPruliInvalid, "No graphics", path);
  const int result = load_graphics_image_bitmap(graphics, full, out_bitmap);
  // Reports the full path, which shows where the image was looked for.
  if (result != 0) return PRULI_API_FAIL(result, "Failed to load image bitmap", full);
  return 0;
}

}  // extern "C"
