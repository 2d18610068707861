#include "offload/carrier/view_dump.h"

#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_handles.h"

namespace pruli::offload_carrier {

std::vector<std::string> DescribeView(svgml* view) {
  std::vector<std::string> lines;
  if (view == nullptr) return lines;
  for (uint32_t offset = view->first_offset; offset < view->end_offset;) {
    svgelement* element = get_svgml_elem_pointer(view, offset);
    if (element == nullptr || element->own_size == 0) break;
    uint32_t parent = 0;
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
    get_xml_elem_attribute_handles(view, handle, handles, 128, &count, 0);
    for (int i = 0; i < count; ++i) {
      if (is_xml_elem_attribute_undefined(view, handle, handles[i])) continue;
      char text[256] = {};
      get_xml_elem_attribute_as_string(view, handle, handles[i], text, sizeof(text));
      lines.push_back("  " + std::string(get_attr_name_by_handle(handles[i], "?")) + "=" + text);
    }
    offset += element->own_size;
  }
  return lines;
}

}  // namespace pruli::offload_carrier
