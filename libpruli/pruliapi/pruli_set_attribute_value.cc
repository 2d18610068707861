// pruliSetAttributeValue: an attribute parsed from text ("undefined" clears it).
#include "libc/pruli_string.h"
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_inspector.h"

extern "C" void pruli_set_attribute_value_function(void) {}

extern "C" {

int pruliSetAttributeValue(svgml* view, uint32_t element, uint32_t handle, const char* text) {
  static constexpr char kFunction[] = "pruliSetAttributeValue";
  pruliapi::Enter(view, kFunction);
  int result = pruliapi::CheckTyped(view, element, handle, kFunction);
  if (result != 0) return result;
  if (text == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  if (pruli_strcmp(text, "undefined") == 0) {
    result = set_xml_elem_attribute_to_undefined(view, element, handle);
  } else {
    result = parse_and_set_xml_elem_attribute(view, element, handle, text,
                                              static_cast<int>(pruli_strlen(text)));
  }
  if (result != 0) {
    const char* name = xml_elem_attribute_handle_to_string(view, element, handle);
    pruliLogError(__FILE__, __LINE__, result, "Invalid attribute value", name, nullptr);
    return PRULI_API_FAIL(result, "Cannot set attribute", name);
  }
  if (glueIsEnabled(view->ctx, kGlueFeatureInspector) && is_inspector_enabled(view->ctx)) {
    update_inspector_offset(view, element, create_xml_elem_attribute_handle(view, element, handle),
                            "Application", 0, 0);
  }
  return 0;
}

}  // extern "C"
