// pruliDrawLine: a line with the current width and cap.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_draw_line_function(void) {}

extern "C" {

int pruliDrawLine(svgml_drawing* context, float x1, float y1, float x2, float y2) {
  static constexpr char kFunction[] = "pruliDrawLine";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  return drawing_context_draw_line(context, x1, y1, x2, y2);
}

}  // extern "C"
