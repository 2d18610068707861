// pruliGetTextWidthFloat: the first line's width and advance of an element's text, or of another
// text in its style.
#include "pruliapi/frame.h"
#include "pruliapi/text_metrics_api.h"

extern "C" void pruli_get_text_width_float_function(void) {}

extern "C" int pruliGetTextWidthFloat(svgml* view, uint32_t element, const char* text,
                                      int32_t length, float* out_width, float* out_advance) {
  return pruliapi::TextWidthFloat(view, element, PRULI_APPLICATION_ELEMENT, text, length, out_width,
                                  out_advance, nullptr, "pruliGetTextWidthFloat");
}
