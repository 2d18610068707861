// pruliSetLengthAttributeValue: stores a length attribute from the public
// record.
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_datatypes.h"

extern "C" void pruli_set_length_attribute_value_function(void) {}

extern "C" {

int pruliSetLengthAttributeValue(svgml* view, uint32_t element, uint32_t handle,
                                 const pruli_length* length) {
  static constexpr char kFunction[] = "pruliSetLengthAttributeValue";
  pruliapi::Enter(view, kFunction);
  int result = pruliapi::CheckTyped(view, element, handle, kFunction);
  if (result != 0) return result;
  if (length == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  if (pruliapi::DatatypeOf(handle) != SVGML_DT_LENGTH) {
    return PRULI_API_FAIL(kPruliInvalid, "Attribute is not LENGTH type",
                          get_attr_name_by_handle(handle, nullptr));
  }
  uint8_t stored[12];
  pruliapi::WriteLength(*length, stored);
  return pruliapi::Store(view, element, handle, stored, sizeof(stored), kFunction);
}

}  // extern "C"
