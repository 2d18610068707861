// pruliGetFillColor: the current fill colour.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_get_fill_color_function(void) {}

extern "C" {

uint32_t pruliGetFillColor(svgml_drawing* context) {
  static constexpr char kFunction[] = "pruliGetFillColor";
  if (context == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr),
           PRULI_COLOR_UNDEFINED;
  return pruliapi::CurrentState(context).fill_color;
}

}  // extern "C"
