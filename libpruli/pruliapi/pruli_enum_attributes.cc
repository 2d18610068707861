// pruliEnumAttributes: the name of the standard attribute with an index.
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"

extern "C" void pruli_enum_attributes_function(void) {}

extern "C" {

const char* pruliEnumAttributes(svgml* view, int index) {
  pruliapi::Enter(view, "pruliEnumAttributes");
  if (index < 0 || index >= SVGML_ATTR_COUNT) return nullptr;
  return get_attr_name(index);
}

}  // extern "C"
