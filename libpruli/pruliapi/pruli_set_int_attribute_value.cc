// pruliSetIntAttributeValue: an integer attribute, range-checked.
#include "libc/pruli_string.h"
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"

extern "C" void pruli_set_int_attribute_value_function(void) {}

extern "C" {

int pruliSetIntAttributeValue(svgml* view, uint32_t element, uint32_t handle, int32_t value) {
  static constexpr char kFunction[] = "pruliSetIntAttributeValue";
  pruliapi::Enter(view, kFunction);
  int result = pruliapi::CheckTyped(view, element, handle, kFunction);
  if (result != 0) return result;
  switch (pruliapi::DatatypeOf(handle)) {
    case SVGML_DT_SHORT: {
      int32_t narrow = value == PRULI_UNDEFINED ? PRULI_UNDEFINED_SHORT
                       : value == PRULI_INHERIT ? PRULI_INHERIT_SHORT
                       : value == PRULI_NONE    ? PRULI_NONE_SHORT
                                                : value;
      if (narrow == value && (value < -32767 || value > 32767)) {
        return pruliapi::OutOfRange("value out of range", handle, kFunction);
      }
      int16_t stored = static_cast<int16_t>(narrow);
      return pruliapi::Store(view, element, handle, &stored, sizeof(stored), kFunction);
    }
    case SVGML_DT_BYTE: {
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
    case SVGML_DT_INT:
      return pruliapi::Store(view, element, handle, &value, sizeof(value), kFunction);
    default:
      break;
  }
  const char* name = get_attr_name_by_handle(handle, nullptr);
  if (name != nullptr && pruli_strcmp(name, "sweep-angle") == 0) {
    float number = value == PRULI_UNDEFINED || value == PRULI_NONE ? __builtin_nanf("")
                   : value == PRULI_INHERIT                        ? __builtin_inff()
                                                                   : static_cast<float>(value);
    return pruliSetFloatAttributeValue(view, element, handle, number);
  }
  return PRULI_API_FAIL(kPruliInvalid, "Attribute is not INT type", name);
}

}  // extern "C"
