// pruliGetWidgetType: the widget type name of a container element.
#include "pruliapi/frame.h"
#include "svgml/svgml_buffer.h"

// Resolves the handle to a record offset and reads the type name there; a bad handle or view gives
// null, while an element without a type name gives an empty string.
extern "C" void pruli_get_widget_type_function(void) {}

extern "C" {

const char* pruliGetWidgetType(svgml* view, uint32_t element) {
  static constexpr char kFunction[] = "pruliGetWidgetType";
  pruliapi::Enter(view, kFunction);
  if (element <= PRULI_RESERVED_ELEMENT) return nullptr;
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  uint32_t offset;
  if (pruliapi::Resolve(view, element, &offset) == nullptr) return nullptr;
  const char* name = get_svgelem_type(view, offset);
  return name != nullptr ? name : "";
}

}  // extern "C"
