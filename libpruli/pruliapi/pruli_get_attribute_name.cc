// pruliGetAttributeName: the name of an attribute handle on an element.
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"

extern "C" void pruli_get_attribute_name_function(void) {}

extern "C" {

const char* pruliGetAttributeName(svgml* view, uint32_t element, uint32_t handle) {
  static constexpr char kFunction[] = "pruliGetAttributeName";
  pruliapi::Enter(view, kFunction);
  if (pruliapi::IsSpecial(element) || handle == 0) return nullptr;
  if (element != PRULI_NULL_ELEMENT && pruliapi::HasElements(view) &&
      pruliapi::Resolve(view, element, nullptr) != nullptr) {
    // A widget's own attributes are named by the widget.
    const char* name = xml_elem_attribute_handle_to_string(view, element, handle);
    if (name != nullptr) return name;
  }
  return get_attr_name_by_handle(handle, nullptr);
}

}  // extern "C"
