// pruliCalculateTextElemTextMetrics: the first line of a text element as it would be laid out in an
// available size.
#include <math.h>

#include "pruliapi/frame.h"
#include "pruliapi/text_metrics_api.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_handles.h"

extern "C" void pruli_calculate_text_elem_text_metrics_function(void) {}

namespace {

// The element's height: its `height` length resolved against the available
// height, or the natural line height when the length is undefined.
float ElementHeight(svgml* view, uint32_t offset, float available, float natural) {
  const uint32_t element = get_xml_elem_handle(view, offset);
  if (element == 0) return natural;
  const uint32_t attribute =
      create_xml_elem_attribute_handle_from_string(view, element, "height", 6);
  void* value = nullptr;
  uint32_t size = 0, datatype = 0;
  float height = natural;
  if (attribute != 0 && !is_xml_elem_attribute_undefined(view, element, attribute) &&
      get_xml_elem_attribute(view, element, attribute, &value, &size, &datatype) == 0 &&
      value != nullptr && size >= sizeof(svgml_length)) {
    svgml_length length;
    __builtin_memcpy(&length, value, sizeof(length));
    height = length.absolute;
    if (length.percent != 0 && !isnan(available)) height += length.percent * available / 100.0f;
  }
  delete_xml_elem_handle(view, element);
  return height;
}

}  // namespace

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
  uint32_t offset = 0;
  const svgelement* record =
      element > PRULI_RESERVED_ELEMENT ? pruliapi::Resolve(view, element, &offset) : nullptr;
  if (record == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  if (!pruliapi::IsLineTextElement(record)) {
    return PRULI_API_FAIL(kPruliInvalid, "Element is not a text element", nullptr);
  }
  for (float* f : floats) {
    if (f != nullptr) *f = 0;
  }
  for (int8_t* b : bytes) {
    if (b != nullptr) *b = 0;
  }
  textlayoutspec spec;
  const int32_t width = isnan(available_width) || available_width < 0
                            ? static_cast<int32_t>(kSpecUnsetInt)
                            : static_cast<int32_t>(available_width);
  int result = pruliapi::ElementLayoutRecord(view, offset, nullptr, kSpecUnsetInt, width, &spec);
  pruliapi::FirstLine line;
  if (result == 0) result = pruliapi::MeasureFirstLine(view->ctx, spec, &line);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to measure the text", nullptr);
  if (out_line_width != nullptr) *out_line_width = line.width;
  if (out_element_height != nullptr) {
    *out_element_height = ElementHeight(view, offset, available_height, line.line_height);
  }
  if (out_line_advance != nullptr) *out_line_advance = line.advance;
  if (out_total_advance != nullptr) *out_total_advance = line.total_advance;
  if (out_rtl != nullptr) *out_rtl = static_cast<int8_t>(line.rtl);
  if (out_continues != nullptr) *out_continues = static_cast<int8_t>(line.continues);
  if (out_font_size != nullptr) *out_font_size = line.font_size;
  if (out_line_height != nullptr) *out_line_height = static_cast<int16_t>(line.line_height);
  if (out_baseline != nullptr) *out_baseline = static_cast<int16_t>(line.baseline);
  if (out_descent != nullptr) *out_descent = static_cast<int16_t>(line.descent);
  return 0;
}
