// pruliDrawImage: an image in a box.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_draw_image_function(void) {}

extern "C" {

int pruliDrawImage(svgml_drawing* context, const char* path, float x, float y, float width,
                   float height) {
  static constexpr char kFunction[] = "pruliDrawImage";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  if (path == nullptr || path[0] == '\0') {
    return PRULI_API_FAIL(kPruliInvalid, "path not valid", nullptr);
  }
  return drawing_context_draw_image(context, path, x, y, width, height);
}

}  // extern "C"
