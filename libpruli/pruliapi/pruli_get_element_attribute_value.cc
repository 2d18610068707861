// pruliGetElementAttributeValue: an attribute by name, as text.
#include "pruliapi/frame.h"

// Joins pruliGetAttribute and pruliGetAttributeValue, returning the latter's result unchanged. A
// zero handle ends the call early, with the requested name in the report.
extern "C" void pruli_get_element_attribute_value_function(void) {}

extern "C" {

int pruliGetElementAttributeValue(svgml* view, uint32_t element, const char* name, char* buffer,
                                  int size) {
  static constexpr char kFunction[] = "pruliGetElementAttributeValue";
  uint32_t handle = pruliGetAttribute(view, element, name);
  if (handle == 0) return PRULI_API_FAIL(kPruliInvalid, "Invalid attribute", name);
  return pruliGetAttributeValue(view, element, handle, buffer, size);
}

}  // extern "C"
