// pruliGetAttribute: the attribute handle of a name (for an element, or any).
#include "libc/pruli_string.h"
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_elem.h"

extern "C" void pruli_get_attribute_function(void) {}

extern "C" {

uint32_t pruliGetAttribute(svgml* view, uint32_t element, const char* name) {
  static constexpr char kFunction[] = "pruliGetAttribute";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0u;
  if (pruliapi::IsSpecial(element))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr), 0u;
  if (name == nullptr || name[0] == '\0')
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kAttributeNull, nullptr), 0u;
  int length = static_cast<int>(pruli_strlen(name));
  uint32_t handle = 0;
  const char* tag = "(no element)";
  if (element == PRULI_NULL_ELEMENT) {
    handle = parse_standard_attribute_type(name, length);
  } else {
    const svgelement* record = pruliapi::Resolve(view, element, nullptr);
    if (record == nullptr)
      return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, name), 0u;
    const char* kind = xml_elem_tag_type_to_tag_name(record->type & SVGML_ELEM_TYPE_MASK);
    tag = kind != nullptr ? kind : "";
    handle = create_xml_elem_attribute_handle_from_string(view, element, name, length);
  }
  if (handle == 0) {
    fatal_error(
        __FILE__, __LINE__,
        "Invalid attribute name, or cannot create generic attribute handle for this attribute",
        name, tag, kPruliInvalid);
    return 0;
  }
  return handle;
}

}  // extern "C"
