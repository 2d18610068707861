// pruliGetTextWidthAndDirectionFloat: pruliGetTextWidthFloat with the first line's direction.
#include "pruliapi/frame.h"
#include "pruliapi/text_metrics_api.h"

// Forwards to the same TextWidthFloat helper as pruliGetTextWidthFloat, but passes
// PRULI_RESERVED_ELEMENT in place of PRULI_APPLICATION_ELEMENT and adds the direction output, so a
// change in the helper affects both.
extern "C" void pruli_get_text_width_and_direction_float_function(void) {}

extern "C" int pruliGetTextWidthAndDirectionFloat(svgml* view, uint32_t element, const char* text,
                                                  int32_t length, float* out_width,
                                                  float* out_advance, int8_t* out_rtl) {
  return pruliapi::TextWidthFloat(view, element, PRULI_RESERVED_ELEMENT, text, length, out_width,
                                  out_advance, out_rtl, "pruliGetTextWidthAndDirectionFloat");
}
