// pruliGetAttributeValue: an attribute printed as text.
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"

extern "C" void pruli_get_attribute_value_function(void) {}

extern "C" {

int pruliGetAttributeValue(svgml* view, uint32_t element, uint32_t handle, char* buffer, int size) {
  static constexpr char kFunction[] = "pruliGetAttributeValue";
  pruliapi::Enter(view, kFunction);
  int result = pruliapi::CheckTyped(view, element, handle, kFunction);
  if (result != 0) return result;
  if (buffer == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  if (size < 0) return PRULI_API_FAIL(kPruliInvalid, "Length must not be negative", nullptr);
  if (size == 0)
    return PRULI_API_FAIL(kPruliTooLarge, "Invalid attribute value",
                          get_attr_name_by_handle(handle, nullptr));
  buffer[0] = '\0';
  result = get_xml_elem_attribute_as_string(view, element, handle, buffer, size);
  if (result != 0) {
    const char* name = xml_elem_attribute_handle_to_string(view, element, handle);
    pruliLogError(__FILE__, __LINE__, result, "Invalid attribute value", name, nullptr);
    return PRULI_API_FAIL(result, "Cannot get attribute", name);
  }
  return 0;
}

}  // extern "C"
