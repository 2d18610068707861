// pruliGetLineWidth: the current line width.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_get_line_width_function(void) {}

extern "C" {

float pruliGetLineWidth(svgml_drawing* context) {
  static constexpr char kFunction[] = "pruliGetLineWidth";
  if (context == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr), 0.0f;
  return static_cast<float>(pruliapi::CurrentState(context).line_width);
}

}  // extern "C"
