// pruliGetColorAttributeValue: a colour attribute as a colour word.
#include "libc/pruli_string.h"
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"

// Validates the handle, reads the attribute's stored bytes and copies them out as a colour word if
// the stored type is COLOR. The output is set to PRULI_COLOR_UNDEFINED before the first lookup, so
// a later failure leaves that value and not stale data.
extern "C" void pruli_get_color_attribute_value_function(void) {}

extern "C" {

int pruliGetColorAttributeValue(svgml* view, uint32_t element, uint32_t handle,
                                uint32_t* out_color) {
  static constexpr char kFunction[] = "pruliGetColorAttributeValue";
  pruliapi::Enter(view, kFunction);
  if (out_color == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  *out_color = PRULI_COLOR_UNDEFINED;
  int result = pruliapi::CheckTyped(view, element, handle, kFunction);
  if (result != 0) return result;
  const uint8_t* stored;
  uint32_t type;
  result = pruliapi::ReadStored(view, element, handle, &stored, &type, kFunction);
  if (result != 0) return result;
  if (type != SVGML_DT_COLOR) {
    return PRULI_API_FAIL(kPruliInvalid, "Attribute is not COLOR type",
                          get_attr_name_by_handle(handle, nullptr));
  }
  // The stored value is reached through a byte pointer, which promises no alignment for a
  // uint32_t, so it is copied and not read through a cast.
  pruli_memcpy(out_color, stored, sizeof(*out_color));
  return 0;
}

}  // extern "C"
