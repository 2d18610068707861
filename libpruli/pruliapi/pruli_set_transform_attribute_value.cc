// pruliSetTransformAttributeValue: stores a transform attribute from the
// public record.
#include <math.h>

#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_datatypes.h"

extern "C" void pruli_set_transform_attribute_value_function(void) {}

namespace {

bool ZeroOrUndefined(float value) { return isnan(value) || value == 0.0f; }

}  // namespace

extern "C" {

int pruliSetTransformAttributeValue(svgml* view, uint32_t element, uint32_t handle,
                                    const pruli_transform* transform) {
  static constexpr char kFunction[] = "pruliSetTransformAttributeValue";
  pruliapi::Enter(view, kFunction);
  int result = pruliapi::CheckTyped(view, element, handle, kFunction);
  if (result != 0) return result;
  if (transform == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  if (pruliapi::DatatypeOf(handle) != SVGML_DT_TRANSFORM) {
    return PRULI_API_FAIL(kPruliInvalid, "Attribute is not TRANSFORM type",
                          get_attr_name_by_handle(handle, nullptr));
  }
  // A flat backend draws what it can: these are warnings, the value is
  // stored all the same.
  if (is_3d_supported(view->ctx) == 0) {
    const pruli_length& z = transform->translate_z;
    if (!pruliapi::IsUndefinedLength(z) && !(z.absolute == 0.0f && z.percent == 0.0f)) {
      PRULI_API_FAIL(kPruliNotSupported,
                     "Graphics backend does not support 3D transformations (translate z-value "
                     "must be 0)",
                     nullptr);
    }
    if (!ZeroOrUndefined(transform->scale_z) && transform->scale_z != 1.0f) {
      PRULI_API_FAIL(kPruliNotSupported,
                     "Graphics backend does not support 3D transformations (scale z-value must be "
                     "0 or 1)",
                     nullptr);
    }
    if (!ZeroOrUndefined(transform->axis_x) || !ZeroOrUndefined(transform->axis_y) ||
        (!ZeroOrUndefined(transform->axis_z) && transform->axis_z != 1.0f)) {
      PRULI_API_FAIL(kPruliNotSupported,
                     "Graphics backend does not support 3D transformations (normal vector must be "
                     "[0,0,1])",
                     nullptr);
    }
  }
  uint8_t stored[pruliapi::kStoredTransformSize];
  pruliapi::WriteTransform(*transform, stored);
  return pruliapi::Store(view, element, handle, stored, sizeof(stored), kFunction);
}

}  // extern "C"
