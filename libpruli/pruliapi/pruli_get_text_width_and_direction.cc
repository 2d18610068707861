// pruliGetTextWidthAndDirection: pruliGetTextWidthAndDirectionFloat with the widths rounded up.
#include <math.h>

#include "pruliapi/frame.h"

// Wraps the float variant, rounding width and advance up while handing out_rtl straight through,
// so the direction is written by the inner call alone.
extern "C" void pruli_get_text_width_and_direction_function(void) {}

extern "C" int pruliGetTextWidthAndDirection(svgml* view, uint32_t element, const char* text,
                                             int32_t length, int32_t* out_width,
                                             int32_t* out_advance, int8_t* out_rtl) {
  static constexpr char kFunction[] = "pruliGetTextWidthAndDirection";
  float width = 0, advance = 0;
  if (out_width != nullptr) *out_width = 0;
  if (out_advance != nullptr) *out_advance = 0;
  const int result =
      pruliGetTextWidthAndDirectionFloat(view, element, text, length, &width, &advance, out_rtl);
  // "Not supported" is passed on without a report from this function. Other errors keep their code
  // too, but are reported, and the integer outputs stay 0.
  if (result == kPruliNotSupported) return result;
  if (result != 0) return PRULI_API_FAIL(result, "Failed to get the text width", nullptr);
  if (out_width != nullptr) *out_width = static_cast<int32_t>(ceilf(width));
  if (out_advance != nullptr) *out_advance = static_cast<int32_t>(ceilf(advance));
  return 0;
}
