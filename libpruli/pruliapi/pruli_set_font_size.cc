// pruliSetFontSize: the current font size (below 32768).
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_set_font_size_function(void) {}

extern "C" {

int pruliSetFontSize(svgml_drawing* context, uint32_t size) {
  static constexpr char kFunction[] = "pruliSetFontSize";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  if (size >= pruliapi::kFontSizeLimit) {
    return PRULI_API_FAIL(kPruliInvalid, "Font size out of range", nullptr);
  }
  pruliapi::CurrentState(context).font_size = static_cast<float>(size);
  return 0;
}

}  // extern "C"
