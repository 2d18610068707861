// pruliGetEnumAttributeValue: an enumeration attribute, keywords widened.
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"

// Reads the stored byte of an ENUM attribute and widens the three keyword values to their 32-bit
// forms. The output starts as PRULI_UNDEFINED, so a failure after the null check leaves a defined
// value.
extern "C" void pruli_get_enum_attribute_value_function(void) {}

extern "C" {

int pruliGetEnumAttributeValue(svgml* view, uint32_t element, uint32_t handle, int32_t* out_value) {
  static constexpr char kFunction[] = "pruliGetEnumAttributeValue";
  pruliapi::Enter(view, kFunction);
  if (out_value == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  *out_value = PRULI_UNDEFINED;
  int result = pruliapi::CheckTyped(view, element, handle, kFunction);
  if (result != 0) return result;
  const uint8_t* stored;
  uint32_t type;
  result = pruliapi::ReadStored(view, element, handle, &stored, &type, kFunction);
  if (result != 0) return result;
  if (type != SVGML_DT_ENUM) {
    return PRULI_API_FAIL(kPruliInvalid, "Attribute is not ENUM type",
                          get_attr_name_by_handle(handle, nullptr));
  }
  // The byte is sign-extended before the keywords are compared, so 0xFF becomes -1 and not 255. A
  // value that matches no keyword is passed on in this signed form.
  int32_t value = static_cast<int8_t>(stored[0]);
  *out_value = value == PRULI_UNDEFINED_ENUM ? PRULI_UNDEFINED
               : value == PRULI_INHERIT_ENUM ? PRULI_INHERIT
               : value == PRULI_NONE_ENUM    ? PRULI_NONE
                                             : value;
  return 0;
}

}  // extern "C"
