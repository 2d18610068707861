// pruliSetViewportSize: the layout size and the display size of a view; the top elements of it and
// the views above take the layout size.
#include <stdio.h>

#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"

extern "C" void pruli_set_viewport_size_function(void) {}

namespace {

// The top element kinds that take the layout size: canvas, section, svg,
// use and the widget element.
bool TakesLayoutSize(const svgelement* top) {
  switch (top->type & SVGML_ELEM_TYPE_MASK) {
    case SVGML_TYPE_CANVAS:
    case SVGML_TYPE_SECTION:
    case SVGML_TYPE_SVG:
    case SVGML_TYPE_USE:
    case SVGML_TYPE_WIDGET:
      return true;
    default:
      return false;
  }
}

int SetLength(svgml* view, uint32_t element, const char* name, int32_t value) {
  char text[16];
  const int length = snprintf(text, sizeof(text), "%d", static_cast<int>(value));
  const uint32_t attribute = create_xml_elem_attribute_handle_from_string(
      view, element, name, static_cast<int>(__builtin_strlen(name)));
  if (attribute == 0) return kPruliInvalid;
  return parse_and_set_xml_elem_attribute(view, element, attribute, text, length);
}

}  // namespace

extern "C" int pruliSetViewportSize(svgml* view, int32_t width, int32_t height,
                                    int32_t display_width, int32_t display_height) {
  static constexpr char kFunction[] = "pruliSetViewportSize";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view)) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  }
  svgml_record* record = view->record;
  if (width > 0) record->view_width = width;
  if (height > 0) record->view_height = height;
  record->undefined_values[0] = display_width > 0 ? display_width : PRULI_UNDEFINED;
  record->undefined_values[1] = display_height > 0 ? display_height : PRULI_UNDEFINED;
  for (svgml* v = view; v != nullptr; v = v->next) {
    if (v->handles == nullptr || v->first_offset >= v->end_offset) continue;
    const svgelement* top = get_svgml_elem_pointer(v, v->first_offset);
    if (top == nullptr || !TakesLayoutSize(top)) continue;
    const uint32_t element = get_xml_elem_handle(v, v->first_offset);
    if (element == 0) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
    int result = SetLength(v, element, "width", record->view_width);
    if (result == 0) result = SetLength(v, element, "height", record->view_height);
    delete_xml_elem_handle(v, element);
    if (result != 0) return PRULI_API_FAIL(result, "Setting of the viewport size failed", nullptr);
  }
  return 0;
}
