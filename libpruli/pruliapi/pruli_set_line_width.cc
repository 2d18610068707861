// pruliSetLineWidth: the current line width, as an unsigned integer kept in 16 bits.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_set_line_width_function(void) {}

extern "C" {

int pruliSetLineWidth(svgml_drawing* context, float width) {
  static constexpr char kFunction[] = "pruliSetLineWidth";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  const uint32_t whole = width > 0.0f && width < 4294967296.0f ? static_cast<uint32_t>(width) : 0u;
  pruliapi::CurrentState(context).line_width = static_cast<uint16_t>(whole & 0xFFFFu);
  return 0;
}

}  // extern "C"
