// pruliGetIntAttributeValue: an integer attribute, keywords widened.
#include "libc/pruli_string.h"
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"

extern "C" void pruli_get_int_attribute_value_function(void) {}

extern "C" {

namespace {
int32_t Widen(int32_t value, int32_t undefined, int32_t inherit, int32_t none) {
  if (value == undefined) return PRULI_UNDEFINED;
  if (value == inherit) return PRULI_INHERIT;
  if (value == none) return PRULI_NONE;
  return value;
}
}  // namespace

int pruliGetIntAttributeValue(svgml* view, uint32_t element, uint32_t handle, int32_t* out_value) {
  static constexpr char kFunction[] = "pruliGetIntAttributeValue";
  pruliapi::Enter(view, kFunction);
  if (out_value == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  *out_value = PRULI_UNDEFINED;
  int result = pruliapi::CheckTyped(view, element, handle, kFunction);
  if (result != 0) return result;
  const uint8_t* stored;
  uint32_t type;
  result = pruliapi::ReadStored(view, element, handle, &stored, &type, kFunction);
  if (result != 0) return result;
  if (type == SVGML_DT_SHORT) {
    int16_t value;
    pruli_memcpy(&value, stored, sizeof(value));
    *out_value = Widen(value, PRULI_UNDEFINED_SHORT, PRULI_INHERIT_SHORT, PRULI_NONE_SHORT);
  } else if (type == SVGML_DT_BYTE) {
    *out_value = Widen(static_cast<int8_t>(stored[0]), PRULI_UNDEFINED_ENUM, PRULI_INHERIT_ENUM,
                       PRULI_NONE_ENUM);
  } else if (type == SVGML_DT_INT) {
    pruli_memcpy(out_value, stored, sizeof(*out_value));
  } else {
    return PRULI_API_FAIL(kPruliInvalid, "Attribute is not INT type",
                          get_attr_name_by_handle(handle, nullptr));
  }
  return 0;
}

}  // extern "C"
