// pruliCalculateTextElemTextMetrics: the first line of a text element as it would be laid out in an
// available size.
#include <math.h>

#include "pruliapi/frame.h"
#include "pruliapi/text_metrics_api.h"
#include "text/svgml_text_metrics.h"

// Measures into local variables and copies the results to the receivers the caller supplied; each
// receiver may be null. The receivers pass through three stages, so their contents show how far a
// failed call came: undefined markers if the view or element was refused, zeros if the measurement
// failed, and measured values on success.
extern "C" void pruli_calculate_text_elem_text_metrics_function(void) {}

extern "C" int pruliCalculateTextElemTextMetrics(svgml* view, uint32_t element,
                                                 float available_width, float available_height,
                                                 float* out_line_width, float* out_element_height,
                                                 float* out_line_advance, float* out_total_advance,
                                                 int8_t* out_rtl, int8_t* out_continues,
                                                 float* out_font_size, int32_t* out_line_height,
                                                 int32_t* out_baseline, int32_t* out_descent) {
  static constexpr char kFunction[] = "pruliCalculateTextElemTextMetrics";
  float* floats[] = {out_line_width, out_element_height, out_line_advance, out_total_advance,
                     out_font_size};
  int8_t* bytes[] = {out_rtl, out_continues};
  int32_t* ints[] = {out_line_height, out_baseline, out_descent};
  // Filled ahead of the view check, so even a call with an invalid view leaves defined contents in
  // the receivers.
  for (float* f : floats) {
    if (f != nullptr) *f = NAN;
  }
  for (int8_t* b : bytes) {
    if (b != nullptr) *b = -128;
  }
  for (int32_t* i : ints) {
    if (i != nullptr) *i = PRULI_UNDEFINED;
  }
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  // Handles up to the reserved value are not looked up and end as an invalid element, the same
  // answer as for a handle that does not resolve.
  uint32_t offset = 0;
  const svgelement* record =
      element > PRULI_RESERVED_ELEMENT ? pruliapi::Resolve(view, element, &offset) : nullptr;
  if (record == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  if (!pruliapi::IsLineTextElement(record)) {
    return PRULI_API_FAIL(kPruliInvalid, "Element is not a text element", nullptr);
  }
  // From here the element is known to be line text, and zeros replace the markers before the
  // measurement can fail.
  for (float* f : floats) {
    if (f != nullptr) *f = 0;
  }
  for (int8_t* b : bytes) {
    if (b != nullptr) *b = 0;
  }
  // The element's own layout specification (spacing, fitting, width limits) in the
  // available size, as the element is drawn.
  float line_width = 0, element_height = 0, advance = 0, total_advance = 0, font_size = 0;
  float line_height = 0, baseline = 0, descent = 0;
  int rtl = 0, continues = 0;
  // The results come back as float and int locals, since several receivers have narrower or
  // different types.
  const int result = calculate_text_metrics(view, offset, available_width, available_height,
                                            &line_width, &advance, &total_advance, &element_height,
                                            &font_size, &rtl, &continues, &line_height, &baseline,
                                            &descent, kSpecUnsetInt, nullptr, kSpecUnsetInt);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to measure the text", nullptr);
  if (out_line_width != nullptr) *out_line_width = line_width;
  if (out_element_height != nullptr) *out_element_height = element_height;
  if (out_line_advance != nullptr) *out_line_advance = advance;
  if (out_total_advance != nullptr) *out_total_advance = total_advance;
  if (out_rtl != nullptr) *out_rtl = static_cast<int8_t>(rtl);
  if (out_continues != nullptr) *out_continues = static_cast<int8_t>(continues);
  if (out_font_size != nullptr) *out_font_size = font_size;
  // The cast drops the fraction toward zero before the value is widened to the 32-bit receiver:
  // 23.7 becomes 23 and -4.2 becomes -4.
  if (out_line_height != nullptr) *out_line_height = static_cast<int16_t>(line_height);
  if (out_baseline != nullptr) *out_baseline = static_cast<int16_t>(baseline);
  if (out_descent != nullptr) *out_descent = static_cast<int16_t>(descent);
  return 0;
}
