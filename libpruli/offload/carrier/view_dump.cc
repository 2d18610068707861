/*
 * Walks a view's element buffer from first to last offset and turns it into lines of text that can
 * be compared between two engines. Each element gives a head line, then its defined attributes,
 * then the raw bytes of its widget fields if it has a widget definition. The walk only reads the
 * view, but it follows pointers into the buffer, so the buffer must not change meanwhile.
 */
#include "offload/carrier/view_dump.h"

#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "widget/widget.h"

namespace pruli::offload_carrier {

std::vector<std::string> DescribeView(svgml* view) {
  std::vector<std::string> lines;
  if (view == nullptr) return lines;
  for (uint32_t offset = view->first_offset; offset < view->end_offset;) {
    svgelement* element = get_svgml_elem_pointer(view, offset);
    // Each step advances by own_size, so a size of 0 would repeat the same element forever.
    if (element == nullptr || element->own_size == 0) break;
    uint32_t parent = 0;
    // The parent is stored as an offset but printed as its element number, since the number is
    // what the head lines show.
    if (element->parent != SVGML_NO_OFFSET) {
      svgelement* up = get_svgml_elem_pointer(view, element->parent);
      parent = up != nullptr ? up->number : 0;
    }
    lines.push_back(std::to_string(element->number) + " " +
                    std::to_string(element->type & SVGML_ELEM_TYPE_MASK) + " " +
                    std::to_string(parent));
    const uint32_t handle = get_xml_elem_handle(view, offset);
    uint32_t handles[128];
    int count = 0;
    get_xml_elem_attribute_handles(view, handle, handles, 128, &count, 1);
    for (int i = 0; i < count; ++i) {
      if (is_xml_elem_attribute_undefined(view, handle, handles[i])) continue;
      char text[256] = {};
      get_xml_elem_attribute_as_string(view, handle, handles[i], text, sizeof(text));
      const char* name = get_attr_name_by_handle(handles[i], nullptr);
      if (name == nullptr) name = xml_elem_attribute_handle_to_string(view, handle, handles[i]);
      lines.push_back("  " + std::string(name != nullptr ? name : "?") + "=" + text);
    }
    const pruliwidgetdefinition* widget =
        is_viewport_element_type(element->type & SVGML_ELEM_TYPE_MASK)
            ? get_widget_definition(view, handle)
            : nullptr;
    for (int32_t i = 0; widget != nullptr && widget->fields != nullptr && i < widget->field_count;
         ++i) {
      const pruliwidgetfield& field = widget->fields[i];
      // Skips a field that would reach past the element's own bytes, so the dump never reads into
      // the next element.
      if (field.supported == 0 || field.offset < 0 ||
          SVGML_WIDGET_DATA_OFFSET + static_cast<uint32_t>(field.offset + field.size) >
              element->own_size) {
        continue;
      }
      static const char kHex[] = "0123456789abcdef";
      std::string bytes;
      const auto* at =
          reinterpret_cast<const uint8_t*>(element) + SVGML_WIDGET_DATA_OFFSET + field.offset;
      // Bytes are printed in memory order, high digit first: 0xa7 becomes "a7".
      for (int32_t k = 0; k < field.size; ++k) {
        bytes += kHex[at[k] >> 4];
        bytes += kHex[at[k] & 15];
      }
      lines.push_back("  field " + std::string(field.name != nullptr ? field.name : "?") + "=" +
                      bytes);
    }
    offset += element->own_size;
  }
  return lines;
}

}  // namespace pruli::offload_carrier
