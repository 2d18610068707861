// pruliDrawText: a text with the current font.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_draw_text_function(void) {}

extern "C" {

int pruliDrawText(svgml_drawing* context, const char* text, float x, float y) {
  static constexpr char kFunction[] = "pruliDrawText";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  if (text == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Text must not be null", nullptr);
  return drawing_context_draw_text(context, text, x, y);
}

}  // extern "C"
