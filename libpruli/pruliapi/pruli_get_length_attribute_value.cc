// pruliGetLengthAttributeValue: a length attribute as the public record.
#include "libc/pruli_string.h"
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_datatypes.h"

extern "C" void pruli_get_length_attribute_value_function(void) {}

extern "C" {

int pruliGetLengthAttributeValue(svgml* view, uint32_t element, uint32_t handle,
                                 pruli_length* out_length) {
  static constexpr char kFunction[] = "pruliGetLengthAttributeValue";
  pruliapi::Enter(view, kFunction);
  if (out_length == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  *out_length = pruliapi::UndefinedLength();
  int result = pruliapi::CheckTyped(view, element, handle, kFunction);
  if (result != 0) return result;
  const uint8_t* stored;
  uint32_t type;
  result = pruliapi::ReadStored(view, element, handle, &stored, &type, kFunction);
  if (result != 0) return result;
  if (type != SVGML_DT_LENGTH) {
    return PRULI_API_FAIL(kPruliInvalid, "Attribute is not LENGTH type",
                          get_attr_name_by_handle(handle, nullptr));
  }
  pruliapi::ReadLength(stored, out_length);
  return 0;
}

}  // extern "C"
