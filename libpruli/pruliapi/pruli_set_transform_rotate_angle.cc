// pruliSetTransformRotateAngle: replaces the rotation angle of an element's
// "transform".
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"

extern "C" void pruli_set_transform_rotate_angle_function(void) {}

extern "C" {

int pruliSetTransformRotateAngle(svgml* view, uint32_t element, float angle) {
  static constexpr char kFunction[] = "pruliSetTransformRotateAngle";
  pruliapi::Enter(view, kFunction);
  int result = pruliapi::CheckTyped(view, element, 1u, kFunction);
  if (result != 0) return result;
  uint32_t handle = create_xml_elem_attribute_handle_from_string(view, element, "transform", 9);
  if (handle == 0)
    return PRULI_API_FAIL(kPruliInvalid, "Element has no transform attribute", "transform");
  pruli_transform transform;
  result = pruliGetTransformAttributeValue(view, element, handle, &transform);
  if (result != 0) return result;
  transform.angle = angle;
  return pruliSetTransformAttributeValue(view, element, handle, &transform);
}

}  // extern "C"
