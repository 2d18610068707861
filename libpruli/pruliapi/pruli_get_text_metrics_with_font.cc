// pruliGetTextMetricsWithFont: pruliGetTextMetricsWithFontFloat rounded up.
#include <math.h>

#include "pruliapi/frame.h"

// Measures through the float variant into locals, then rounds each value up, so 12.1 becomes 13
// and the integer box is not smaller than the text.
extern "C" void pruli_get_text_metrics_with_font_function(void) {}

extern "C" int pruliGetTextMetricsWithFont(svgml* view, const char* text, int32_t length,
                                           const char* family, int32_t size, int32_t* out_height,
                                           int32_t* out_width, int32_t* out_advance) {
  float height = 0, width = 0, advance = 0;
  const int result = pruliGetTextMetricsWithFontFloat(
      view, text, length, family, static_cast<float>(size), &height, &width, &advance);
  // Also runs after a failure: the float variant clears the locals first, so the caller gets zeros
  // with the error code.
  if (out_height != nullptr) *out_height = static_cast<int32_t>(ceilf(height));
  if (out_width != nullptr) *out_width = static_cast<int32_t>(ceilf(width));
  if (out_advance != nullptr) *out_advance = static_cast<int32_t>(ceilf(advance));
  return result;
}
