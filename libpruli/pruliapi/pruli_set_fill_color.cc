// pruliSetFillColor: the current fill colour.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_set_fill_color_function(void) {}

extern "C" {

int pruliSetFillColor(svgml_drawing* context, uint32_t color) {
  static constexpr char kFunction[] = "pruliSetFillColor";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  pruliapi::CurrentState(context).fill_color = color;
  return 0;
}

}  // extern "C"
