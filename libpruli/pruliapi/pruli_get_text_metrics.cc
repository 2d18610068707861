// pruliGetTextMetrics: a text in a given font, fitted between a size and a minimum size to a width
// limit.
#include <math.h>

#include "pruliapi/frame.h"
#include "pruliapi/text_metrics_api.h"

// Clears the outputs, packs the loose style numbers into two words, builds a layout specification
// from them and reports the size of the first line it produces.
extern "C" void pruli_get_text_metrics_function(void) {}

namespace {

// Converting an out-of-range float to an integer is undefined in C++, so such values and NaN
// become 0; 3.9 becomes 3.
uint32_t Unsigned(float value) {
  return value > 0.0f && value < 4294967296.0f ? static_cast<uint32_t>(value) : 0u;
}
// Out-of-range values and NaN become the unset marker instead of 0, so a bad width counts as no
// width given.
int32_t Whole(float value) {
  return value > -2147483648.0f && value < 2147483648.0f ? static_cast<int32_t>(value)
                                                         : static_cast<int32_t>(kSpecUnsetInt);
}

}  // namespace

extern "C" int pruliGetTextMetrics(svgml* view, const char* text, int32_t length,
                                   const char* family, float size, float min_size, float step,
                                   int32_t style_a, float style_b, float style_c, int32_t ellipsis,
                                   float width, float* out_height, float* out_width,
                                   float* out_advance) {
  static constexpr char kFunction[] = "pruliGetTextMetrics";
  pruliapi::Enter(view, kFunction);
  float* const outputs[] = {out_height, out_width, out_advance};
  for (float* out : outputs) {
    if (out != nullptr) *out = 0;
  }
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (text == nullptr || text[0] == '\0' || family == nullptr || family[0] == '\0') {
    return PRULI_API_FAIL(kPruliInvalid, "Text and font family must not be empty", nullptr);
  }
  // style_a lands in bits 7 to 16 and the low ten bits of style_b in bits 17 to 26: 400 and 2 give
  // 0xC800 | 0x40000 = 0x4C800. The unsigned multiplication keeps a negative style_a from
  // overflowing.
  const uint32_t style_low = ((static_cast<uint32_t>(style_a) * 128u) & 0x1FF80u) |
                             ((Unsigned(style_b) & 0x3FFu) * 131072u);
  const uint32_t style_high = Unsigned(style_c) & 0x3FFu;
  // The fraction is dropped here, 2.5 giving 2, and a step that does not fit in 16 bits is
  // replaced by -32768 below.
  const int32_t whole_step = Whole(step);
  textlayoutspec spec;
  int result = set_text_layout_specification(
      &spec, text, length, family, size, min_size, -32768.0f,
      static_cast<int16_t>(whole_step >= -32768 && whole_step <= 32767 ? whole_step : -32768),
      style_low, style_high, 0,
      ellipsis == 1 ? pruliapi::kOverflowEllipsis : pruliapi::kOverflowPlain, Whole(width),
      kSpecUnsetInt, kSpecUnsetShort, kSpecUnsetShort, 1, pruliapi::kLeftToRight);
  pruliapi::FirstLine line;
  if (result == 0) result = pruliapi::MeasureFirstLine(view->ctx, spec, &line);
  // One exit serves both a refused specification and a failed measurement; the outputs still hold
  // 0.
  if (result != 0) return PRULI_API_FAIL(result, "Failed to measure the text", nullptr);
  if (out_height != nullptr) *out_height = line.line_height;
  if (out_width != nullptr) *out_width = line.width;
  if (out_advance != nullptr) *out_advance = line.advance;
  return 0;
}
