// pruliGetElementIdNumber: an element's unique number in its view.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

// The counterpart of pruliGetElementByIdNumber: special elements are their own number, and others
// give the number in their record. An unresolved element gives 0.
extern "C" void pruli_get_element_id_number_function(void) {}

extern "C" {

uint32_t pruliGetElementIdNumber(svgml* view, uint32_t element) {
  pruliapi::Enter(view, "pruliGetElementIdNumber");
  if (pruliapi::IsSpecial(element)) return element;
  const svgelement* record = pruliapi::Resolve(view, element, nullptr);
  return record != nullptr ? record->number : 0u;
}

}  // extern "C"
