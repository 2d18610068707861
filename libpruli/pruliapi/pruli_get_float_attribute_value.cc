// pruliGetFloatAttributeValue: a numeric attribute as a float.
#include "libc/pruli_string.h"
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"

extern "C" void pruli_get_float_attribute_value_function(void) {}

extern "C" {

int pruliGetFloatAttributeValue(svgml* view, uint32_t element, uint32_t handle, float* out_value) {
  static constexpr char kFunction[] = "pruliGetFloatAttributeValue";
  pruliapi::Enter(view, kFunction);
  if (out_value == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  *out_value = __builtin_nanf("");
  int result = pruliapi::CheckTyped(view, element, handle, kFunction);
  if (result != 0) return result;
  const uint8_t* stored;
  uint32_t type;
  result = pruliapi::ReadStored(view, element, handle, &stored, &type, kFunction);
  if (result != 0) return result;
  switch (type) {
    case SVGML_DT_FIXED: {
      int32_t value;
      pruli_memcpy(&value, stored, sizeof(value));
      if (value != PRULI_UNDEFINED) *out_value = static_cast<float>(value) / 65536.0f;
      return 0;
    }
    case SVGML_DT_DURATION: {
      float value;
      pruli_memcpy(&value, stored, sizeof(value));
      *out_value = value / 1000.0f;
      return 0;
    }
    case SVGML_DT_SHORTFIXED: {
      int16_t value;
      pruli_memcpy(&value, stored, sizeof(value));
      if (value != PRULI_UNDEFINED_SHORT) *out_value = static_cast<float>(value) / 256.0f;
      return 0;
    }
    case SVGML_DT_FLOAT:
      pruli_memcpy(out_value, stored, sizeof(*out_value));
      return 0;
    default:
      return PRULI_API_FAIL(kPruliInvalid, "Attribute is not FLOAT type",
                            get_attr_name_by_handle(handle, nullptr));
  }
}

}  // extern "C"
