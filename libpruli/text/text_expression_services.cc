// The text-metric services of the expression evaluator, measured by the
// text engine: getTextWidth and getTextHeight, the boxed getTextWidth and
// getTextCenter of the target element. The widget values and formatters
// keep the evaluator's defaults (null entries).
#include <math.h>

#include "log/log.h"
#include "svgml/svgml_handles.h"
#include "text/font_matcher.h"
#include "text/svgml_text_metrics.h"
#include "text/text.h"
#include "tvx/tvx.h"

namespace {

// Toward zero, saturating; NaN gives `undefined`.
int32_t ToInt32(float value, int32_t undefined) {
  if (isnan(value)) return undefined;
  if (value >= 2147483647.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}
int16_t ToInt16(float value) {
  if (isnan(value)) return 0;
  if (value >= 32767.0f) return INT16_MAX;
  if (value <= -32768.0f) return INT16_MIN;
  return static_cast<int16_t>(value);
}
// Toward zero as an unsigned number (negative and NaN give 0).
uint32_t ToUint32(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967295.0f) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

int TextMetricsWithFont(svgml* view, const char* text, int length, const char* family, float size,
                        float out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  if (view == nullptr || view->ctx == nullptr || isnan(size)) return PRULI_REPORT(kPruliInvalid);
  if (text == nullptr || length == 0 || text[0] == '\0') return 0;
  return calculate_text_metrics_with_font(view, text, length, family, size, kDefaultStyleLow,
                                          kDefaultStyleHigh, &out[0], &out[2], &out[1]);
}

// size, minimum size and size step; weight, width and roundness; the
// ellipsis flag and the width limit.
int BoxedTextMetrics(svgml* view, const char* text, int length, const char* family, float size,
                     float min_size, float step, int32_t weight, float width, float roundness,
                     int ellipsis, float limit, float out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  if (view == nullptr || text == nullptr || text[0] == '\0' || family == nullptr ||
      family[0] == '\0') {
    return PRULI_REPORT(kPruliInvalid);
  }
  uint32_t style_low =
      ((static_cast<uint32_t>(weight) * 128u) & 0x1FF80u) | ((ToUint32(width) & 0x3FFu) * 131072u);
  uint32_t style_high = ToUint32(roundness) & 0x3FFu;
  uint8_t overflow = ellipsis == 1 ? 88 : 87;
  return calculate_text_metrics_with_font_2(view, text, length, family, size, min_size,
                                            ToInt16(step), overflow, ToInt32(limit, kSpecUnsetInt),
                                            style_low, style_high, &out[0], &out[2], &out[1]);
}

int ElementTextMetrics(svgml* view, uint32_t element, float out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  uint32_t offset = 0;
  if (view == nullptr || get_svgelem(view, element, &offset) == nullptr)
    return PRULI_REPORT(kPruliInvalid);
  float width = 0, advance = 0, font_size = 0, line_height = 0;
  int rc = calculate_text_metrics(view, offset, NAN, NAN, &width, &advance, nullptr, nullptr,
                                  &font_size, nullptr, nullptr, &line_height, nullptr, nullptr,
                                  kSpecUnsetInt, nullptr, kSpecUnsetInt);
  if (rc != 0) return rc;
  // The element height is its natural line height.
  out[0] = ceilf(width);
  out[1] = ceilf(line_height);
  out[2] = ceilf(font_size);
  out[3] = ceilf(advance);
  return 0;
}

const tvx_services kTextServices = {TextMetricsWithFont,
                                    BoxedTextMetrics,
                                    ElementTextMetrics,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr};

}  // namespace

extern "C" const tvx_services* text_expression_services(void) { return &kTextServices; }
