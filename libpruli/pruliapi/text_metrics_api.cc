// What the text-metrics functions share.
#include "pruliapi/text_metrics_api.h"

#include <math.h>

#include "log/log.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_elem.h"
#include "text/shapedlayout.h"
#include "text/svgml_text_metrics.h"
#include "text/text_blob.h"

namespace pruliapi {

// Measures text in three ways: a whole text area, the first line of a given layout record, and the
// width of a text element with a replaced text. The two kind checks decide which elements suit
// which measurement, and TextWidthFloat applies the line-text check itself. Results start at 0, so
// an early return leaves defined values behind.
bool IsLineTextElement(const svgelement* element) {
  // Only the low six bits count, on both sides: 0x6F41D becomes 0x1D and 0x6F41E becomes 0x1E.
  const uint32_t kind = element->type & 0x3F;
  return kind == (0x6F41Du & 0x3F) || kind == (0x6F41Eu & 0x3F);
}

bool IsTextAreaElement(const svgelement* element) {
  return (element->type & 0x3F) == (0x6F41Fu & 0x3F);
}

int MeasureArea(svgml* view, uint32_t offset, AreaMetrics* out) {
  *out = AreaMetrics{};
  // The area's own layout specification, as it is drawn.
  return calculate_textarea_metrics(view, offset, &out->width, &out->height, &out->truncated,
                                    kSpecUnsetInt, kSpecUnsetInt, kSpecUnsetShort);
}

int MeasureFirstLine(gluecontext* ctx, const textlayoutspec& spec, FirstLine* out) {
  *out = FirstLine{};
  const char* text = get_text_layout_specification_text(&spec);
  // Leaves before the layout is set up, so there is nothing to release, and the zeroed result
  // counts as success.
  if (text == nullptr || text[0] == '\0' || spec.text_length == 0) return 0;
  textspan span{};
  textlayout layout;
  textlayout_init(&layout, 0);
  int rc = textlayout_layout_text(ctx, &layout, &spec, 1, &span);
  if (rc == 0 && layout.layout != nullptr && layout.layout->line_count > 0) {
    float base = 0, top = 0, bottom = 0;
    int direction = 0, status = kLineEnd;
    rc = textlayout_get_line(&layout, 0, &out->font_size, nullptr, &out->width, &out->advance,
                             &base, &top, &bottom, &direction, &status, nullptr, nullptr);
    if (rc == 0) {
      // The three values are positions on one downward axis. With top 2, base 12 and bottom 15,
      // the baseline is 10, the descent 3 and the line height 13.
      out->baseline = base - top;
      out->descent = bottom - base;
      out->line_height = bottom - top;
      out->rtl = direction == kTextDirectionRl ? 1 : 0;
      out->continues = status != kLineEnd ? 1 : 0;
      // Beyond the first line: the whole text's advance, as on one line.
      out->total_advance = out->advance;
      float whole = 0;
      // A single line already has its full advance. If the whole advance cannot be read, the first
      // line's value stays and the call still succeeds.
      if (out->continues != 0 && textlayout_get_advance(&layout, &whole) == 0) {
        out->total_advance = whole;
      }
    }
  }
  // Reached on success and failure alike once textlayout_init has run, so the layout is released
  // on both paths.
  textlayout_reset(ctx, &layout);
  return rc;
}

int TextWidthFloat(svgml* view, uint32_t element, uint32_t last_refused, const char* text,
                   int32_t length, float* out_width, float* out_advance, int8_t* out_rtl,
                   const char* function) {
  const char* const kFunction = function;
  Enter(view, kFunction);
  if (out_width != nullptr) *out_width = 0;
  if (out_advance != nullptr) *out_advance = 0;
  if (out_rtl != nullptr) *out_rtl = 0;
  if (!HasElements(view)) return PRULI_API_FAIL(kPruliInvalid, kInvalidView, nullptr);
  uint32_t offset = 0;
  // Handles up to `last_refused` are not looked up at all and end in the same error as unknown
  // ones.
  const svgelement* record = element > last_refused ? Resolve(view, element, &offset) : nullptr;
  if (record == nullptr) return PRULI_API_FAIL(kPruliInvalid, kInvalidElement, nullptr);
  if (!IsLineTextElement(record)) {
    return PRULI_API_FAIL(kPruliInvalid, "Element is not a text element", nullptr);
  }
  // The element's own layout specification with the width limit and the text.
  float width = 0, advance = 0;
  int rtl = 0;
  // Results go to locals first, so a failed measurement leaves the caller's outputs at 0. With a
  // null text the given length is ignored and passed on as unset.
  const int result =
      calculate_text_metrics(view, offset, NAN, NAN, &width, &advance, nullptr, nullptr, nullptr,
                             &rtl, nullptr, nullptr, nullptr, nullptr, kWidthLimit, text,
                             text != nullptr ? length : static_cast<int32_t>(kSpecUnsetInt));
  if (result != 0) return PRULI_API_FAIL(result, "Failed to measure the text", nullptr);
  if (out_width != nullptr) *out_width = width;
  if (out_advance != nullptr) *out_advance = advance;
  if (out_rtl != nullptr) *out_rtl = static_cast<int8_t>(rtl);
  return 0;
}

}  // namespace pruliapi
