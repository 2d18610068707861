// pruliDrawArc: an arc of the ellipse in a box, of the current line width.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_draw_arc_function(void) {}

extern "C" {

int pruliDrawArc(svgml_drawing* context, float x, float y, float width, float height, float start,
                 float sweep) {
  static constexpr char kFunction[] = "pruliDrawArc";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  return drawing_context_draw_arc(context, x, y, width, height, start, sweep);
}

}  // extern "C"
