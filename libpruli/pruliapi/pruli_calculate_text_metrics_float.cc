// pruliCalculateTextMetricsFloat: a text element's first line (text, textArc) or a text area's
// size.
#include <math.h>

#include "pruliapi/frame.h"
#include "pruliapi/text_metrics_api.h"

// Clears the receivers, resolves the element and then takes one of two routes: a text area is
// measured as a whole, and a line text element is handed to pruliCalculateTextElemTextMetrics.
// Failures on the second route are reported there, under that function's name, and only the code
// is passed on.
extern "C" void pruli_calculate_text_metrics_float_function(void) {}

extern "C" int pruliCalculateTextMetricsFloat(svgml* view, uint32_t element, float* out_width,
                                              float* out_height, int8_t* out_continues,
                                              float* out_font_size, float* out_advance) {
  static constexpr char kFunction[] = "pruliCalculateTextMetricsFloat";
  pruliapi::Enter(view, kFunction);
  float* const floats[] = {out_width, out_height, out_font_size, out_advance};
  for (float* f : floats) {
    if (f != nullptr) *f = 0;
  }
  if (out_continues != nullptr) *out_continues = 0;
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  uint32_t offset = 0;
  const svgelement* record =
      element > PRULI_APPLICATION_ELEMENT ? pruliapi::Resolve(view, element, &offset) : nullptr;
  if (record == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  // An area has no single line to describe, so font size and advance keep the 0 set above, and the
  // continuation flag tells whether the text was truncated.
  if (pruliapi::IsTextAreaElement(record)) {
    pruliapi::AreaMetrics area;
    const int result = pruliapi::MeasureArea(view, offset, &area);
    if (result != 0) return PRULI_API_FAIL(result, "Failed to measure the text", nullptr);
    if (out_width != nullptr) *out_width = area.width;
    if (out_height != nullptr) *out_height = area.height;
    if (out_continues != nullptr) *out_continues = static_cast<int8_t>(area.truncated != 0);
    return 0;
  }
  if (!pruliapi::IsLineTextElement(record)) {
    return PRULI_API_FAIL(kPruliInvalid, "Element is not a text element", nullptr);
  }
  int8_t continues = 0;
  int32_t line_height = 0;
  // Both available sizes are NAN, as this function has none to offer.
  const int result = pruliCalculateTextElemTextMetrics(
      view, element, NAN, NAN, out_width, out_height, out_advance, nullptr, nullptr, &continues,
      out_font_size, &line_height, nullptr, nullptr);
  // Only 1 counts as continued, so the called function's marker of -128 reaches the caller as 0.
  if (out_continues != nullptr) *out_continues = continues == 1 ? 1 : 0;
  return result;
}
