// pruliGetTextWidthAndDirectionFloat: pruliGetTextWidthFloat with the first line's direction.
#include "pruliapi/frame.h"
#include "pruliapi/text_metrics_api.h"

extern "C" void pruli_get_text_width_and_direction_float_function(void) {}

extern "C" int pruliGetTextWidthAndDirectionFloat(svgml* view, uint32_t element, const char* text,
                                                  int32_t length, float* out_width,
                                                  float* out_advance, int8_t* out_rtl) {
  static constexpr char kFunction[] = "pruliGetTextWidthAndDirectionFloat";
  pruliapi::Enter(view, kFunction);
  if (out_width != nullptr) *out_width = 0;
  if (out_advance != nullptr) *out_advance = 0;
  if (out_rtl != nullptr) *out_rtl = 0;
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  uint32_t offset = 0;
  const svgelement* record =
      element > PRULI_RESERVED_ELEMENT ? pruliapi::Resolve(view, element, &offset) : nullptr;
  if (record == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  if (!pruliapi::IsLineTextElement(record)) {
    return PRULI_API_FAIL(kPruliInvalid, "Element is not a text element", nullptr);
  }
  textlayoutspec spec;
  int result =
      pruliapi::ElementLayoutRecord(view, offset, text, length, pruliapi::kWidthLimit, &spec);
  pruliapi::FirstLine line;
  if (result == 0) result = pruliapi::MeasureFirstLine(view->ctx, spec, &line);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to measure the text", nullptr);
  if (out_width != nullptr) *out_width = line.width;
  if (out_advance != nullptr) *out_advance = line.advance;
  if (out_rtl != nullptr) *out_rtl = static_cast<int8_t>(line.rtl);
  return 0;
}
