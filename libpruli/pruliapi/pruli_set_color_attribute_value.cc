// pruliSetColorAttributeValue: a colour attribute from a colour word.
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"

extern "C" void pruli_set_color_attribute_value_function(void) {}

extern "C" {

int pruliSetColorAttributeValue(svgml* view, uint32_t element, uint32_t handle, uint32_t color) {
  static constexpr char kFunction[] = "pruliSetColorAttributeValue";
  pruliapi::Enter(view, kFunction);
  int result = pruliapi::CheckTyped(view, element, handle, kFunction);
  if (result != 0) return result;
  if (pruliapi::DatatypeOf(handle) != SVGML_DT_COLOR) {
    return PRULI_API_FAIL(kPruliInvalid, "Attribute is not COLOR type",
                          get_attr_name_by_handle(handle, nullptr));
  }
  bool keyword = color == PRULI_COLOR_UNDEFINED || color == PRULI_COLOR_INHERIT ||
                 color == PRULI_COLOR_NONE || color == PRULI_COLOR_TRANSPARENT ||
                 color == PRULI_COLOR_FUTILE;
  uint32_t stored = keyword ? color : color & 0x00FFFFFFu;
  return pruliapi::Store(view, element, handle, &stored, sizeof(stored), kFunction);
}

}  // extern "C"
