// pruliGetFontSize: the current font size, truncated.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_get_font_size_function(void) {}

extern "C" {

int pruliGetFontSize(svgml_drawing* context) {
  static constexpr char kFunction[] = "pruliGetFontSize";
  if (context == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr), 0;
  return static_cast<int>(pruliapi::CurrentState(context).font_size);
}

}  // extern "C"
