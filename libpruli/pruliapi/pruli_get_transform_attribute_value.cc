// pruliGetTransformAttributeValue: a transform attribute as the public
// record.
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_datatypes.h"

// Checks the handle, reads the stored value and decodes it into the caller's record, which is set
// to the default transform first so that a failed check leaves it defined.
extern "C" void pruli_get_transform_attribute_value_function(void) {}

extern "C" {

int pruliGetTransformAttributeValue(svgml* view, uint32_t element, uint32_t handle,
                                    pruli_transform* out_transform) {
  static constexpr char kFunction[] = "pruliGetTransformAttributeValue";
  pruliapi::Enter(view, kFunction);
  if (out_transform == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  *out_transform = pruliapi::DefaultTransform();
  // Errors from this helper and from ReadStored are returned as they are, without a second report.
  int result = pruliapi::CheckTyped(view, element, handle, kFunction);
  if (result != 0) return result;
  const uint8_t* stored;
  uint32_t type;
  result = pruliapi::ReadStored(view, element, handle, &stored, &type, kFunction);
  if (result != 0) return result;
  // ReadTransform decodes raw bytes, so the stored type must be confirmed first.
  if (type != SVGML_DT_TRANSFORM) {
    return PRULI_API_FAIL(kPruliInvalid, "Attribute is not TRANSFORM type",
                          get_attr_name_by_handle(handle, nullptr));
  }
  pruliapi::ReadTransform(stored, out_transform);
  return 0;
}

}  // extern "C"
