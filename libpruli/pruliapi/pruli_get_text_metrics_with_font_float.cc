// pruliGetTextMetricsWithFontFloat: a text on one row, left to right, in a given family and size.
#include <math.h>

#include "pruliapi/frame.h"
#include "pruliapi/text_metrics_api.h"

// Builds a layout specification from family and size alone, without style or width limit, and
// copies the measured first line to whichever outputs the caller supplied.
extern "C" void pruli_get_text_metrics_with_font_float_function(void) {}

extern "C" int pruliGetTextMetricsWithFontFloat(svgml* view, const char* text, int32_t length,
                                                const char* family, float size, float* out_height,
                                                float* out_width, float* out_advance) {
  static constexpr char kFunction[] = "pruliGetTextMetricsWithFontFloat";
  pruliapi::Enter(view, kFunction);
  // Clearing before the checks means that each failure, as well as empty text, leaves zeros
  // behind.
  float* const outputs[] = {out_height, out_width, out_advance};
  for (float* out : outputs) {
    if (out != nullptr) *out = 0;
  }
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  // Empty text is a success of size 0 here, whereas pruliGetTextMetrics rejects it.
  if (text == nullptr || text[0] == '\0') return 0;
  // NaN is refused before it can reach the specification.
  if (isnan(size)) return PRULI_API_FAIL(kPruliInvalid, "Font size must be defined", nullptr);
  textlayoutspec spec;
  // An empty family is passed as null, so both spellings of "no family" take the same path.
  int result = set_text_layout_specification(
      &spec, text, length, family != nullptr && family[0] != '\0' ? family : nullptr, size,
      -32768.0f, -32768.0f, kSpecUnsetShort, pruliapi::kStyleUnsetLow, pruliapi::kStyleUnsetHigh, 0,
      pruliapi::kOverflowPlain, kSpecUnsetInt, kSpecUnsetInt, kSpecUnsetShort, kSpecUnsetShort, 1,
      pruliapi::kLeftToRight);
  pruliapi::FirstLine line;
  // Measuring needs a completed specification, so it is skipped when building one failed.
  if (result == 0) result = pruliapi::MeasureFirstLine(view->ctx, spec, &line);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to measure the text", nullptr);
  if (out_height != nullptr) *out_height = line.line_height;
  if (out_width != nullptr) *out_width = line.width;
  if (out_advance != nullptr) *out_advance = line.advance;
  return 0;
}
