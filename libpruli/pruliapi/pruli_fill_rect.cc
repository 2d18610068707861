// pruliFillRect: a filled rectangle with corner radii.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_fill_rect_function(void) {}

extern "C" {

int pruliFillRect(svgml_drawing* context, float x, float y, float rx, float ry, float width,
                  float height) {
  static constexpr char kFunction[] = "pruliFillRect";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  return drawing_context_fill_rect(context, x, y, rx, ry, width, height);
}

}  // extern "C"
