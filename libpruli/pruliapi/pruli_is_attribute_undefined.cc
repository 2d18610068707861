// pruliIsAttributeUndefined: whether an attribute is undefined.
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"

// Validates the element and handle through CheckTyped, then asks the engine about the attribute.
extern "C" void pruli_is_attribute_undefined_function(void) {}

extern "C" {

int pruliIsAttributeUndefined(svgml* view, uint32_t element, uint32_t handle) {
  static constexpr char kFunction[] = "pruliIsAttributeUndefined";
  pruliapi::Enter(view, kFunction);
  if (pruliapi::CheckTyped(view, element, handle, kFunction) != 0) return 0;
  // Only a result of exactly 1 counts, so 0 can mean a defined attribute or a failed check.
  return is_xml_elem_attribute_undefined(view, element, handle) == 1 ? 1 : 0;
}

}  // extern "C"
