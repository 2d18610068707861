// pruliSetElementAttributeValue: an attribute by name, from text.
#include "pruliapi/frame.h"

extern "C" void pruli_set_element_attribute_value_function(void) {}

extern "C" {

int pruliSetElementAttributeValue(svgml* view, uint32_t element, const char* name,
                                  const char* text) {
  static constexpr char kFunction[] = "pruliSetElementAttributeValue";
  uint32_t handle = pruliGetAttribute(view, element, name);
  if (handle == 0) return PRULI_API_FAIL(kPruliInvalid, "Invalid attribute", name);
  return pruliSetAttributeValue(view, element, handle, text);
}

}  // extern "C"
