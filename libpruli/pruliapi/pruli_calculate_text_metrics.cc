// pruliCalculateTextMetrics: pruliCalculateTextMetricsFloat rounded up.
#include <math.h>

#include "pruliapi/frame.h"

// Calls the float variant with its own locals and rounds each result up, so a width of 31.2 is
// given as 32. The locals start at 0 and are converted after a failure too, while the continuation
// flag goes straight through and the result code is returned unchanged.
extern "C" void pruli_calculate_text_metrics_function(void) {}

extern "C" int pruliCalculateTextMetrics(svgml* view, uint32_t element, int32_t* out_width,
                                         int32_t* out_height, int8_t* out_continues,
                                         int32_t* out_font_size, int32_t* out_advance) {
  float width = 0, height = 0, size = 0, advance = 0;
  const int result = pruliCalculateTextMetricsFloat(view, element, &width, &height, out_continues,
                                                    &size, &advance);
  if (out_width != nullptr) *out_width = static_cast<int32_t>(ceilf(width));
  if (out_height != nullptr) *out_height = static_cast<int32_t>(ceilf(height));
  if (out_font_size != nullptr) *out_font_size = static_cast<int32_t>(ceilf(size));
  if (out_advance != nullptr) *out_advance = static_cast<int32_t>(ceilf(advance));
  return result;
}
