// pruliHasAttribute: whether an element can carry an attribute of a name.
#include "libc/pruli_string.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"

// Answers by trying to make an attribute handle for the name on the resolved element; a nonzero
// handle means yes.
extern "C" void pruli_has_attribute_function(void) {}

extern "C" {

int pruliHasAttribute(svgml* view, uint32_t element, const char* name) {
  static constexpr char kFunction[] = "pruliHasAttribute";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  // Tested ahead of the range check so that the null element gets its own message.
  if (element == PRULI_NULL_ELEMENT) {
    return PRULI_API_FAIL(kPruliInvalid, "Element must not be null or system/application element",
                          nullptr),
           0;
  }
  if (element <= PRULI_RESERVED_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr), 0;
  if (name == nullptr || name[0] == '\0') {
    return PRULI_API_FAIL(kPruliInvalid, "Attribute must not be null or empty string", nullptr), 0;
  }
  if (pruliapi::Resolve(view, element, nullptr) == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, name), 0;
  // The answer says only that a handle could be made; no attribute value is read, so 1 doesn't
  // tell whether one is set.
  return create_xml_elem_attribute_handle_from_string(view, element, name, pruli_strlen(name)) != 0
             ? 1
             : 0;
}

}  // extern "C"
