// What the text-metrics functions share.
#include "pruliapi/text_metrics_api.h"

#include <math.h>

#include "log/log.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "text/shapedlayout.h"
#include "text/svgml_text_metrics.h"
#include "text/text_blob.h"

namespace pruliapi {

bool IsLineTextElement(const svgelement* element) {
  const uint32_t kind = element->type & 0x3F;
  return kind == (0x6F41Du & 0x3F) || kind == (0x6F41Eu & 0x3F);
}

bool IsTextAreaElement(const svgelement* element) {
  return (element->type & 0x3F) == (0x6F41Fu & 0x3F);
}

int MeasureArea(svgml* view, uint32_t offset, AreaMetrics* out) {
  *out = AreaMetrics{};
  const uint32_t element = get_xml_elem_handle(view, offset);
  if (element == 0) return kPruliInvalid;
  const uint32_t attribute =
      create_xml_elem_attribute_handle_from_string(view, element, "width", 5);
  int32_t width = kSpecUnsetInt;
  void* value = nullptr;
  uint32_t size = 0, datatype = 0;
  if (attribute != 0 && !is_xml_elem_attribute_undefined(view, element, attribute) &&
      get_xml_elem_attribute(view, element, attribute, &value, &size, &datatype) == 0 &&
      value != nullptr && size >= sizeof(svgml_length)) {
    svgml_length length;
    __builtin_memcpy(&length, value, sizeof(length));
    if (length.absolute >= 0 && length.absolute < 2147483648.0f) {
      width = static_cast<int32_t>(length.absolute);
    }
  }
  delete_xml_elem_handle(view, element);
  textlayoutspec spec;
  int rc = ElementLayoutRecord(view, offset, nullptr, kSpecUnsetInt, width, &spec);
  if (rc != 0) return rc;
  rc = set_text_layout_specification_rows(&spec, kSpecUnsetShort);
  if (rc != 0) return rc;
  if (width != kSpecUnsetInt) out->width = static_cast<float>(width);
  const char* text = get_text_layout_specification_text(&spec);
  if (text == nullptr || text[0] == '\0') return 0;
  textspan span{};
  textlayout layout;
  textlayout_init(&layout, 0);
  rc = textlayout_layout_text(view->ctx, &layout, &spec, 1, &span);
  if (rc == 0)
    rc = textlayout_get_info(&layout, nullptr, nullptr, &out->height, &out->truncated, nullptr);
  textlayout_reset(view->ctx, &layout);
  return rc;
}

int MeasureFirstLine(gluecontext* ctx, const textlayoutspec& spec, FirstLine* out) {
  *out = FirstLine{};
  const char* text = get_text_layout_specification_text(&spec);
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
      out->baseline = base - top;
      out->descent = bottom - base;
      out->line_height = bottom - top;
      out->rtl = direction == kTextDirectionRl ? 1 : 0;
      out->continues = status != kLineEnd ? 1 : 0;
      // Beyond the first line: the whole text's advance, as on one line.
      out->total_advance = out->advance;
      float whole = 0;
      if (out->continues != 0 && textlayout_get_advance(&layout, &whole) == 0) {
        out->total_advance = whole;
      }
    }
  }
  textlayout_reset(ctx, &layout);
  return rc;
}

int ElementLayoutRecord(svgml* view, uint32_t offset, const char* text, int32_t length,
                         int32_t width, textlayoutspec* out) {
  if (text == nullptr) {
    text = get_svgml_elem_text(view, offset);
    length = kSpecUnsetInt;
  }
  if (text == nullptr) return kPruliInvalid;
  uint32_t low = 0, high = 0;
  get_svgml_text_style(&low, &high, view, offset);
  const char* family = get_svgml_font_family(view, offset);
  return set_text_layout_specification(
      out, text, length, family != nullptr && family[0] != 0 ? family : nullptr,
      get_svgml_font_size(view, offset), NAN, NAN, kSpecUnsetShort, low, high, 0, kOverflowPlain,
      width, kSpecUnsetInt, kSpecUnsetShort, kSpecUnsetShort, 1, 0);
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
  const svgelement* record = element > last_refused ? Resolve(view, element, &offset) : nullptr;
  if (record == nullptr) return PRULI_API_FAIL(kPruliInvalid, kInvalidElement, nullptr);
  if (!IsLineTextElement(record)) {
    return PRULI_API_FAIL(kPruliInvalid, "Element is not a text element", nullptr);
  }
  textlayoutspec spec;
  int result = ElementLayoutRecord(view, offset, text, length, kWidthLimit, &spec);
  FirstLine line;
  if (result == 0) result = MeasureFirstLine(view->ctx, spec, &line);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to measure the text", nullptr);
  if (out_width != nullptr) *out_width = line.width;
  if (out_advance != nullptr) *out_advance = line.advance;
  if (out_rtl != nullptr) *out_rtl = static_cast<int8_t>(line.rtl);
  return 0;
}

}  // namespace pruliapi
