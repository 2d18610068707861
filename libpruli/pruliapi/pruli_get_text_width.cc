// pruliGetTextWidth: pruliGetTextWidthFloat rounded up.
#include <math.h>

#include "pruliapi/frame.h"

// Wraps the float variant and rounds its width and advance up, so 7.2 becomes 8.
extern "C" void pruli_get_text_width_function(void) {}

extern "C" int pruliGetTextWidth(svgml* view, uint32_t element, const char* text, int32_t length,
                                 int32_t* out_width, int32_t* out_advance) {
  static constexpr char kFunction[] = "pruliGetTextWidth";
  float width = 0, advance = 0;
  if (out_width != nullptr) *out_width = 0;
  if (out_advance != nullptr) *out_advance = 0;
  const int result = pruliGetTextWidthFloat(view, element, text, length, &width, &advance);
  // Whichever code the float variant returned, the caller sees kPruliInvalid; the outputs keep the
  // zeros written above.
  if (result != 0) return PRULI_API_FAIL(kPruliInvalid, "Failed to get the text width", nullptr);
  if (out_width != nullptr) *out_width = static_cast<int32_t>(ceilf(width));
  if (out_advance != nullptr) *out_advance = static_cast<int32_t>(ceilf(advance));
  return 0;
}
