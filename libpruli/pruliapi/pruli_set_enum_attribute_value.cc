// pruliSetEnumAttributeValue: an enumeration attribute from an int.
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"

extern "C" void pruli_set_enum_attribute_value_function(void) {}

extern "C" {

int pruliSetEnumAttributeValue(svgml* view, uint32_t element, uint32_t handle, int32_t value) {
  static constexpr char kFunction[] = "pruliSetEnumAttributeValue";
  pruliapi::Enter(view, kFunction);
  int result = pruliapi::CheckTyped(view, element, handle, kFunction);
  if (result != 0) return result;
  if (pruliapi::DatatypeOf(handle) != SVGML_DT_ENUM) {
    return PRULI_API_FAIL(kPruliInvalid, "Attribute is not ENUM type",
                          get_attr_name_by_handle(handle, nullptr));
  }
  int32_t narrow = value == PRULI_UNDEFINED ? PRULI_UNDEFINED_ENUM
                   : value == PRULI_INHERIT ? PRULI_INHERIT_ENUM
                   : value == PRULI_NONE    ? PRULI_NONE_ENUM
                                            : value;
  if (narrow == value && (value < -127 || value > 127)) {
    return pruliapi::OutOfRange("value out of range", handle, kFunction);
  }
  int8_t stored = static_cast<int8_t>(narrow);
  return pruliapi::Store(view, element, handle, &stored, sizeof(stored), kFunction);
}

}  // extern "C"
