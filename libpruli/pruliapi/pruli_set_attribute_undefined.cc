// pruliSetAttributeUndefined: makes an attribute undefined.
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"

extern "C" void pruli_set_attribute_undefined_function(void) {}

extern "C" {

int pruliSetAttributeUndefined(svgml* view, uint32_t element, uint32_t handle) {
  static constexpr char kFunction[] = "pruliSetAttributeUndefined";
  pruliapi::Enter(view, kFunction);
  int result = pruliapi::CheckTyped(view, element, handle, kFunction);
  if (result != 0) return result;
  result = set_xml_elem_attribute_to_undefined(view, element, handle);
  if (result != 0)
    return PRULI_API_FAIL(result, "Cannot set attribute", get_attr_name_by_handle(handle, nullptr));
  return 0;
}

}  // extern "C"
