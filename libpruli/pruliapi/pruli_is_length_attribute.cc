// pruliIsLengthAttribute: the datatype test, answered from the handle.
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"

// Takes the datatype from the attribute handle alone.
extern "C" void pruli_is_length_attribute_function(void) {}

extern "C" {

int pruliIsLengthAttribute(svgml* view, uint32_t element, uint32_t handle) {
  static constexpr char kFunction[] = "pruliIsLengthAttribute";
  pruliapi::Enter(view, kFunction);
  // The element is only checked for being special and is never resolved, so a handle to a removed
  // element doesn't change the answer.
  if (pruliapi::IsSpecial(element))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr), 0;
  if (handle == 0) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kAttributeNull, nullptr), 0;
  uint32_t type = pruliapi::DatatypeOf(handle);
  return type == SVGML_DT_LENGTH ? 1 : 0;
}

}  // extern "C"
