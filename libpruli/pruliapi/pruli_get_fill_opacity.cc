// pruliGetFillOpacity: the current fill opacity (8.8 fixed point as a float).
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_get_fill_opacity_function(void) {}

extern "C" {

float pruliGetFillOpacity(svgml_drawing* context) {
  static constexpr char kFunction[] = "pruliGetFillOpacity";
  if (context == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr), 0.0f;
  return static_cast<float>(pruliapi::CurrentState(context).fill_opacity) / 256.0f;
}

}  // extern "C"
